/*
 * Reads, writes and lists language files. TLanguageRecord::LoadFromFile reads a file twice through
 * the private read: first with a Latin-1 decoder that only gathers the text bytes so a character
 * set can be chosen, then with a decoder for that character set. read walks the records strictly
 * in file order through RecordReader, and the revision in the first record decides which records
 * follow. TLangList scans the language folder into lines, picks one by id, loads its file and
 * calls the switch callbacks around the change. MakeTemplate and SaveToFile produce the revision-4
 * template of the English texts.
 */
#include "components/LangPack.h"

#include "base/TextEncoding.h"
#include "components/LanguageIds.h"
#include "components/RecordFile.h"
#include "components/RegistryKey.h"
#include "components/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Separator of the lines inside a text record; Lines splits on it and MakeTemplate joins item
// lists with it.
const QString kCrLf = QStringLiteral("\r\n");

// Turns the bytes of a text record into text.
using TextDecoder = std::function<QString(const QByteArray &)>;

// Sequential reading of one language file's records. Text records are decoded with the
// decoder and, when asked, their bytes gathered (to tell their character set).
class RecordReader {
public:
  // Holds references to the file and the decoder, so both must outlive the reader; texts may be
  // null, and then nothing is gathered.
  RecordReader(TStorefile &f, const TextDecoder &decode, QByteArray *texts)
      : m_f(f), m_decode(decode), m_texts(texts) {}
  // Every reader call consumes the next record in file order; the tag is only handed back where
  // the caller needs it.
  bool next(int32_t &tag, QByteArray &data) { return m_f.ReadRecord(tag, data); }
  // Each decoded record's bytes go to the gathered buffer followed by a newline, so separate
  // records never run together when the buffer is later checked as UTF-8 or scanned for a
  // character set.
  QString decode(const QByteArray &data) {
    if (m_texts)
      m_texts->append(data).append('\n');
    return m_decode(data);
  }
  bool text(QString &out) {
    int32_t tag;
    QByteArray data;
    if (!next(tag, data))
      return false;
    out = decode(data);
    return true;
  }
  // Fails both when no record is left and when DecodeInteger rejects the record's bytes.
  bool integer(int32_t &out) {
    int32_t tag;
    QByteArray data;
    return next(tag, data) && TStorefile::DecodeInteger(data, out);
  }
  // The record is kept as raw bytes and never decoded, so it is not gathered with the texts; its
  // tag is dropped.
  bool blob(QByteArray &out) {
    int32_t tag;
    return next(tag, out);
  }
  // The record's tag becomes the text's flags, which is how a text record carries ltf_Translated
  // and ltf_ShowHint.
  bool langText(TLangText &out) {
    QByteArray data;
    if (!next(out.flags, data))
      return false;
    out.text = decode(data);
    return true;
  }

private:
  TStorefile &m_f;
  const TextDecoder &m_decode;
  QByteArray *m_texts;
};

// The code page of the character-set record (a font character set of the language's
// script); 0 for the default character set and unknown values, where the text decides.
int codePageOfFontCharset(uint8_t charset) {
  // LoadFromFile uses a non-zero result only when CharsetSupported accepts the name
  // CharsetOfCodePage gives for it; otherwise the character set is detected from the texts.
  switch (charset) {
  case 0: // ANSI
    return 1252;
  case 77: // Macintosh
    return 10000;
  case 128: // Shift-JIS
    return 932;
  case 129: // Hangul
    return 949;
  case 134: // GB2312
    return 936;
  case 136: // Big5
    return 950;
  case 161: // Greek
    return 1253;
  case 162: // Turkish
    return 1254;
  case 163: // Vietnamese
    return 1258;
  case 177: // Hebrew
    return 1255;
  case 178: // Arabic
    return 1256;
  case 186: // Baltic
    return 1257;
  case 204: // Russian
    return 1251;
  case 222: // Thai
    return 874;
  case 238: // Eastern Europe
    return 1250;
  default:
    return 0;
  }
}

