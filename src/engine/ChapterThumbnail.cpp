/*
 * Finds the VOB file holding a given sector, opens it at that byte offset with the MPEG demuxer,
 * decodes packets until the first key picture and returns it scaled into a QImage. Any failure
 * leaves a null image and a text in error.
 */
#include "engine/ChapterThumbnail.h"

#include "media/AvHandles.h"

#include <cstdio>
#include <system_error>

namespace {
// Example: sector 1000 starts at byte 2048000 of the concatenated VOB series.
constexpr uint64_t kSectorBytes = 2048;
// Packets read before giving up on a picture: a chapter's first VOBU begins with one.
constexpr int kMaxPackets = 2000;

std::string vobName(int titleSet, int vob) {
  char name[32];
  // Example: title set 3, part 2 gives "VTS_03_2.VOB".
  std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", titleSet, vob);
  return name;
}

bool isKeyPicture(const AVFrame *f) {
  // A picture counts as a key picture when it is flagged as a key frame or coded as an I-picture.
  return f->key_frame || f->pict_type == AV_PICTURE_TYPE_I;
}

// The picture scaled to width x height; null when it cannot be scaled.
QImage toImage(const AVFrame *frame, int width, int height) {
  av::SwsPtr scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                   AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler)
    return {};
  QImage image(width, height, QImage::Format_RGB32);
  uint8_t *planes[1] = {image.bits()};
  const int strides[1] = {int(image.bytesPerLine())};
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
  return image;
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}
} // namespace

QImage ChapterThumbnail(const std::filesystem::path &videoTs, int titleSet, uint32_t firstSector, int width,
                        int height, std::string &error) {
  // The VOB file holding the sector, and where in it the sector lies.
  uint64_t offset = uint64_t(firstSector) * kSectorBytes;
  std::filesystem::path file;
  // Each file's size is subtracted until the offset falls inside one; a missing file ends the
  // search. Example: offset 1.5 GB past a 1 GB VTS_01_1.VOB becomes 0.5 GB into VTS_01_2.VOB.
  for (int vob = 1; vob <= 9; ++vob) {
    const std::filesystem::path candidate = videoTs / vobName(titleSet, vob);
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(candidate, ec);
    if (ec)
      break;
    if (offset < size) {
      file = candidate;
      break;
    }
    offset -= size;
  }
  if (file.empty()) {
    error = "sector " + std::to_string(firstSector) + " lies beyond the VOB files of title set " +
            std::to_string(titleSet);
    return {};
  }

  AVDictionary *options = nullptr;
  // skip_initial_bytes makes the demuxer start reading at the sector inside the file.
  av_dict_set(&options, "skip_initial_bytes", std::to_string(offset).c_str(), 0);
  AVFormatContext *raw = nullptr;
  const int opened = avformat_open_input(&raw, file.string().c_str(), av_find_input_format("mpeg"), &options);
  av_dict_free(&options);
  if (opened < 0) {
    error = file.string() + ": " + avError(opened);
    return {};
  }
  av::FormatInputPtr input(raw);
  // Set before stream detection, which limits probing to 1 MiB.
  input->probesize = 1 << 20;
  avformat_find_stream_info(input.get(), nullptr);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) {
    error = file.string() + ": no video at sector " + std::to_string(firstSector);
    return {};
  }
  const AVCodec *codec = avcodec_find_decoder(input->streams[video]->codecpar->codec_id);
  av::CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[video]->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    error = file.string() + ": the video cannot be decoded";
    return {};
  }

  // Pictures before the first key picture refer to the previous chapter: skipped. A flushed
  // decoder may still hand out the picture it held back.
  av::PacketPtr packet = av::makePacket();
  av::FramePtr frame(av_frame_alloc());
  bool flushed = false;
  // Frames are drawn before more input is read, so pictures the decoder already holds come out
  // first; only packets read count toward kMaxPackets.
  for (int read = 0; read < kMaxPackets;) {
    const int got = avcodec_receive_frame(decoder.get(), frame.get());
    if (got == 0) {
      if (!isKeyPicture(frame.get()))
        continue;
      QImage image = toImage(frame.get(), width, height);
      if (image.isNull())
        error = "the picture cannot be scaled";
      return image;
    }
    // After the flush, a further EAGAIN or end of stream means no picture will come.
    if (got != AVERROR(EAGAIN) || flushed)
      break;
    // At the end of the file a null packet flushes the decoder once.
    if (av_read_frame(input.get(), packet.get()) < 0) {
      avcodec_send_packet(decoder.get(), nullptr);
      flushed = true;
      continue;
    }
    ++read;
    // Packets of other streams are not decoded; every packet is unreferenced before it is reused.
    if (packet->stream_index == video)
      avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
  }
  error = file.string() + ": no picture from sector " + std::to_string(firstSector);
  return {};
}
