/*
 * Converts Qt property values to and from the text or number kept in QSettings, and walks an
 * object's properties to save, load, list, read or set them by name. toStored and fromStored hold
 * the per-type rules, with name tables for the enumeration, colour and character-set types. The
 * save and load functions apply those rules to each property declared from the class `from` on,
 * and turn gadget properties into sub-groups handled recursively. The path functions reuse the
 * same conversions on dotted names, matching each segment without regard to case.
 */
#include "shell/Persistent.h"

#include "components/FontDesc.h"
#include "engine/ConversionOptions.h"

#include <QMetaProperty>
#include <QStringList>

#include <cstring>
#include <span>

namespace persistent {
namespace {

// One table entry: the integer held in the variant and the text written for it.
struct NamedValue {
  int value;
  const char *name;
};

// Enumerations stored by name; every value has a name, an unknown name is an error.
constexpr NamedValue videoStandardNames[] = {{0, "vs_automatic"}, {1, "vs_forcepal"}, {2, "vs_forcentsc"}};
constexpr NamedValue tvScreenNames[] = {{0, "tvs_automatic"}, {1, "tvs_forcefull"}, {2, "tvs_forcewide"}};
constexpr NamedValue resizeNames[] = {{0, "r_automatic"}, {1, "r_letterbox"}, {2, "r_panscan"}};
constexpr NamedValue audioFormatNames[] = {
    {0, "af_automatic"}, {1, "af_ac3"}, {2, "af_mpeg1"}, {3, "af_pcm"}};
constexpr NamedValue priorityNames[] = {{0, "tpIdle"},        {1, "tpLowest"}, {2, "tpLower"},
                                        {3, "tpNormal"},      {4, "tpHigher"}, {5, "tpHighest"},
                                        {6, "tpTimeCritical"}};
constexpr NamedValue pitchNames[] = {{0, "fpDefault"}, {1, "fpVariable"}, {2, "fpFixed"}};

// Integers of which some values have names; the others are stored as numbers.
constexpr NamedValue colorNames[] = {
    {0x000000, "clBlack"},  {0x000080, "clMaroon"},   {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"},   {0x800080, "clPurple"},   {0x808000, "clTeal"},  {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},      {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},   {0xFF00FF, "clFuchsia"},  {0xFFFF00, "clAqua"},  {0xFFFFFF, "clWhite"},
    {0x1FFFFFFF, "clNone"}, {0x20000000, "clDefault"}};
constexpr NamedValue charsetNames[] = {
    {0, "ANSI_CHARSET"},      {1, "DEFAULT_CHARSET"},    {2, "SYMBOL_CHARSET"},
    {77, "MAC_CHARSET"},      {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"},
    {130, "JOHAB_CHARSET"},   {134, "GB2312_CHARSET"},   {136, "CHINESEBIG5_CHARSET"},
    {161, "GREEK_CHARSET"},   {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},  {178, "ARABIC_CHARSET"},   {186, "BALTIC_CHARSET"},
    {204, "RUSSIAN_CHARSET"}, {222, "THAI_CHARSET"},     {238, "EASTEUROPE_CHARSET"},
    {255, "OEM_CHARSET"}};

// Strict tables accept only their names when reading; non-strict ones also accept a plain 32-bit
// number, and toStored writes a number for a value that has no name.
struct NameTable {
  std::span<const NamedValue> names;
  bool strict; // every value has a name
};

// Chooses the table by the exact meta type; a type not listed returns false and is handled by the
// type switch in toStored and fromStored instead.
bool nameTable(QMetaType t, NameTable &table) {
  if (t == QMetaType::fromType<e_video_standard>())
    table = {videoStandardNames, true};
  else if (t == QMetaType::fromType<e_tv_screen>())
    table = {tvScreenNames, true};
  else if (t == QMetaType::fromType<e_resize>())
    table = {resizeNames, true};
  else if (t == QMetaType::fromType<e_audio_format>())
    table = {audioFormatNames, true};
  else if (t == QMetaType::fromType<TThreadPriority>())
    table = {priorityNames, true};
  else if (t == QMetaType::fromType<TFontPitch>())
    table = {pitchNames, true};
  else if (t == QMetaType::fromType<TColor>())
    table = {colorNames, false};
  else if (t == QMetaType::fromType<TFontCharset>())
    table = {charsetNames, false};
  else
    return false;
  return true;
}

// The integer inside an enumeration variant (all of ours are 32-bit).
int enumValue(const QVariant &v) {
  // The raw bytes are copied only when the type is 4 bytes wide; any other size yields 0, and
  // every table has an entry for 0.
  int32_t i = 0;
  if (v.metaType().sizeOf() == sizeof i)
    std::memcpy(&i, v.constData(), sizeof i);
  return i;
}

QVariant enumVariant(QMetaType t, int value) {
  // Builds a variant of type t from a 32-bit integer, the inverse of enumValue for the same 4-byte
  // types.
  int32_t i = value;
  return QVariant(t, &i);
}

// The meta-object of a property whose type is a gadget (a font), else null.
const QMetaObject *gadgetOf(const QMetaProperty &p) {
  return (p.metaType().flags() & QMetaType::IsGadget) ? p.metaType().metaObject() : nullptr;
}

// Any variant that converts to text is parsed in decimal after trimming, so " 12 " passes and
// "0x10" fails.
bool parseInt64(const QVariant &stored, qint64 &out) {
  bool ok = false;
  out = stored.toString().trimmed().toLongLong(&ok);
  return ok;
}

} // namespace

QVariant toStored(const QVariant &value) {
  const QMetaType t = value.metaType();
  NameTable table;
  if (nameTable(t, table)) {
    // A value with no entry in the table is returned as the bare number, whatever the table's
    // strict flag.
    const int v = enumValue(value);
    for (const NamedValue &nv : table.names)
      if (nv.value == v)
        return QString::fromLatin1(nv.name);
    return v;
  }
  // Booleans become upper-case words, 64-bit integers decimal text, characters their UTF-16 code
  // and small integers numbers; every other type, QString included, goes through toString.
  switch (t.id()) {
  case QMetaType::Bool:
    return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return value.toString();
  case QMetaType::QChar:
    // For example 'A' is written as 65.
    return int(value.toChar().unicode());
  case QMetaType::UChar:
  case QMetaType::Int:
  case QMetaType::UInt:
    return value.toLongLong();
  default:
    return value.toString();
  }
}

// Names and Booleans match without regard to case; a number that fits in 32 bits is accepted only
// by non-strict tables, so "300" is a valid character set while "1" is not a valid video standard.
bool fromStored(const QVariant &stored, QMetaType type, QVariant &value, QString &error) {
  const QString text = stored.toString().trimmed();
  auto fail = [&](const char *what) {
    // The message quotes the stored value untrimmed, as it was read.
    error = QStringLiteral("\"%1\" is not a valid %2").arg(stored.toString(), QLatin1String(what));
    return false;
  };
  NameTable table;
  if (nameTable(type, table)) {
    for (const NamedValue &nv : table.names)
      if (text.compare(QLatin1String(nv.name), Qt::CaseInsensitive) == 0) {
        value = enumVariant(type, nv.value);
        return true;
      }
    qint64 n = 0;
    if (!table.strict && parseInt64(stored, n) && n >= INT32_MIN && n <= INT32_MAX) {
      value = enumVariant(type, int(n));
      return true;
    }
    return fail(type.name());
  }
  qint64 n = 0;
  switch (type.id()) {
  case QMetaType::Bool: {
    // For example "yes", "Y" and "true" all read as true.
    const QString u = text.toUpper();
    if (u == u"TRUE" || u == u"YES" || u == u"Y")
      value = true;
    else if (u == u"FALSE" || u == u"NO" || u == u"N")
      value = false;
    else
      return fail("Boolean");
    return true;
  }
  case QMetaType::LongLong:
    if (!parseInt64(stored, n))
      return fail("64-bit integer");
    value = n;
    return true;
  case QMetaType::Int:
    // The range is checked before the cast, so "3000000000" is refused instead of wrapping.
    if (!parseInt64(stored, n) || n < INT32_MIN || n > INT32_MAX)
      return fail("integer");
    value = int(n);
    return true;
  case QMetaType::UChar:
    if (!parseInt64(stored, n) || n < 0 || n > 255)
      return fail("byte");
    value = QVariant::fromValue(uchar(n));
    return true;
  case QMetaType::QChar:
    if (!parseInt64(stored, n) || n < 0 || n > 0xFFFF)
      return fail("character code");
    // 0 to 0xFFFF is one UTF-16 code unit, matching how toStored writes a QChar.
    value = QChar(char16_t(n));
    return true;
  case QMetaType::QString:
    // Kept untrimmed, so leading and trailing blanks in a stored string survive.
    value = stored.toString();
    return true;
  default:
    error = QStringLiteral("unsupported property type %1").arg(QLatin1String(type.name()));
    return false;
  }
}

namespace {

// Mirrors saveProperties for the fields of a gadget; each nested gadget opens its own group, so
// nesting in the settings follows nesting in the gadget.
void saveGadget(const QMetaObject &mo, const void *gadget, QSettings &s) {
  for (int i = 0; i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    const QVariant v = p.readOnGadget(gadget);
    if (const QMetaObject *sub = gadgetOf(p)) {
      s.beginGroup(QLatin1String(p.name()));
      saveGadget(*sub, v.constData(), s);
      s.endGroup();
    } else {
      s.setValue(QLatin1String(p.name()), toStored(v));
    }
  }
}

// Fills in place: gadget points into a QVariant owned by the caller, which writes that variant
// back through the property afterwards.
bool loadGadget(const QMetaObject &mo, void *gadget, QSettings &s, QString &error) {
  for (int i = 0; i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    const QString name = QLatin1String(p.name());
    if (const QMetaObject *sub = gadgetOf(p)) {
      // The nested gadget is copied out, filled and written back whole; with no keys in its group,
      // every field simply keeps its value.
      QVariant v = p.readOnGadget(gadget);
      s.beginGroup(name);
      const bool ok = loadGadget(*sub, v.data(), s, error);
      s.endGroup();
      if (!ok) {
        // Each level prefixes its field name as the error passes up, so a bad bold flag ends up as
        // "Menu_Font.Style.fsBold: ..." in loadProperties.
        error = name + QLatin1Char('.') + error;
        return false;
      }
      p.writeOnGadget(gadget, v);
    } else if (s.contains(name)) {
      QVariant v;
      if (!fromStored(s.value(name), p.metaType(), v, error)) {
        error = name + QStringLiteral(": ") + error;
        return false;
      }
      p.writeOnGadget(gadget, v);
    }
  }
  return true;
}

} // namespace

void saveProperties(const QObject &obj, const QMetaObject &from, QSettings &s) {
  const QMetaObject *mo = obj.metaObject();
  // Starting at from.propertyOffset() skips the properties of from's base classes, while those of
  // from and of any subclass are included.
  for (int i = from.propertyOffset(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    const QVariant v = p.read(&obj);
    if (const QMetaObject *sub = gadgetOf(p)) {
      s.beginGroup(QLatin1String(p.name()));
      saveGadget(*sub, v.constData(), s);
      s.endGroup();
    } else {
      s.setValue(QLatin1String(p.name()), toStored(v));
    }
  }
}

bool loadProperties(QObject &obj, const QMetaObject &from, QSettings &s, QString &error) {
  const QMetaObject *mo = obj.metaObject();
  for (int i = from.propertyOffset(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    const QString name = QLatin1String(p.name());
    if (const QMetaObject *sub = gadgetOf(p)) {
      // A font group: only when it exists, so that a missing group keeps the current font.
      if (!s.childGroups().contains(name))
        continue;
      // The current value is read first, so fields absent from the group keep their present
      // values.
      QVariant v = p.read(&obj);
      s.beginGroup(name);
      const bool ok = loadGadget(*sub, v.data(), s, error);
      s.endGroup();
      if (!ok) {
        error = name + QLatin1Char('.') + error;
        return false;
      }
      // Written through the setter, so any correction the setter applies takes effect.
      p.write(&obj, v);
    } else if (s.contains(name)) {
      QVariant v;
      if (!fromStored(s.value(name), p.metaType(), v, error)) {
        error = name + QStringLiteral(": ") + error;
        return false;
      }
      p.write(&obj, v);
    }
  }
  return true;
}

namespace {

// Collects dotted leaf names depth-first in declaration order; a gadget property itself never
// appears, only its fields.
void gadgetPaths(const QMetaObject &mo, const QString &prefix, QStringList &out) {
  for (int i = 0; i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    const QString name = prefix + QLatin1String(p.name());
    if (const QMetaObject *sub = gadgetOf(p))
      gadgetPaths(*sub, name + QLatin1Char('.'), out);
    else
      out.append(name);
  }
}

// The first match wins without regard to case, so "menu_font" finds "Menu_Font".
int findProperty(const QMetaObject &mo, int first, const QString &name) {
  for (int i = first; i < mo.propertyCount(); ++i)
    if (name.compare(QLatin1String(mo.property(i).name()), Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Reads (value null) or writes the value at `parts` inside a gadget held in v.
bool gadgetAccess(const QMetaObject &mo, QVariant &v, QStringList parts, QString *readText,
                  const QString *writeText, QString &error) {
  // Callers pass exactly one of readText and writeText. False with error left empty means the name
  // did not resolve: an unknown field, a path that ends at a gadget, or one that goes on past a
  // plain value. False with error set means the text did not convert.
  const int i = findProperty(mo, 0, parts.takeFirst());
  if (i < 0)
    return false;
  const QMetaProperty p = mo.property(i);
  const QMetaObject *sub = gadgetOf(p);
  if (sub) {
    if (parts.isEmpty())
      return false;
    // Recurses on a copy of the nested gadget and, for a write, copies it back into v so the
    // change reaches the outer value.
    QVariant inner = p.readOnGadget(v.constData());
    if (!gadgetAccess(*sub, inner, parts, readText, writeText, error))
      return false;
    if (writeText)
      p.writeOnGadget(v.data(), inner);
    return true;
  }
  if (!parts.isEmpty())
    return false;
  if (readText) {
    *readText = toStored(p.readOnGadget(v.constData())).toString();
    return true;
  }
  QVariant value;
  if (!fromStored(*writeText, p.metaType(), value, error))
    return false;
  p.writeOnGadget(v.data(), value);
  return true;
}

bool access(const QObject &obj, const QMetaObject &from, const QString &path, QString *readText,
            const QString *writeText, QString &error) {
  // Splitting always leaves at least one element, even for an empty path, so takeFirst has
  // something to take.
  QStringList parts = path.split(QLatin1Char('.'));
  const QMetaObject *mo = obj.metaObject();
  // The search starts at from.propertyOffset(), so base-class properties are unknown names, as in
  // propertyPaths.
  const int i = findProperty(*mo, from.propertyOffset(), parts.takeFirst());
  if (i < 0)
    return false;
  const QMetaProperty p = mo->property(i);
  QVariant v = p.read(&obj);
  if (const QMetaObject *sub = gadgetOf(p)) {
    if (parts.isEmpty() || !gadgetAccess(*sub, v, parts, readText, writeText, error))
      return false;
  } else if (!parts.isEmpty()) {
    return false;
  } else if (readText) {
    *readText = toStored(v).toString();
    return true;
  } else if (!fromStored(*writeText, p.metaType(), v, error)) {
    return false;
  }
  // For a gadget path the whole gadget, changed by gadgetAccess, goes back through the outer
  // property's setter; a gadget read also reaches here and writes nothing.
  if (writeText)
    p.write(const_cast<QObject *>(&obj), v);
  return true;
}

} // namespace

QStringList propertyPaths(const QObject &obj, const QMetaObject &from) {
  QStringList out;
  const QMetaObject *mo = obj.metaObject();
  for (int i = from.propertyOffset(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (const QMetaObject *sub = gadgetOf(p))
      gadgetPaths(*sub, QLatin1String(p.name()) + QLatin1Char('.'), out);
    else
      out.append(QLatin1String(p.name()));
  }
  return out;
}

bool valueText(const QObject &obj, const QMetaObject &from, const QString &path, QString &text) {
  QString error;
  // The error is dropped, since a read can fail only on a name that does not resolve.
  return access(obj, from, path, &text, nullptr, error);
}

bool setValueText(QObject &obj, const QMetaObject &from, const QString &path, const QString &text,
                  QString &error) {
  error.clear();
  if (access(obj, from, path, nullptr, &text, error))
    return true;
  // An empty error means the path did not resolve; otherwise the reason is prefixed with the path,
  // e.g. "Menu_Font.Size: \"x\" is not a valid integer" when Size is an integer.
  if (error.isEmpty())
    error = QStringLiteral("unknown setting \"%1\"").arg(path);
  else
    error = path + QStringLiteral(": ") + error;
  return false;
}

} // namespace persistent
