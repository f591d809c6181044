#pragma once

// The gauge under the tree: how much of the target disc size the project will take and the
// video bit rate it leaves, coloured when the pictures would lose quality. An estimate made
// before the build from the titles' durations and their kept audio streams.

#include <QProgressBar>

class TVideo_segments_collection;

namespace gui {

class AppSession;

// What the project needs of the disc.
struct DiscSpaceEstimate {
  qint64 targetBytes = 0;
  qint64 usedBytes = 0; // at most the target; less when the titles are short
  qint64 videoRate = 0; // bit/s each title's video gets (at most the DVD's video maximum)
  qint64 durationUs = 0;
  enum class Quality { Empty, Comfortable, Reduced, Poor } quality = Quality::Empty;
};
// Sound is counted at 192 kbit/s per kept stream; the rest of the target goes to the video,
// capped at the DVD's video maximum. Below 3.5 Mbit/s the pictures lose detail, below
// 2 Mbit/s visibly.
DiscSpaceEstimate estimateDiscSpace(const TVideo_segments_collection &segments, qint64 targetBytes);

class DiscSpaceBar : public QProgressBar {
  Q_OBJECT
public:
  explicit DiscSpaceBar(AppSession &session, QWidget *parent = nullptr);
  // Recomputes the gauge from the project and the target size setting.
  void refresh();
  const DiscSpaceEstimate &estimate() const { return m_estimate; }

private:
  AppSession &m_session;
  DiscSpaceEstimate m_estimate;
};

} // namespace gui
