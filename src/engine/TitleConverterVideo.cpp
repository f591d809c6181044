#include "engine/TitleConverter.h"

#include "media/PictureFields.h"
#include "media/PictureRotation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace avconv;

// Pictures of a title: decoding, placement on the output frames (dropped, repeated, or one
// field per source picture), conversion into the output geometry, the hand-over to the
// encoder's thread, and the time stamps, chapters and statistics of the coded pictures.

namespace {

constexpr AVRational kTicks{1, 90000};
// Output frames by which a picture may miss its place before it is dropped or the picture
// before it is repeated.
constexpr double kPlacementMargin = 0.6;
// Output pictures kept for reuse while the encoder holds them.
constexpr size_t kMostSparePictures = 16;
// Black in the output picture's bands.
constexpr uint8_t kPadY = 16, kPadCb = 128, kPadCr = 128;

} // namespace

bool TTitleConverter::decodeVideo(TAVOutputStream &o, const AVPacket *packet) {
  if (!o.decoderPipe)
    return true;
  TDecodedPictures pictures;
  const bool ok = o.decoderPipe->Decode(packet, o.input->currentTimeStamp, pictures);
  for (const TDecodedPicture &p : pictures) {
    if (m_failed)
      break;
    videoOut(o, p.frame.get(), p.clockUs);
  }
  return ok;
}

void TTitleConverter::videoOut(TAVOutputStream &o, const AVFrame *frame, int64_t clockUs) {
  TAV_Input_Stream &in = *o.input;
  int64_t timeUs = frame->best_effort_timestamp != NOTS
                       ? av::toMicroseconds(frame->best_effort_timestamp, in.mediaStream->time_base)
                       : clockUs;
  if (o.fields.coding == TFieldCoding::FieldsFromFrames) {
    fieldsOut(o, frame, timeUs);
    return;
  }
  checkDecodedTime(o, timeUs, int64_t(o.frameDurationSec * 1e6));
  if (!o.firstPictureSeen) {
    o.firstPictureSeen = true;
    o.firstFieldTop = !frame->interlaced_frame || frame->top_field_first;
  }
  // Synchronisation: each picture is shown from the output frame nearest to its time stamp,
  // so that pictures of a variable-rate source keep their times. A picture that comes more
  // than about half a frame early leaves the output frames before it to the picture on screen
  // (the first picture fills them itself); one that comes more than half a frame late is
  // dropped. The margin beyond a half frame keeps slightly irregular time stamps from
  // dropping and repeating pictures in turn. A picture without any time stamp simply takes
  // the next output frame.
  const double delta =
      timeUs == NOTS ? 0.0
                     : double(relativeUs(o, timeUs)) / 1e6 / o.frameDurationSec - double(o.frameCounter);
  if (delta < -kPlacementMargin) {
    ++m_ctx.stats.framesDropped;
    return;
  }
  const int64_t repeats = delta > kPlacementMargin ? std::llround(delta) : 0;
  if (const char *cause = convertPicture(o, frame)) {
    pictureLeftOut(cause);
    return;
  }
  const AVFrame *out = o.geometry == TGeometryMode::PassThrough ? frame : o.picture.get();
  av::FramePtr pic(av_frame_clone(out));
  if (!pic) {
    pictureLeftOut("Out of memory for a picture");
    return;
  }
  if (m_ctx.sendPreview)
    o.preview.reset(av_frame_clone(pic.get()));
  AVFrame *filler = o.shown ? o.shown.get() : pic.get();
  for (int64_t k = 0; k < repeats && !m_failed; ++k)
    encodePicture(o, filler);
  m_ctx.stats.framesDuplicated += repeats;
  if (!m_failed)
    encodePicture(o, pic.get());
  o.shown = std::move(pic);
}

void TTitleConverter::encodePicture(TAVOutputStream &o, AVFrame *pic) {
  pic->interlaced_frame = o.fields.interlacedCoding();
  pic->top_field_first = o.fields.interlacedCoding() && o.fields.topFieldFirst;
  pic->pict_type = AV_PICTURE_TYPE_NONE;
  pic->pts = o.frameCounter;
  TEncodedPackets packets;
  if (!o.pipe->Push(pic) || !o.pipe->Take(packets)) {
    m_failed = true;
    return;
  }
  for (auto &p : packets)
    videoPacket(o, p.get());
  ++o.frameCounter;
}

