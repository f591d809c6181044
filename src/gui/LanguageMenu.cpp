#include "gui/LanguageMenu.h"

#include "gui/LanguageSwitch.h"

#include <QActionGroup>
#include <QApplication>

namespace gui {

LanguageMenu::LanguageMenu(LanguageSwitch &languages, QWidget *parent)
    : QMenu(QStringLiteral("Language"), parent), m_languages(languages) {
  setObjectName(QStringLiteral("MnLanguage"));
  // Queued: the menu is rebuilt after the action that switched has finished.
  connect(&m_languages, &LanguageSwitch::languageChanged, this, &LanguageMenu::refill, Qt::QueuedConnection);
  refill();
}

void LanguageMenu::refill() {
  clear();
  auto *group = new QActionGroup(this);
  auto add = [&](const QString &text, int index) {
    QAction *a = addAction(text);
    // The names of the languages are shown as their files give them.
    LanguageSwitch::MarkCodeText(a);
    a->setCheckable(true);
    a->setChecked(m_languages.CurrentIndex() == index);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, index] {
      if (m_languages.CurrentIndex() == index)
        return;
      QApplication::setOverrideCursor(Qt::WaitCursor);
      m_languages.SelectLanguage(index);
      QApplication::restoreOverrideCursor();
    });
  };
  add(QStringLiteral("English"), -1);
  const auto &lines = m_languages.List().Languages();
  for (qsizetype i = 0; i < lines.size(); ++i)
    add(lines[i].text, int(i));
}

} // namespace gui
