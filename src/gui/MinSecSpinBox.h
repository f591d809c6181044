#pragma once

#include <QSpinBox>

namespace gui {

// A duration in seconds, shown and typed as minutes and seconds ("5:00"), in steps of 15 s.
class MinSecSpinBox : public QSpinBox {
  Q_OBJECT
public:
  explicit MinSecSpinBox(int minimumSeconds, QWidget *parent = nullptr);

protected:
  QString textFromValue(int seconds) const override;
  int valueFromText(const QString &text) const override;
  QValidator::State validate(QString &text, int &pos) const override;
};

} // namespace gui
