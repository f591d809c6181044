#include "engine/DecoderPipe.h"
#include "media/Decoders.h"

#include "support/GeneratedClips.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/hash.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// H.264 with B-pictures (decoded out of order, some pictures held back until the end) and an
// irregular picture content, so that a picture lost, doubled or swapped shows.
const testclips::Clip kClip("pipe.mp4", "-f lavfi -i 'testsrc2=size=320x240:rate=25:d=2' -c:v libx264 "
                                        "-preset ultrafast -bf 3 -g 12 -pix_fmt yuv420p -an");

struct Picture {
  int64_t pts;
  std::string sum; // of the picture's samples
  int64_t clockUs;
};

std::string checksum(const AVFrame *f) {
  AVHashContext *h = nullptr;
  EXPECT_GE(av_hash_alloc(&h, "md5"), 0);
  av_hash_init(h);
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? f->height / 2 : f->height, cols = p ? f->width / 2 : f->width;
    for (int r = 0; r < rows; ++r)
      av_hash_update(h, f->data[p] + ptrdiff_t(r) * f->linesize[p], size_t(cols));
  }
  char text[64];
  av_hash_final_hex(h, reinterpret_cast<uint8_t *>(text), sizeof text);
  av_hash_freep(&h);
  return text;
}

class DecoderPipeTest : public ::testing::Test {
protected:
  void SetUp() override {
    AVFormatContext *fc = nullptr;
    ASSERT_EQ(avformat_open_input(&fc, kClip.path().c_str(), nullptr, nullptr), 0);
    m_input.reset(fc);
    ASSERT_GE(avformat_find_stream_info(fc, nullptr), 0);
    av::PacketPtr p = av::makePacket();
    while (av_read_frame(fc, p.get()) >= 0) {
      if (p->stream_index == 0)
        m_packets.emplace_back(av_packet_clone(p.get()));
      av_packet_unref(p.get());
    }
    ASSERT_EQ(m_packets.size(), 50u);
  }

  av::CodecContextPtr openDecoder(int threads) {
    av::TOpenedDecoder d = av::openDecoder(m_input->streams[0], threads);
    EXPECT_TRUE(d.context) << d.problem;
    return std::move(d.context);
  }

  // Every picture, decoded on this thread.
  std::vector<Picture> decodeDirectly() {
    av::CodecContextPtr dec = openDecoder(1);
    std::vector<Picture> out;
    av::FramePtr f = av::makeFrame();
    auto drain = [&] {
      while (avcodec_receive_frame(dec.get(), f.get()) >= 0) {
        out.push_back({f->best_effort_timestamp, checksum(f.get()), 0});
        av_frame_unref(f.get());
      }
    };
    for (const auto &p : m_packets) {
      EXPECT_GE(avcodec_send_packet(dec.get(), p.get()), 0);
      drain();
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    return out;
  }

  // The packets through the pipe, the clock of packet k being 1000 * k.
  static void feed(TDecoderPipe &pipe, const std::vector<av::PacketPtr> &packets, std::vector<Picture> &out) {
    auto keep = [&](TDecodedPictures &pictures) {
      for (const TDecodedPicture &p : pictures)
        out.push_back({p.frame->best_effort_timestamp, checksum(p.frame.get()), p.clockUs});
      pictures.clear();
    };
    TDecodedPictures pictures;
    for (size_t k = 0; k < packets.size(); ++k) {
      EXPECT_TRUE(pipe.Decode(packets[k].get(), int64_t(k) * 1000, pictures)) << "packet " << k;
      keep(pictures);
    }
    EXPECT_TRUE(pipe.Finish(pictures));
    keep(pictures);
  }

  av::FormatInputPtr m_input;
  std::vector<av::PacketPtr> m_packets;
};

} // namespace

// Through the pipe, with the decoder's own threads or without, and a queue of one packet or
// several: the same pictures in the same order as decoding directly, every one of them, also
// when the same stream comes again after the end (the next file of a title).
TEST_F(DecoderPipeTest, GivesEveryPictureInOrderAndStartsAfreshAfterTheEnd) {
  const std::vector<Picture> expected = decodeDirectly();
  ASSERT_EQ(expected.size(), 50u);
  for (int threads : {1, 2})
    for (size_t depth : {size_t(1), size_t(8)}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", queue " + std::to_string(depth));
      av::CodecContextPtr dec = openDecoder(threads);
      TDecoderPipe pipe(dec.get(), depth);
      for (int round = 0; round < 2; ++round) {
        std::vector<Picture> got;
        feed(pipe, m_packets, got);
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        int64_t clock = -1;
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].pts, expected[i].pts) << i;
          EXPECT_EQ(got[i].sum, expected[i].sum) << i;
          // A picture carries the clock of a packet that went in at or before it came out.
          EXPECT_GE(got[i].clockUs, clock) << i;
          EXPECT_LE(got[i].clockUs, int64_t(m_packets.size() - 1) * 1000) << i;
          clock = got[i].clockUs;
        }
        // Without a picture held back by B-pictures or threads, the clock is that of the
        // picture's own packet: the first picture comes out before the last packet went in.
        EXPECT_LT(got.front().clockUs, got.back().clockUs);
      }
    }
}

// A packet the decoder refuses is reported (on that call or a later one, as the thread
// decodes it) and decoding goes on with the packets after it.
TEST_F(DecoderPipeTest, ReportsARefusedPacketAndGoesOn) {
  av::CodecContextPtr dec = openDecoder(1);
  TDecoderPipe pipe(dec.get(), 4);
  TDecodedPictures pictures;
  for (size_t k = 0; k < 12; ++k)
    ASSERT_TRUE(pipe.Decode(m_packets[k].get(), 0, pictures));
  // Junk in place of a picture: a slice header that points to a parameter set that was
  // never sent.
  av::PacketPtr junk = av::makePacket();
  ASSERT_GE(av_new_packet(junk.get(), 64), 0);
  const uint8_t nal[] = {0, 0, 0, 60, 0x65, 0xff, 0xff, 0xff};
  std::fill_n(junk->data, 64, uint8_t(0xff));
  std::copy(std::begin(nal), std::end(nal), junk->data);
  int refused = 0;
  if (!pipe.Decode(junk.get(), 0, pictures))
    ++refused;
  for (size_t k = 12; k < m_packets.size(); ++k)
    if (!pipe.Decode(m_packets[k].get(), 0, pictures))
      ++refused;
  if (!pipe.Finish(pictures))
    ++refused;
  EXPECT_EQ(refused, 1);
  EXPECT_GE(pictures.size(), 48u) << "decoding stopped after the refused packet";
}