void TTitleConverter::fieldsOut(TAVOutputStream &o, const AVFrame *frame, int64_t timeUs) {
  const double fieldSec = o.frameDurationSec / 2;
  checkDecodedTime(o, timeUs, int64_t(fieldSec * 1e6));
  // Synchronisation by fields: the picture lands on its own field, dropped when late or
  // repeated for the fields it has to fill.
  const double delta =
      timeUs == NOTS ? 0.0 : double(relativeUs(o, timeUs)) / 1e6 / fieldSec - double(o.fieldCounter);
  int64_t fields = 1;
  if (delta < -1.1) {
    ++m_ctx.stats.framesDropped;
    return;
  }
  if (delta > 1.1) {
    fields = std::llround(delta);
    m_ctx.stats.framesDuplicated += fields - 1;
  }
  if (av_frame_make_writable(o.fieldSource.get()) < 0) {
    pictureLeftOut("Out of memory for a picture");
    return;
  }
  if (const char *cause = scalePicture(o, frame, o.fieldSource.get())) {
    pictureLeftOut(cause);
    return;
  }
  for (int64_t k = 0; k < fields && !m_failed; ++k) {
    const bool first = o.fieldCounter % 2 == 0;
    // The encoder may still hold the previous picture: a new one starts in a buffer of our own.
    if (first && av_frame_make_writable(o.picture.get()) < 0) {
      pictureLeftOut("Out of memory for a picture");
      return;
    }
    CopyField(o.fieldSource.get(), o.picture.get(), first == o.fields.topFieldFirst ? 0 : 1);
    ++o.fieldCounter;
    if (!first) {
      if (m_ctx.sendPreview)
        o.preview.reset(av_frame_clone(o.picture.get()));
      encodePicture(o, o.picture.get());
    }
  }
}

void TTitleConverter::finishFields(TAVOutputStream &o) {
  if (o.fields.coding != TFieldCoding::FieldsFromFrames || o.fieldCounter % 2 == 0 || m_failed)
    return;
  // The last picture fills the second field too.
  CopyField(o.fieldSource.get(), o.picture.get(), o.fields.topFieldFirst ? 1 : 0);
  ++o.fieldCounter;
  encodePicture(o, o.picture.get());
}

void TTitleConverter::pictureLeftOut(const char *cause) {
  if (m_ctx.stats.picturesLeftOut++ == 0)
    m_firstLeftOutCause = cause;
}

av::FramePtr TTitleConverter::newOutputPicture() {
  av::FramePtr pic = av::makeFrame();
  bool made = false;
  if (pic) {
    pic->format = AV_PIX_FMT_YUV420P;
    // Laid out as the encoder lays out its own pictures (lines of a multiple of 64 bytes, with
    // room for a 16-sample border either side), so that it codes the picture where it is
    // instead of copying it first.
    pic->width = FFALIGN(m_ctx.options.width + 32, 64);
    pic->height = m_ctx.options.height;
    made = av_frame_get_buffer(pic.get(), 64) >= 0;
    pic->width = m_ctx.options.width;
  }
  if (!made) {
    m_log.LogFmt(EVT_ERROR, "Cannot allocate YUV420P picture of size (%dx%d)", m_ctx.options.width,
                 m_ctx.options.height);
    return nullptr;
  }
  const uint8_t fill[3] = {kPadY, kPadCb, kPadCr};
  for (int p = 0; p < 3; ++p) {
    const int h = p ? (pic->height + 1) / 2 : pic->height;
    for (int y = 0; y < h; ++y)
      std::fill_n(pic->data[p] + ptrdiff_t(y) * pic->linesize[p], p ? (pic->width + 1) / 2 : pic->width,
                  fill[p]);
  }
  return pic;
}

const char *TTitleConverter::convertPicture(TAVOutputStream &o, const AVFrame *frame) {
  if (o.rotation) {
    if (!av::rotatePicture(frame, o.rotation, o.turned, o.turnWork, o.turnSws))
      return "Can't turn picture";
    frame = o.turned.get();
  }
  if (o.geometry == TGeometryMode::PassThrough && frame->format == AV_PIX_FMT_YUV420P &&
      frame->width == m_ctx.options.width && frame->height == m_ctx.options.height &&
      SourceColourMatrix(frame) == SWS_CS_ITU601 && frame->color_range != AVCOL_RANGE_JPEG)
    return nullptr;
  if (o.geometry == TGeometryMode::PassThrough) {
    // Another pixel format, or a source that changed its picture size: convert into an own picture.
    o.geometry = TGeometryMode::Resample;
    if (!(o.picture = newOutputPicture())) {
      m_failed = true;
      return "Cannot allocate YUV420P picture";
    }
  }
  if (!writableOutputPicture(o))
    return "Out of memory for a picture";
  return scalePicture(o, frame, o.picture.get());
}

bool TTitleConverter::writableOutputPicture(TAVOutputStream &o) {
  if (av_frame_is_writable(o.picture.get()))
    return true;
  // The encoder still holds the picture: it waits among the spares until the encoder lets it
  // go, and the next picture goes into a spare the encoder has let go of, or into a new one.
  // Their bands were painted when they were made and the scaler only writes between them, so
  // nothing is copied.
  o.sparePictures.push_back(std::move(o.picture));
  for (auto it = o.sparePictures.begin(); it != o.sparePictures.end(); ++it)
    if (av_frame_is_writable(it->get())) {
      o.picture = std::move(*it);
      o.sparePictures.erase(it);
      return true;
    }
  // The encoder holds a few pictures at a time; more spares than that are let go.
  if (o.sparePictures.size() > kMostSparePictures)
    o.sparePictures.erase(o.sparePictures.begin());
  o.picture = newOutputPicture();
  return o.picture != nullptr;
}

