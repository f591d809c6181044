/*
 * Lets the user choose one chapter interval in minutes, or no chapters, for one segment. The spin
 * box starts from the settings' chapter duration. apply() clears the segment's chapters and,
 * unless none are wanted, places them again at that interval.
 */
#include "gui/ChapterDialog.h"

#include "gui/AppSession.h"
#include "gui/NodeTexts.h"

#include "model/Project.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace gui {

ChapterDialog::ChapterDialog(AppSession &session, TVideoSegmentstorage &segment, QWidget *parent)
    : QDialog(parent), m_segment(segment) {
  setObjectName(QStringLiteral("ChapterDialog"));
  setWindowTitle(session.ts("Chapter Options..."));
  m_minutes = new QSpinBox(this);
  m_minutes->setObjectName(QStringLiteral("ChapterInterval"));
  m_minutes->setRange(1, 120);
  m_minutes->setSuffix(session.ts(" min."));
  // The setting is in milliseconds: 300000 gives 5 minutes; anything under a minute gives 1,
  // anything over 120 is clamped by the range.
  m_minutes->setValue(int(std::max<qint64>(1, session.settings().Chap_Duration_Ms() / 60000)));
  m_none = new QCheckBox(session.ts("No chapters"), this);
  auto *form = new QFormLayout;
  form->addRow(session.ts("A chapter every"), m_minutes);
  form->addRow(m_none);
  // A checked "No chapters" disables the interval.
  connect(m_none, &QCheckBox::toggled, m_minutes, &QWidget::setDisabled);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns true whenever chapters are placed, even if they match the old ones; with none it is true
// only if some existed. Example: 10 minutes on a 25-minute segment gives chapters at 10 and 20,
// none at 0 or at the end since at must stay below the duration.
bool ChapterDialog::apply() {
  TChapter_collection *chapters = m_segment.Chapters();
  const int before = chapters->Count();
  chapters->Clear();
  if (m_none->isChecked())
    return before != 0;
  const qint64 step = qint64(m_minutes->value()) * 60000;
  const qint64 durationMs = segmentDuration(m_segment) / 1000;
  for (qint64 at = step; at < durationMs; at += step)
    chapters->AddChapter(at);
  return true;
}

} // namespace gui
