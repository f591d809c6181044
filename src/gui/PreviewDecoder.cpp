/*
 * Opens a media file with libavformat, keeps its best video stream and an opened decoder in a
 * private State, and turns a requested second into an RGB QImage. A successful open must come
 * before duration, aspect and pictureAt give anything but their defaults, and close drops the
 * State. pictureAt seeks, flushes the decoder, and reads packets until a frame at or past the
 * target comes out. It then passes that frame to imageFromFrame, which scales it to its display
 * shape with swscale.
 */
#include "gui/PreviewDecoder.h"

#include "media/AvHandles.h"
#include "media/Decoders.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>

namespace gui {

// The header only declares this struct, so the media library types stay out of it. stream stays -1
// until a video stream is found.
struct PreviewDecoder::State {
  av::FormatInputPtr format;
  av::CodecContextPtr decoder;
  int stream = -1;
};

// Defaulted here, where State is complete, because destroying a std::unique_ptr<State> needs the
// full type.
PreviewDecoder::PreviewDecoder() = default;
PreviewDecoder::~PreviewDecoder() = default;

// open assigns m_state only after every step succeeds, so a failed open leaves this false.
bool PreviewDecoder::isOpen() const {
  return m_state && m_state->decoder;
}

void PreviewDecoder::close() {
  m_state.reset();
  m_fileName.clear();
}

bool PreviewDecoder::open(const QString &fileName) {
  // Closing first means a failed open leaves no file open and no stale file name.
  close();
  m_error.clear();
  // Built locally: on any early return it is destroyed with whatever it already owns, so nothing
  // half-opened stays behind.
  auto state = std::make_unique<State>();
  AVFormatContext *raw = nullptr;
  const QByteArray path = fileName.toUtf8();
  int r = avformat_open_input(&raw, path.constData(), nullptr, nullptr);
  if (r < 0) {
    m_error = QString::fromStdString(av::errorText(r));
    return false;
  }
  // Ownership moves into the state at once, so the later failure paths release the format context.
  state->format.reset(raw);
  if ((r = avformat_find_stream_info(raw, nullptr)) < 0) {
    m_error = QString::fromStdString(av::errorText(r));
    return false;
  }
  state->stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (state->stream < 0) {
    m_error = QStringLiteral("no video stream");
    return false;
  }
  av::TOpenedDecoder opened = av::openDecoder(raw->streams[state->stream], 1);
  if (!opened.context) {
    m_error = QString::fromStdString(opened.problem.empty() ? av::errorText(opened.result) : opened.problem);
    return false;
  }
  state->decoder = std::move(opened.context);
  m_state = std::move(state);
  m_fileName = fileName;
  return true;
}

// The container duration is in AV_TIME_BASE units (microseconds); an unknown or negative value
// gives 0.
int64_t PreviewDecoder::duration() const {
  if (!isOpen() || m_state->format->duration == AV_NOPTS_VALUE)
    return 0;
  return std::max<int64_t>(0, m_state->format->duration);
}

// An invalid sample aspect counts as 1:1. Example: 720x576 with SAR 16:15 gives 720*16 / (576*15)
// = 1.333. A closed file or an unknown size gives 4:3.
double PreviewDecoder::aspect() const {
  if (!isOpen())
    return 4.0 / 3.0;
  const AVCodecContext *c = m_state->decoder.get();
  AVRational sar =
      av_guess_sample_aspect_ratio(m_state->format.get(), m_state->format->streams[m_state->stream], nullptr);
  if (sar.num <= 0 || sar.den <= 0)
    sar = {1, 1};
  if (c->width <= 0 || c->height <= 0)
    return 4.0 / 3.0;
  return double(c->width) * sar.num / (double(c->height) * sar.den);
}

QImage PreviewDecoder::pictureAt(double seconds, int maxWidth, int64_t *pictureTime) {
  if (!isOpen())
    return {};
  AVFormatContext *f = m_state->format.get();
  AVStream *st = f->streams[m_state->stream];
  AVCodecContext *c = m_state->decoder.get();
  // With stream index -1, seeks use microseconds. Example: start 1.4 s and seconds 10 give target
  // 11,400,000. A failed backward seek falls back to the file start.
  const int64_t startUs = f->start_time == AV_NOPTS_VALUE ? 0 : f->start_time;
  const int64_t target = startUs + int64_t(std::max(0.0, seconds) * 1e6);
  if (av_seek_frame(f, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
    av_seek_frame(f, -1, startUs, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  // Drops frames the decoder still holds from before the seek.
  avcodec_flush_buffers(c);

  av::PacketPtr packet = av::makePacket();
  av::FramePtr frame = av::makeFrame();
  av::FramePtr picture;
  // The first picture at or after the second asked for (or the last one decoded).
  for (int packets = 0; packets < 800 && !picture; ++packets) {
    const int r = av_read_frame(f, packet.get());
    // A read failure (end of file or error) sends a null packet so the decoder drains. The loop
    // then stops after that pass.
    if (r < 0)
      avcodec_send_packet(c, nullptr); // drain what the decoder holds
    else if (packet->stream_index != m_state->stream) {
      av_packet_unref(packet.get());
      continue;
    } else {
      avcodec_send_packet(c, packet.get());
      av_packet_unref(packet.get());
    }
    while (avcodec_receive_frame(c, frame.get()) == 0) {
      const int64_t pts = frame->best_effort_timestamp;
      // A frame without a timestamp counts as the target. With 20,000 µs of slack, a frame at
      // 11,385,000 meets a target of 11,400,000. While draining, the first frame received is
      // taken.
      const int64_t us = pts == AV_NOPTS_VALUE ? target : av_rescale_q(pts, st->time_base, {1, 1000000});
      if (us + 20000 >= target || r < 0) {
        picture = av::makeFrame();
        // Moves the frame out, so the receive buffer can be reused and the picture stays valid.
        av_frame_move_ref(picture.get(), frame.get());
        if (pictureTime)
          *pictureTime = us - startUs;
        break;
      }
      // Frames before the target are released and decoding goes on.
      av_frame_unref(frame.get());
    }
    if (r < 0)
      break;
  }
  if (!picture || picture->width <= 0 || picture->height <= 0)
    return {};

  return imageFromFrame(picture.get(), maxWidth, aspect());
}

// Example: 720x576 with shape 4/3 gives width min(720, 768) = 720 and height 540. Both are even
// and at least 16. The frame is converted with bilinear scaling straight into the QImage buffer,
// using the image's own stride.
QImage imageFromFrame(const AVFrame *picture, int maxWidth, double fallbackAspect) {
  if (!picture || picture->width <= 0 || picture->height <= 0)
    return {};
  double shape = fallbackAspect;
  if (picture->sample_aspect_ratio.num > 0 && picture->sample_aspect_ratio.den > 0)
    shape = double(picture->width) * picture->sample_aspect_ratio.num /
            (double(picture->height) * picture->sample_aspect_ratio.den);
  int width = std::min(maxWidth, int(std::lround(picture->height * shape)));
  width = std::max(16, width & ~1);
  const int height = std::max(16, int(std::lround(width / shape)) & ~1);
  av::SwsPtr sws(sws_getContext(picture->width, picture->height, AVPixelFormat(picture->format), width,
                                height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
  // sws_getContext gives null for a format pair it cannot convert.
  if (!sws)
    return {};
  QImage image(width, height, QImage::Format_RGB32);
  uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
  sws_scale(sws.get(), picture->data, picture->linesize, 0, picture->height, dst, dstStride);
  return image;
}

} // namespace gui
