/*
 * Shows the project's summary and one segment's source details in two selectable, word-wrapped
 * labels. The owner calls updateSummary when the segments change and updateDetails with the
 * current segment or null. summaryText and detailsText read the labels back.
 */
#include "gui/InfoPanel.h"

#include "gui/AppSession.h"
#include "gui/NodeTexts.h"

#include "components/DisplayText.h"
#include "model/Project.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gui {

InfoPanel::InfoPanel(AppSession &session, QWidget *parent) : QWidget(parent), m_session(session) {
  setObjectName(QStringLiteral("InfoPanel"));
  m_global = new QLabel(this);
  m_details = new QLabel(this);
  for (QLabel *l : {m_global, m_details}) {
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_global);
  // The stretch factor gives the details label all the spare height.
  layout->addWidget(m_details, 1);
  // Both labels are filled at construction, so the panel shows its texts before any update
  // arrives.
  updateSummary();
  updateDetails(nullptr);
}

void InfoPanel::updateSummary() {
  const TVideo_segments_collection &all = m_session.segments();
  qint64 total = 0;
  for (int i = 0; i < all.Count(); ++i)
    total += segmentDuration(*all.Segments(i));
  QStringList lines;
  // The translated texts keep printf-style markers, which are replaced as plain text; with 3
  // segments the second line reads "Number of video segments: 3".
  lines << m_session.ts("Global:")
        << m_session.ts("Number of video segments: %d")
               .replace(QLatin1String("%d"), QString::number(all.Count()))
        << m_session.ts("Duration: %s").replace(QLatin1String("%s"), DurationText(total));
  m_global->setText(lines.join(u'\n'));
}

void InfoPanel::updateDetails(const TVideoSegmentstorage *segment) {
  QStringList lines{m_session.ts("Details:")};
  if (!segment) {
    lines << m_session.ts("Select a file to obtains details");
  } else {
    // The source detail lines of the tree, without the frame-rate lines.
    for (int line : {0, 3, 6, 4, 5})
      lines << sourceDetailText(m_session, *segment, line);
    // After the source lines comes one line per stream, holding that stream's description.
    for (int s = 0; s < segment->Streams()->Count(); ++s)
      lines << segment->Streams()->Items(s)->description;
  }
  m_details->setText(lines.join(u'\n'));
}

QString InfoPanel::summaryText() const {
  return m_global->text();
}
QString InfoPanel::detailsText() const {
  return m_details->text();
}

} // namespace gui
