/*
 * Shows one audio stream's delay in a spin box and hands the chosen value back through delayMs(),
 * which reads the spin box whichever button closed the dialog.
 */
#include "gui/AudioDelayDialog.h"

#include "gui/AppSession.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace gui {

AudioDelayDialog::AudioDelayDialog(AppSession &session, const QString &streamText, qint64 delayMs,
                                   QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("AudioDelayDialog"));
  setWindowTitle(session.ts("Audio delay"));
  m_spin = new QSpinBox(this);
  m_spin->setObjectName(QStringLiteral("Delay"));
  // One minute either way; setValue clamps a delay outside this range to the nearest end, so
  // delayMs() then returns the clamped value.
  m_spin->setRange(-60000, 60000);
  m_spin->setSingleStep(10);
  m_spin->setSuffix(QStringLiteral(" ms"));
  m_spin->setValue(int(delayMs));
  auto *form = new QFormLayout;
  form->addRow(new QLabel(streamText, this));
  form->addRow(session.ts("Delay:"), m_spin);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The range keeps the int within ±60000, so widening it to qint64 loses nothing.
qint64 AudioDelayDialog::delayMs() const {
  return m_spin->value();
}

} // namespace gui
