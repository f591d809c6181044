/*
 * Builds a fake language record that marks and alters every translatable text of the given windows
 * and text stores, and collects the texts a window shows. mockLanguage walks each window's
 * template components and each store's source lines through frenchLike, and visibleTexts reads
 * back what the widgets display, so a test can switch language and find any text left in English.
 */
#include "DialogSupport.h"

#include "components/TextStorage.h"
#include "gui/LanguageSwitch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

namespace dialogtest {

namespace {

// "»" and the text with a few letters changed, of about the same length (so the screenshot
// shows whether a longer text still fits).
QString frenchLike(const QString &english) {
  // Blank text is returned unchanged and gets no marker, so an empty caption stays empty.
  if (english.trimmed().isEmpty())
    return english;
  QString t = english;
  // The replacements are case-sensitive and run in order: "the list of works" becomes "le list of
  // works", then "le list de works", "le list de ouorks", "le list de ouorqs", and is returned as
  // "»le list de ouorqsé".
  t.replace(QStringLiteral("the"), QStringLiteral("le"));
  t.replace(QStringLiteral(" of "), QStringLiteral(" de "));
  t.replace(u'w', QStringLiteral("ou"));
  t.replace(u'k', u'q');
  return kMark + t + QStringLiteral("é");
}

TLangText translated(const QString &text) {
  return {ltf_Translated | 1, frenchLike(text)};
}

} // namespace

TLanguageRecord mockLanguage(const QList<QWidget *> &windows, const QList<const TTextStorage *> &stores) {
  TLanguageRecord rec;
  rec.LanguageId = 0x040C;
  rec.Name1 = rec.Name2 = rec.Name3 = QStringLiteral("Français");
  for (QWidget *w : windows)
    for (const TTemplateComponent &c : gui::LanguageSwitch::TemplateComponents(w)) {
      TLangEntry e;
      e.path = c.path;
      if (c.caption)
        e.caption = translated(*c.caption);
      if (c.hint)
        e.hint = translated(*c.hint);
      // All item lines go into one entry, each altered and joined by "\r\n".
      if (c.items) {
        QStringList lines;
        for (const QString &l : *c.items)
          lines << frenchLike(l);
        e.items = {ltf_Translated | 3, lines.join(QStringLiteral("\r\n"))};
      }
      rec.Entries.append(e);
    }
  for (const TTextStorage *s : stores) {
    TLangEntry e;
    e.path = s->Path();
    QStringList lines;
    for (const QString &l : s->Source())
      lines << (l.contains(u'%') ? kMark + l : frenchLike(l)); // keep the place holders
    e.items = {ltf_Translated | 3, lines.join(QStringLiteral("\r\n"))};
    rec.Entries.append(e);
  }
  return rec;
}

QStringList visibleTexts(QWidget *window) {
  QStringList texts;
  auto add = [&texts](const QString &t) {
    if (!t.trimmed().isEmpty())
      texts << t;
  };
  add(window->windowTitle());
  for (QWidget *w : window->findChildren<QWidget *>()) {
    // Widgets the program flags as showing its own text, and Qt's internal children named "qt_…",
    // are skipped.
    if (w->property("vidorraCodeText").toBool() || w->objectName().startsWith(QLatin1String("qt_")))
      continue;
    // A widget adds text through at most one of the button, label, group box or combo branches;
    // tab captions and the tool tip are added on top of that.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      add(b->text());
    else if (auto *l = qobject_cast<QLabel *>(w))
      add(l->text());
    else if (auto *g = qobject_cast<QGroupBox *>(w))
      add(g->title());
    else if (auto *c = qobject_cast<QComboBox *>(w); c && !c->property("vidorraCodeItems").toBool())
      for (int i = 0; i < c->count(); ++i)
        add(c->itemText(i));
    if (auto *tabs = qobject_cast<QTabWidget *>(w))
      for (int i = 0; i < tabs->count(); ++i)
        add(tabs->tabText(i));
    add(w->toolTip());
  }
  return texts;
}

} // namespace dialogtest
