#pragma once

// The about box: the program's name, icon and version, what it does, its licence and the
// libraries it is built on.

#include <QDialog>

namespace gui {

class LanguageSwitch;

class AboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit AboutDialog(LanguageSwitch *languages, QWidget *parent = nullptr);

private:
  void retranslate();

  LanguageSwitch *m_languages;
};

} // namespace gui