QString fromUcs4(const std::u32string &text) {
  return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// Stores the reason only when the caller passed an error string, and always returns false so a
// caller can return its result directly.
bool failWith(QString *error, const QString &why) {
  if (error)
    *error = why;
  return false;
}

// Counts the caption, hint and items that would be written: a text counts when it has flags or
// non-empty text, and extra is never counted. The count is added to lt_EntryBase for the path
// record's tag, e.g. caption and hint set gives 530.
int32_t textRecordCount(const TLangEntry &e) {
  int32_t n = 0;
  for (const TLangText *t : {&e.caption, &e.hint, &e.items})
    if (t->flags != 0 || !t->text.isEmpty())
      ++n;
  return n;
}

} // namespace

// An empty text gives one empty line, since QString::split keeps empty parts by default.
QStringList TLangText::Lines() const {
  return text.split(kCrLf);
}

bool TLanguageRecord::LoadFromFile(const QString &fileName, QString *error, bool headerOnly) {
  // A first reading gathers the bytes of every text and the character-set record: texts that
  // are all UTF-8 are read as UTF-8; otherwise in the record's code page, or, when the record
  // names none, in the character set detected in the texts.
  QByteArray texts;
  // The probe pass only needs the raw bytes, and Latin-1 maps every byte to one character without
  // failing.
  const TextDecoder latin1 = [](const QByteArray &d) { return QString::fromLatin1(d); };
  // The probe reads into a separate record, so this object is untouched by it; the header-only
  // read is tried only when the full read fails.
  TLanguageRecord probe;
  if (!probe.read(fileName, error, false, latin1, &texts) &&
      !probe.read(fileName, error, true, latin1, &texts))
    return false;
  std::u32string unused;
  std::string charset;
  QString encoding;
  // UTF-8 is chosen only when all gathered bytes pass DecodeUtf8; charset then stays empty, which
  // is how the decoder below knows to decode UTF-8.
  if (DecodeUtf8(std::string_view(texts.constData(), size_t(texts.size())), unused, true)) {
    encoding = QStringLiteral("UTF-8");
  } else if (int cp = codePageOfFontCharset(probe.Charset); cp && CharsetSupported(CharsetOfCodePage(cp))) {
    charset = CharsetOfCodePage(cp);
    encoding = QString::fromStdString(charset) + QStringLiteral(" (character-set record)");
  } else if (charset = DetectCharset(std::string_view(texts.constData(), size_t(texts.size())));
             CharsetSupported(charset)) {
    encoding = QString::fromStdString(charset) + QStringLiteral(" (detected)");
  } else {
    charset = CharsetOfCodePage(1252);
    encoding = QString::fromStdString(charset) + QStringLiteral(" (not detected; default code page)");
  }
  // The decoder captures charset by value, so it does not depend on this function's locals once
  // built.
  const TextDecoder decode = [charset](const QByteArray &d) {
    std::u32string text;
    const std::string_view bytes(d.constData(), size_t(d.size()));
    if (charset.empty())
      DecodeUtf8(bytes, text, false);
    else
      ConvertCharset(bytes, charset, text);
    return fromUcs4(text);
  };
  // The second read fills this object with the decoded texts; Encoding is set only after it
  // succeeds, because read resets the whole record first.
  if (!read(fileName, error, headerOnly, decode, nullptr))
    return false;
  Encoding = encoding;
  return true;
}

