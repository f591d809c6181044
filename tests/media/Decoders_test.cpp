/*
 * Tests opening decoders for the streams of real clips and of bare one-stream containers.
 * openDecoder takes a stream and a thread count and returns a TOpenedDecoder holding the codec,
 * the context, a result code and a problem text. Real streams must open with their own codec,
 * packet time base and picture width, and with the requested threads where the codec can thread.
 * Windows Media streams without extradata are refused with a message while their codec is still
 * reported, and a stream with no codec gets neither codec nor context.
 */
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "media/Decoders.h"
#include "media/InputFile.h"

using fixtures::clip;

namespace {

// A container with one stream of the given codec and no extradata.
struct BareStream {
  // The stream is added to format's stream list, so it is usable only while format lives; the
  // 1/1000 time base gives openDecoder a packet time base to copy.
  explicit BareStream(AVCodecID id, AVMediaType type) {
    stream = avformat_new_stream(format.get(), nullptr);
    stream->codecpar->codec_type = type;
    stream->codecpar->codec_id = id;
    stream->time_base = AVRational{1, 1000};
  }
  // Declared before stream, so it is built before the constructor body asks for a new stream in
  // it.
  av::FormatOutputPtr format{avformat_alloc_context()};
  AVStream *stream = nullptr;
};

} // namespace

TEST(Decoders, OpenWithTheStreamsParametersAndThreads) {
  for (const char *name : {"wmv.asf", "h264_aac.mp4"}) {
    TAv_input_file in;
    in.SetInputFile(clip(name));
    ASSERT_TRUE(in.Open()) << name;
    for (int i = 0; i < in.StreamCount(); ++i) {
      const AVStream *st = in.MediaStream(i);
      // Three threads are requested; the count is checked below only for codecs that advertise
      // frame or slice threading.
      av::TOpenedDecoder d = av::openDecoder(st, 3);
      ASSERT_NE(d.context, nullptr) << name << " #" << i << ": " << av::errorText(d.result);
      EXPECT_TRUE(d.problem.empty());
      EXPECT_EQ(d.context->codec_id, st->codecpar->codec_id);
      // av_cmp_q compares the rationals exactly, so 1/1000 and 2/2000 would also count as equal.
      EXPECT_EQ(av_cmp_q(d.context->pkt_timebase, st->time_base), 0);
      // The libraries keep one thread for a decoder that cannot use more.
      if (d.codec->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS)) {
        EXPECT_EQ(d.context->thread_count, 3) << d.codec->name;
      }
      if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        EXPECT_EQ(d.context->width, st->codecpar->width);
      }
    }
  }
}

TEST(Decoders, WindowsMediaStreamsWithoutExtradataAreNotOpened) {
  for (AVCodecID id : {AV_CODEC_ID_WMV3, AV_CODEC_ID_WMAPRO}) {
    BareStream s(id, id == AV_CODEC_ID_WMV3 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
    av::TOpenedDecoder d = av::openDecoder(s.stream, 1);
    // The codec is still found, so the refusal below comes from the input check and not from a
    // missing decoder.
    ASSERT_NE(d.codec, nullptr) << "the libraries decode " << avcodec_get_name(id);
    EXPECT_EQ(d.context, nullptr);
    EXPECT_EQ(d.result, AVERROR_INVALIDDATA);
    EXPECT_EQ(d.problem, "Demux problem: Some extradata are required for Wmv decoding");
  }
  // Other codecs open without extradata; extradata lets a Windows Media stream pass the check.
  BareStream mpeg(AV_CODEC_ID_MPEG2VIDEO, AVMEDIA_TYPE_VIDEO);
  EXPECT_NE(av::openDecoder(mpeg.stream, 1).context, nullptr);
  // Starts non-empty to show that a passing check clears the message.
  std::string message = "x";
  EXPECT_TRUE(av::checkDecoderInput(mpeg.stream->codecpar, message));
  EXPECT_TRUE(message.empty());
  BareStream wmv(AV_CODEC_ID_WMV3, AVMEDIA_TYPE_VIDEO);
  // Four zeroed bytes plus the padding the libraries expect after extradata; any non-empty
  // extradata passes.
  wmv.stream->codecpar->extradata = static_cast<uint8_t *>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
  wmv.stream->codecpar->extradata_size = 4;
  EXPECT_TRUE(av::checkDecoderInput(wmv.stream->codecpar, message));
  // WMV3IMAGE counts as Windows Media, but WMV2 does not.
  EXPECT_TRUE(av::isWindowsMediaCodec(AV_CODEC_ID_WMV3IMAGE));
  EXPECT_FALSE(av::isWindowsMediaCodec(AV_CODEC_ID_WMV2));
}

TEST(Decoders, AStreamWithoutADecoderSaysSo) {
  // AV_CODEC_ID_NONE has no decoder, so neither a codec nor a context comes back.
  BareStream s(AV_CODEC_ID_NONE, AVMEDIA_TYPE_DATA);
  av::TOpenedDecoder d = av::openDecoder(s.stream, 1);
  EXPECT_EQ(d.codec, nullptr);
  EXPECT_EQ(d.context, nullptr);
}
