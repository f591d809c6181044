/*
 * estimateDiscSpace sums the segments' durations and the sound of their kept audio streams, gives
 * the rest of the target to the video up to the DVD's maximum rate, and grades the resulting rate.
 * DiscSpaceBar turns that estimate into a per-mille bar with a size and rate text, a colour and a
 * warning tool tip. refresh() recomputes everything from the session's segments and target size
 * setting.
 */
#include "gui/DiscSpaceBar.h"

#include "gui/AppSession.h"
#include "gui/NodeTexts.h"

#include "components/DisplayText.h"
#include "engine/TitleDecisions.h"
#include "model/Project.h"

#include <algorithm>

namespace gui {

namespace {
// Bit rates in bit/s: each kept audio stream counts 192 kbit/s; 3.5 and 2 Mbit/s are the video
// thresholds.
constexpr qint64 kAudioRatePerStream = 192000;
constexpr qint64 kComfortableRate = 3500000;
constexpr qint64 kPoorRate = 2000000;
} // namespace

DiscSpaceEstimate estimateDiscSpace(const TVideo_segments_collection &segments, qint64 targetBytes) {
  DiscSpaceEstimate e;
  e.targetBytes = targetBytes;
  double audioBits = 0;
  for (int i = 0; i < segments.Count(); ++i) {
    const TVideoSegmentstorage *s = segments.Segments(i);
    const qint64 us = segmentDuration(*s);
    e.durationUs += us;
    int kept = 0;
    for (int a = 0; a < s->AudioStreamCount(); ++a)
      kept += s->AudioStream(a)->discard ? 0 : 1;
    audioBits += double(kept) * kAudioRatePerStream * double(us) / 1e6;
  }
  // With no duration the estimate stays Empty with zero used bytes and rate.
  if (e.durationUs <= 0)
    return e;
  const double seconds = double(e.durationUs) / 1e6;
  // Example: a 4,700,000,000-byte target is 37.6e9 bits; two hours with one kept stream take
  // 1,382,400,000 audio bits, leaving about 5,030,222 bit/s for video if under the cap, which
  // grades Comfortable.
  const double videoBits = std::max(0.0, double(targetBytes) * 8.0 - audioBits);
  e.videoRate = std::min<qint64>(qint64(videoBits / seconds), avconv::kDvdMaxVideoRate);
  // When the cap limits the rate, short titles use less than the target; otherwise the result is
  // near the target and clamped to it.
  e.usedBytes = std::min<qint64>(targetBytes, qint64((double(e.videoRate) * seconds + audioBits) / 8.0));
  e.quality = e.videoRate >= kComfortableRate ? DiscSpaceEstimate::Quality::Comfortable
              : e.videoRate >= kPoorRate      ? DiscSpaceEstimate::Quality::Reduced
                                              : DiscSpaceEstimate::Quality::Poor;
  return e;
}

DiscSpaceBar::DiscSpaceBar(AppSession &session, QWidget *parent) : QProgressBar(parent), m_session(session) {
  setObjectName(QStringLiteral("DiscSpace"));
  setRange(0, 1000);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
  refresh();
}

void DiscSpaceBar::refresh() {
  // The setting is in MiB: 4480 gives 4,697,620,480 bytes.
  const qint64 target = qint64(m_session.settings().Enc_target_size()) * 1048576;
  m_estimate = estimateDiscSpace(m_session.segments(), target);
  const DiscSpaceEstimate &e = m_estimate;
  // Per mille of the target, matching the 0–1000 range; a zero target shows an empty bar.
  setValue(e.targetBytes > 0 ? int(e.usedBytes * 1000 / e.targetBytes) : 0);
  QString text;
  if (e.quality == DiscSpaceEstimate::Quality::Empty)
    text = m_session.ts("Disc: %s").replace(QLatin1String("%s"), SizeText(uint64_t(e.targetBytes)));
  else
    text = SizeText(uint64_t(e.usedBytes)) + QStringLiteral(" / ") + SizeText(uint64_t(e.targetBytes)) +
           QStringLiteral("  —  ") +
           m_session.ts("video ~%d kbit/s").replace(QLatin1String("%d"), QString::number(e.videoRate / 1000));
  setFormat(text);
  const char *colour = e.quality == DiscSpaceEstimate::Quality::Poor      ? "#d9534f"
                       : e.quality == DiscSpaceEstimate::Quality::Reduced ? "#f0ad4e"
                                                                          : "#5cb85c";
  setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid palette(mid); border-radius: 3px; "
                               "background: palette(base); text-align: center; }"
                               "QProgressBar::chunk { background: %1; }")
                    .arg(QLatin1String(colour)));
  setToolTip(e.quality == DiscSpaceEstimate::Quality::Poor
                 ? m_session.ts("The pictures will lose much detail: "
                                "fewer or shorter titles, or a larger disc")
             : e.quality == DiscSpaceEstimate::Quality::Reduced
                 ? m_session.ts("The pictures will lose some detail")
                 : QString());
}

} // namespace gui