bool TLanguageRecord::read(const QString &fileName, QString *error, bool headerOnly,
                           const std::function<QString(const QByteArray &)> &decode, QByteArray *texts) {
  // A file that will not open, such as a missing one or one with another signature, fails with the
  // store file's own error string.
  TStorefile f(kLanguageFileSignature);
  if (!f.Open(fileName, true))
    return failWith(error, f.ErrorString());
  RecordReader r(f, decode, texts);
  // Every record missing from the fixed layout fails with this same reason.
  const QString shortFile = QStringLiteral("too few records");
  *this = TLanguageRecord();

  // Record 1: the id; 2 bytes in revision 0, else the revision in the high 16 bits.
  int32_t tag;
  QByteArray data;
  // The id record needs at least 2 bytes; with fewer, or with no record at all, the file is
  // rejected.
  if (!r.next(tag, data) || data.size() < 2)
    return failWith(error, shortFile);
  // Example: the bytes 09 04 give revision 0 and id 0x0409; a 4-byte value 0x00040409 gives
  // revision 4 and id 0x0409.
  if (data.size() < 4) {
    Revision = 0;
    LanguageId = uint16_t(uint8_t(data[0]) | uint8_t(data[1]) << 8);
  } else {
    int32_t id = 0;
    TStorefile::DecodeInteger(data, id);
    Revision = int(uint32_t(id) >> 16);
    LanguageId = uint16_t(id & 0xFFFF);
  }
  // Revisions above kMaxRevision are refused before anything else is read, since their record
  // layout is unknown here.
  if (Revision > kMaxRevision)
    return failWith(error, QStringLiteral("Format not supported in this revision"));
  // These five records exist in every revision: three names, the comments and the flag picture.
  if (!r.text(Name1) || !r.text(Name2) || !r.text(Name3) || !r.text(Comments) || !r.blob(Flag))
    return failWith(error, shortFile);
  // The version record exists from revision 1 on; revision 0 files keep Version at 0.
  if (Revision >= 1) {
    int32_t v = 0;
    if (!r.integer(v))
      return failWith(error, shortFile);
    Version = uint32_t(v);
  }
  // The scan stops here, so a header-only record never reads the character set or entries and
  // Charset keeps its default.
  if (headerOnly)
    return true;
  if (Revision >= 1) {
    // Revision 2 and later carry the three kept, uninterpreted records before the input method.
    if (Revision >= 2 && (!r.integer(Extra1) || !r.text(Extra2) || !r.text(Extra3)))
      return failWith(error, shortFile);
    // Only the low byte of the read value is kept in Charset.
    int32_t charset = 1;
    if (!r.text(InputMethod) || !r.text(FontName) || !r.integer(charset))
      return failWith(error, shortFile);
    Charset = uint8_t(charset & 0xFF);
    // The minimum font size record exists from revision 4; older files keep the default 9.
    if (Revision >= 4 && !r.integer(MinFontSize))
      return failWith(error, shortFile);
  }

  // Entries until the end; an entry cut short by the end or by a damaged record is dropped.
  while (!f.AtEnd()) {
    TLangEntry e;
    QByteArray path;
    // The path record's tag is kept: in revision 0 it selects which texts follow, while later
    // revisions always read the same fixed sequence.
    if (!r.next(e.pathTag, path))
      break;
    // Paths are decoded like texts, so their bytes are gathered in the probe as well.
    e.path = r.decode(path);
    bool ok = true;
    if (Revision >= 1) {
      // Revision 3 and later put an alignment record before the three text records.
      if (Revision >= 3)
        ok = r.integer(e.alignment);
      ok = ok && r.langText(e.caption) && r.langText(e.hint) && r.langText(e.items);
    } else {
      // Revision 0: the path record's tag says which texts follow; every text counts as
      // translated.
      switch (e.pathTag) {
      case 6:
      case 7:
      case 8:
      case 9:
      case 10:
        ok = r.langText(e.caption) && r.langText(e.hint);
        break;
      case 11:
        ok = r.langText(e.caption) && r.langText(e.hint) && r.langText(e.items);
        break;
      case 12:
        e.parentItems = true;
        ok = r.langText(e.items);
        break;
      case 13:
        ok = r.langText(e.caption) && r.langText(e.extra);
        break;
      default:
        ok = false; // not an entry of this revision: the rest cannot be followed
        break;
      }
      // The stored tags of revision 0 texts are overwritten so that Translated() holds for every
      // text.
      for (TLangText *t : {&e.caption, &e.hint, &e.items, &e.extra})
        t->flags = ltf_Translated;
    }
    // A failed entry ends the loop and is not appended; the entries already read are kept and the
    // load still succeeds.
    if (!ok)
      break;
    Entries.append(e);
  }
  return true;
}

