#pragma once

// The languages a stream or a subtitle can be given: two-letter codes with their names.

#include <QList>
#include <QPair>
#include <QString>

namespace gui {

// (code, name) pairs sorted by name.
QList<QPair<QString, QString>> streamLanguageList();

} // namespace gui
