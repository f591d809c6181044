#pragma once

// What the dialog tests share: a language record that translates every component of a window
// (and its text stores) so that a test can tell a translated text from an English one, and
// the texts a window shows.

#include "components/LangPack.h"

#include <QString>
#include <QStringList>

class QWidget;
class TTextStorage;

namespace dialogtest {

// The marker every translated text of mockLanguage() starts with.
inline const QString kMark = QStringLiteral("\u00BB");

// A language (French, revision 4) whose entries translate every component of the windows and
// every line of the stores: "»" + a French-looking text.
TLanguageRecord mockLanguage(const QList<QWidget *> &windows, const QList<const TTextStorage *> &stores);

// Every text a user sees in the window: captions of buttons, labels, group boxes, tabs,
// the window title, combo box and list lines, tool tips. Widgets marked as set by the program
// are left out.
QStringList visibleTexts(QWidget *window);

} // namespace dialogtest
