#pragma once

// The language menu: English and every language file found, the current one checked;
// choosing one switches every window's texts at once, without a restart.

#include <QMenu>

namespace gui {

class LanguageSwitch;

class LanguageMenu : public QMenu {
  Q_OBJECT
public:
  explicit LanguageMenu(LanguageSwitch &languages, QWidget *parent = nullptr);

  // Lists the languages again (after a scan of the language folder).
  void refill();

private:
  LanguageSwitch &m_languages;
};

} // namespace gui