bool TLanguageRecord::SaveToFile(const QString &fileName, QString *error) const {
  TStorefile f(kLanguageFileSignature);
  if (!f.Create(fileName))
    return failWith(error, f.ErrorString());
  // The id packs kMaxRevision into the high 16 bits, so a saved file is read back as revision 4
  // whatever Revision holds; read takes these records by position, not by tag, in exactly this
  // order.
  bool ok = f.WriteInteger(lt_Id, int32_t(uint32_t(kMaxRevision) << 16 | LanguageId)) &&
            f.WriteString(lt_Name1, Name1) && f.WriteString(lt_Name2, Name2) &&
            f.WriteString(lt_Name3, Name3) && f.WriteString(lt_Comments, Comments) &&
            f.WriteRecord(lt_Flag, Flag) && f.WriteInteger(lt_Version, int32_t(Version)) &&
            f.WriteInteger(lt_Extra1, Extra1) && f.WriteString(lt_Extra2, Extra2) &&
            f.WriteString(lt_Extra3, Extra3) && f.WriteString(lt_InputMethod, InputMethod) &&
            f.WriteString(lt_FontName, FontName) && f.WriteInteger(lt_Charset, Charset) &&
            f.WriteInteger(lt_Extra1, MinFontSize);
  // Writing stops at the first failure; each entry writes path, alignment, caption, hint and
  // items, all five even when empty.
  for (const TLangEntry &e : Entries) {
    if (!ok)
      break;
    // The path record's tag is lt_EntryBase plus the count of texts with flags or text, and each
    // text record is tagged with its own flags.
    ok = f.WriteString(lt_EntryBase + textRecordCount(e), e.path) &&
         f.WriteInteger(lt_Alignment, e.alignment) && f.WriteString(e.caption.flags, e.caption.text) &&
         f.WriteString(e.hint.flags, e.hint.text) && f.WriteString(e.items.flags, e.items.text);
  }
  // The error string is taken before Close; when Close or a write fails and no message is there,
  // "write error" is reported.
  const QString why = f.ErrorString();
  if (!f.Close() || !ok)
    return failWith(error, why.isEmpty() ? QStringLiteral("write error") : why);
  return true;
}

// Linear search; with duplicate paths the first entry wins.
const TLangEntry *TLanguageRecord::Find(const QString &path) const {
  for (const TLangEntry &e : Entries)
    if (e.path.compare(path, Qt::CaseInsensitive) == 0)
      return &e;
  return nullptr;
}

QString TLanguageRecord::VersionText() const {
  return PackedVersionText(Version);
}

QString TLanguageRecord::ListText() const {
  if (Revision >= 1)
    return Name1 + QStringLiteral(" [") + VersionText() + QStringLiteral("] - ") + Name3;
  return Name1 + QStringLiteral(" - ") + Name3;
}

