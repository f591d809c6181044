#pragma once

#include <QMetaObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// Persistence of Qt properties by name: the settings store and the project file keep exactly
// the declared properties of an object, each under its own name, in a text form per type:
// Booleans "TRUE"/"FALSE" (read also "YES"/"Y"/"NO"/"N", any case), enumerations by value
// name ("vs_automatic", "tpNormal"), colours and character sets by name when they have one
// ("clWhite", "DEFAULT_CHARSET") else as numbers, characters and other integers as numbers,
// 64-bit integers as decimal text, strings as they are (UTF-8 in files). A property whose type
// is a gadget (a font) is a sub-group named after the property holding the gadget's own
// properties by the same rules.

namespace persistent {

// The value to write for a property value (a QString or a number).
QVariant toStored(const QVariant &value);

// Converts a stored value back to the property type. False, with the reason in error, when the
// stored value cannot be converted.
bool fromStored(const QVariant &stored, QMetaType type, QVariant &value, QString &error);

// Writes the properties of obj declared from its class `from` on (the base class's properties
// are left out) into the current group of s.
void saveProperties(const QObject &obj, const QMetaObject &from, QSettings &s);

// Reads them back; a value that is missing leaves its property unchanged. Stops at the first
// value that cannot be converted and returns false with the property named in error.
bool loadProperties(QObject &obj, const QMetaObject &from, QSettings &s, QString &error);

// Access by name for the command line and the options: the names of every stored value, a
// font's values as "Menu_Font.Size" and "Menu_Font.Style.fsBold", in declaration order.
QStringList propertyPaths(const QObject &obj, const QMetaObject &from);
// The stored text of one value; false for an unknown name.
bool valueText(const QObject &obj, const QMetaObject &from, const QString &path, QString &text);
// Sets one value from its stored text, through the property's setter (which corrects ranges).
// False, with the reason in error, for an unknown name or a text that does not convert.
bool setValueText(QObject &obj, const QMetaObject &from, const QString &path, const QString &text,
                  QString &error);

} // namespace persistent
