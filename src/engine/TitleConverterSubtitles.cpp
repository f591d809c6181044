#include "engine/TitleConverter.h"

#include <algorithm>

using namespace avconv;

// Sub-pictures of a title: where bitmap tracks are placed, and the hand-out of the title's
// subtitle list to the multiplexer as the pictures go by.

// A bitmap subtitle track drawn on the source's own picture (its picture has the video's size)
// is placed where that picture lands on the disc, between the bands; another one (a Blu-ray
// track of a cropped video) covers the whole disc picture, as it covers the whole screen.
void TTitleConverter::placeBitmapSubtitles(int sourceWidth, int sourceHeight) {
  const TBands &b = m_ctx.bands;
  const int width = m_ctx.options.width, height = m_ctx.options.height;
  if (!b.any() || width <= 0 || height <= 0)
    return;
  TDiscPictureArea area = TDiscPictureArea::Whole(m_ctx.isPal);
  // Sub-pictures are placed on the 720-pixel-wide grid, also over half-width pictures.
  area.X = b.left * area.FrameWidth / width;
  area.Width = area.FrameWidth - (b.left + b.right) * area.FrameWidth / width;
  area.Y = b.top * area.FrameHeight / height;
  area.Height = area.FrameHeight - (b.top + b.bottom) * area.FrameHeight / height;
  if (area.Width <= 0 || area.Height <= 0)
    return;
  TSttList &list = m_ts.Subtitles();
  for (int i = 0; i < list.Count(); ++i) {
    TSttFile &file = *list.File(i);
    if (file.Kind() == TSttFile::sk_embedded_image && file.IdxWidth() == sourceWidth &&
        file.IdxHeight() == sourceHeight)
      file.PictureArea = area;
  }
}

TAVOutputStream *TTitleConverter::subtitleOutput(int streamNumber) const {
  for (const auto &op : m_outputs)
    if (op && op->kind == TAVOutputStream::TKind::Subtitle &&
        ((op->input->dvdId - 0x20) & 31) == streamNumber)
      return op.get();
  return nullptr;
}

void TTitleConverter::subtitlesUntil(int64_t until) {
  TSttList &list = m_ts.Subtitles();
  while (list.NextTime() <= until) {
    TSttPacket sp;
    const int size = list.NextPacket(sp, m_ctx.isPal);
    if (size < 0)
      break;
    TAVOutputStream *o = size > 0 ? subtitleOutput(sp.StreamNumber) : nullptr;
    if (!o)
      continue;
    // Presented one frame later, like the sound; a sub-picture due before the title
    // starts is shown from the start.
    const int64_t pts = std::max<int64_t>(0, sp.Pts) + frameTicks();
    sendToMux(*o, sp.Data, size_t(size), pts, pts, sp.Duration, false, sideRecord(*o, pk_subpicture));
  }
}

void TTitleConverter::reportSubtitlesLeftOut() {
  // Subtitles still due when the pictures have ended begin after the end of the title.
  for (const auto &[file, count] : m_ts.Subtitles().CuesLeft())
    if (count == 1)
      m_log.LogFmt(EVT_WARNING, "1 subtitle of %s starts after the end of the title and is left out",
                   file->FileName());
    else
      m_log.LogFmt(EVT_WARNING, "%d subtitles of %s start after the end of the title and are left out", count,
                   file->FileName());
}