// Copies the header, packing the version text with PackVersionText; Extra1-3 keep their defaults
// and Revision stays kMaxRevision.
TLanguageRecord MakeTemplate(const TTemplateHeader &h, const QList<TTemplateComponent> &components) {
  TLanguageRecord rec;
  rec.LanguageId = h.languageId;
  rec.Name1 = h.name1;
  rec.Name2 = h.name2;
  rec.Name3 = h.name3;
  rec.Comments = h.comments;
  rec.Flag = h.flag;
  rec.Version = PackVersionText(h.programVersion);
  rec.InputMethod = h.inputMethod;
  rec.FontName = h.fontName;
  rec.Charset = h.charset;
  rec.MinFontSize = h.minFontSize;
  for (const TTemplateComponent &c : components) {
    TLangEntry e;
    e.path = c.path;
    // Blank or whitespace-only captions and hints stay empty records with flags 0, as missing ones
    // do.
    if (c.caption && !c.caption->trimmed().isEmpty())
      e.caption = {1, *c.caption};
    if (c.hint && !c.hint->trimmed().isEmpty())
      e.hint = {c.showHint ? 2 + 16 * int32_t(*c.showHint) : 18, *c.hint};
    // Items are kept even when the list is empty, unlike caption and hint, because flags 3 alone
    // makes the text count.
    if (c.items)
      e.items = {3, c.items->join(kCrLf)};
    const int32_t n = textRecordCount(e);
    // Components with nothing to translate are left out of the template.
    if (n == 0)
      continue;
    e.pathTag = lt_EntryBase + n;
    rec.Entries.append(e);
  }
  return rec;
}

TLangList::TLangList(const QString &name, QObject *parent) : QObject(parent) {
  setObjectName(name);
}

