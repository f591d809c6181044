#pragma once

// The English wording of every text the main window and its panels show, in the order of the
// window's text store (a language file translates them line by line).

#include <QStringList>

namespace gui {

QStringList windowTexts();

} // namespace gui