const char *TTitleConverter::scalePicture(TAVOutputStream &o, const AVFrame *frame, AVFrame *dst) {
  const TBands &b = m_ctx.bands;
  // An interlaced source is scaled field by field, so that its two moments stay apart.
  return o.scaler.Scale(frame, dst, b.left, b.top, dst->width - b.left - b.right,
                        dst->height - b.top - b.bottom, o.fields.coding == TFieldCoding::Interlaced);
}

void TTitleConverter::videoPacket(TAVOutputStream &o, AVPacket *p) {
  const int pictType = CodedPictureType(p);
  const bool key = pictType == AV_PICTURE_TYPE_I;
  int64_t dts, pts, duration, gopTime;
  if (o.pulldown) {
    TPulldown &pd = *o.pulldown;
    if (!o.patternMade) {
      pd.MakePattern(o.firstFieldTop);
      o.patternMade = true;
    }
    const int64_t fd = pd.FrameDuration();
    const int64_t fieldsBefore = pd.TotalFields();
    dts = fieldsBefore * fd / 2;
    pd.Rewrite(p->data, size_t(p->size));
    const int64_t fields = pd.FieldsOfPicture();
    duration = fields * fd / 2;
    gopTime = o.keyFieldCounter * fd / 2;
    if (key) {
      o.keyFieldCounter = fields;
      o.gopBaseFields = fieldsBefore;
    } else {
      o.keyFieldCounter += fields;
    }
    // Presentation: fields shown before the picture's GOP, plus the GOP's pictures shown
    // before it, one frame after decoding starts.
    pts = (o.gopBaseFields + int64_t(pd.FieldsBeforePicture()) + 2) * fd / 2;
  } else {
    dts = av_rescale_q(o.encodedCount, o.timeBase, kTicks);
    duration = av_rescale_q(1, o.timeBase, kTicks);
    gopTime = av_rescale_q(o.encodedCount - o.lastKeyCoded, o.timeBase, kTicks);
    if (key)
      o.lastKeyCoded = o.encodedCount;
    const int64_t display = p->pts != NOTS ? p->pts : o.encodedCount;
    pts = av_rescale_q(display + 1, o.timeBase, kTicks);
  }
  ++o.encodedCount;

  // Chapters: a chapter reached opens a new cell at the next GOP start, so the key picture that
  // opens the cell gives the chapter its real start.
  TChapterList &chapters = o.input->file->Chapters();
  chapters.Advance(dts);
  if (key && chapters.CellStarted(dts))
    m_log.LogFmt(EVT_INFO, "Chapter #%d start at %d:%d.%.3d", chapters.CurrentIndex() + 1, dts / 5400000,
                 (dts / 90000) % 60, (dts / 90) % 1000);

  TMuxSideData side = sideRecord(o, pk_video);
  side.PictureType = uint8_t(pictType);
  side.Duration = gopTime;
  TConversionStatistics &st = m_ctx.stats;
  st.videoBytes += p->size;
  st.videoDuration += duration;
  if (duration > 0)
    st.peakVideoRate = std::max(st.peakVideoRate, double(p->size) * 8 * 90000 / double(duration));
  sendToMux(o, p->data, size_t(p->size), pts, dts, duration, key, side);

  subtitlesUntil(dts + duration);

  afterPicture(o, key);
}

void TTitleConverter::afterPicture(TAVOutputStream &o, bool key) {
  if (!key)
    return;
  const TConversionHooks &hooks = *m_ctx.hooks;
  if (hooks.OnProgress)
    hooks.OnProgress(m_ctx.totalInputBytes, m_ctx.bytesEarlierTitles + m_ts.BytesRead());
  const int64_t elapsed = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - m_titleStart)
                                                   .count());
  const double fps = double(o.frameCounter) * 1000.0 / double(elapsed);
  const double speed = fps / m_ctx.options.frameRate.value();
  const int64_t kbits =
      m_ctx.stats.videoDuration > 0 ? m_ctx.stats.videoBytes * 8 * 90 / m_ctx.stats.videoDuration : 0;
  if (hooks.OnStatusText)
    hooks.OnStatusText(
        FormatLogText(translate("Encoding frame %d - %.1f fps (%.2fx) - average video bitrate %d kbits/s"),
                      MakeLogArgs(o.encodedCount, fps, speed, kbits)));
  if (m_ctx.sendPreview && hooks.OnPreviewPicture && o.preview)
    hooks.OnPreviewPicture(o.preview.get());
}

void TTitleConverter::flushVideo(TAVOutputStream &o) {
  if (o.decoderPipe) {
    // Pictures still held by the decoder come first.
    TDecodedPictures pictures;
    o.decoderPipe->Finish(pictures);
    for (const TDecodedPicture &p : pictures)
      videoOut(o, p.frame.get(), p.clockUs);
  }
  finishFields(o);
  if (!o.encoder)
    return;
  TEncodedPackets packets;
  if (!(o.pipe ? o.pipe->Finish(packets) : o.encoder->Flush(packets))) {
    m_failed = true;
    return;
  }
  for (auto &p : packets)
    videoPacket(o, p.get());
}