// The list is rebuilt: the first spelling of each case-insensitive duplicate is kept, then all are
// sorted case-insensitively.
void TLangList::setExcludedComps(const QStringList &v) {
  m_excluded.clear();
  for (const QString &s : v)
    if (!m_excluded.contains(s, Qt::CaseInsensitive))
      m_excluded.append(s);
  std::sort(m_excluded.begin(), m_excluded.end(),
            [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

// Either the component's own name or its full path may be listed.
bool TLangList::IsExcluded(const QString &componentName, const QString &path) const {
  return m_excluded.contains(componentName, Qt::CaseInsensitive) ||
         m_excluded.contains(path, Qt::CaseInsensitive);
}

// An empty program folder skips both program-folder checks and falls through to the current
// folder.
QString TLangList::LanguageFolder() const {
  const QString exe = m_exeFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_exeFolder;
  const QDir exeDir(exe);
  if (!exe.isEmpty() && QFileInfo(exeDir.filePath(m_subDir)).isDir())
    return exeDir.filePath(m_subDir);
  const QString system = exeDir.filePath(QStringLiteral("system/") + m_subDir);
  if (!exe.isEmpty() && QFileInfo(system).isDir())
    return system;
  return QDir::current().filePath(m_subDir);
}

QString TLangList::LanguageFileName(uint32_t fileId) const {
  return QDir(LanguageFolder()).filePath(languageFileLeafName(fileId));
}

QString TLangList::languageFileLeafName(uint32_t fileId) const {
  // Example: prefix "L" and id 0x00010419 give "L00010419.SPK"; only the hex digits are
  // upper-cased and padded to 8.
  return m_prefix + QStringLiteral("%1").arg(fileId, 8, 16, QLatin1Char('0')).toUpper() +
         QStringLiteral(".SPK");
}

QString TLangList::TemplateFileName() const {
  return QDir(LanguageFolder()).filePath(m_prefix + QStringLiteral("ORIGINAL.SPK"));
}

void TLangList::Scan() {
  m_lines.clear();
  // The folder is listed once: looking each candidate name up on the disc would cost a file
  // system call per known language (and more to find the folder) every time the list is read.
  const QDir folder(LanguageFolder());
  const QStringList listed = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  const QSet<QString> present(listed.begin(), listed.end());
  // For each table identifier, n counts up from 0 and stops at the first leaf name not listed, so
  // a gap hides higher-numbered files of that language.
  for (const TLanguageName &lang : TLanguageIds::Table()) {
    if (present.isEmpty()) // no language files: the program speaks English
      break;
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
      const uint32_t id = n << 16 | lang.id;
      const QString name = languageFileLeafName(id);
      // Names are compared exactly against the folder listing.
      if (!present.contains(name))
        break;
      const QString file = folder.filePath(name);
      TLanguageRecord rec;
      // Only the header is read; a file that fails to load gives no line, but the next n is still
      // tried.
      if (rec.LoadFromFile(file, nullptr, true))
        m_lines.append({rec.ListText(), id, file});
    }
  }
  // Nothing counts as loaded after a scan, so the next setLanguageIndex reports old id 0 to
  // BeforeLanguageSwitch.
  m_index = 0;
  m_loadedIndex = -1;
}

void TLangList::SelectById(uint32_t id) {
  // Selects the first matching line and reports whether one matched; the three passes go from the
  // exact id to broader matches.
  auto select = [&](auto match) {
    for (qsizetype i = 0; i < m_lines.size(); ++i)
      if (match(m_lines[i].id)) {
        setLanguageIndex(int(i));
        return true;
      }
    return false;
  };
  if (select([&](uint32_t l) { return l == id; }))
    return;
  if (select([&](uint32_t l) { return (l & 0xFFFF) == (id & 0xFFFF); }))
    return;
  select([&](uint32_t l) { return TLanguageIds::PrimaryLanguage(l) == TLanguageIds::PrimaryLanguage(id); });
}

// Out-of-range indexes, including any index on an empty list, are ignored.
void TLangList::setLanguageIndex(int i) {
  if (i < 0 || i >= m_lines.size())
    return;
  // The old id is that of the line last loaded, or 0 when none is.
  const uint32_t oldId = m_loadedIndex >= 0 && m_loadedIndex < m_lines.size() ? m_lines[m_loadedIndex].id : 0;
  const uint32_t newId = m_lines[i].id;
  bool allow = true;
  if (BeforeLanguageSwitch)
    BeforeLanguageSwitch(this, oldId, newId, allow);
  // A veto leaves the index, the registry value and the loaded file unchanged.
  if (!allow)
    return;
  // The index and the registry value change before loading, so a file that then fails to load
  // leaves LanguageIndex on it while Current keeps the previous language and AfterLanguageSwitch
  // is not called.
  m_index = i;
  if (m_autoload)
    OpenRegistryKey(m_regKey)->setValue(objectName(), qint64(newId));
  TLanguageRecord rec;
  if (!rec.LoadFromFile(m_lines[i].fileName))
    return;
  m_current = std::move(rec);
  m_loadedIndex = i;
  if (AfterLanguageSwitch)
    AfterLanguageSwitch(this);
}

void TLangList::Activate() {
  Scan();
  if (!m_autoload)
    return;
  const auto key = OpenRegistryKey(m_regKey);
  bool ok = false;
  // A missing or non-numeric value, or one outside 0..UINT32_MAX, falls back to the user's default
  // language.
  const qint64 remembered = key->value(objectName()).toLongLong(&ok);
  if (ok && remembered >= 0 && remembered <= UINT32_MAX)
    SelectById(uint32_t(remembered));
  else
    SelectById(m_userDefault ? *m_userDefault : TLanguageIds::UserDefaultLanguageId());
}

QByteArray TLangList::Flag(uint32_t id) const {
  TLanguageRecord rec;
  // Only the n = 0 file of the low 16 bits is read, header only; a failure gives an empty picture.
  if (!rec.LoadFromFile(LanguageFileName(id & 0xFFFF), nullptr, true))
    return QByteArray();
  return rec.Flag;
}

// Matches any argument starting with "-co" or "/co" in any case, such as "-Co".
bool TLangList::WantsTemplate(const QStringList &arguments) {
  for (const QString &a : arguments)
    if (a.startsWith(QLatin1String("-co"), Qt::CaseInsensitive) ||
        a.startsWith(QLatin1String("/co"), Qt::CaseInsensitive))
      return true;
  return false;
}

bool TLangList::WriteTemplate(const TTemplateHeader &header, const QList<TTemplateComponent> &components,
                              QString *error) const {
  // The folder is created first, since LanguageFolder may name one that does not exist yet.
  QDir().mkpath(LanguageFolder());
  return MakeTemplate(header, components).SaveToFile(TemplateFileName(), error);
}
