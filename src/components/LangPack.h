#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

// Language files: every text of the windows and every run-time message is written in English
// and replaced at run time from the language file of the chosen language. A language file is a
// record file (TStorefile) named language folder + prefix + 8 hex digits + ".SPK" with the
// signature "QIV LANGUAGE FILE".

inline constexpr char kLanguageFileSignature[] = "QIV LANGUAGE FILE";

// Tags of the header records.
enum TLangTag : int32_t {
  lt_Id = 0,
  lt_Name1 = 1,
  lt_Name2 = 2,
  lt_Name3 = 3,
  lt_Comments = 4,
  lt_Flag = 5,
  lt_Version = 512,
  lt_InputMethod = 513,
  lt_FontName = 514,
  lt_Charset = 515,
  lt_Extra1 = 516, // revision >= 2: an integer; revision 4 also: the minimum font size
  lt_Extra2 = 517,
  lt_Extra3 = 518,
  lt_EntryBase = 528, // path record: 528 + number of translatable properties
  lt_Alignment = 768,
};

// Flags of the text records (the record's tag).
enum TLangTextFlag : int32_t {
  ltf_Translated = 0x20, // only translated texts are applied
  ltf_ShowHint = 0x10,   // in the hint record: the value for ShowHint
};

struct TLangText {
  int32_t flags = 0;
  QString text;
  bool Translated() const { return flags & ltf_Translated; }
  // The lines of an items text (CR LF separated).
  QStringList Lines() const;
};

// The translation of one component, found by its dotted path ("Frm_CheckMedia.TsBurn").
struct TLangEntry {
  QString path;
  int32_t pathTag = lt_EntryBase;
  int32_t alignment = 0; // revision >= 3: 0 none, 1, 2
  TLangText caption;     // Caption, or Text when there is no Caption
  TLangText hint;
  TLangText items; // Items, Lines or Strings
  // Revision 0 only: tag 12 translates the items of the component's parent, tag 13 carries a
  // menu item's caption and one further text.
  bool parentItems = false;
  TLangText extra;
};

// The content of one language file.
class TLanguageRecord {
public:
  static constexpr int kMaxRevision = 4;

  uint16_t LanguageId = 0; // Windows language identifier
  int Revision = kMaxRevision;
  QString Name1, Name2, Name3;
  QString Comments;     // lines separated by CR LF
  QByteArray Flag;      // a bitmap file image
  uint32_t Version = 0; // packed program version (a<<24 | b<<16 | c<<10 | d)
  int32_t Extra1 = 0;   // records 516, 517, 518 of revision >= 2: kept, not interpreted
  QString Extra2, Extra3;
  QString InputMethod;
  QString FontName;
  uint8_t Charset = 1;
  int32_t MinFontSize = 9;
  QList<TLangEntry> Entries;

  // Reads a language file of any revision. With headerOnly only records 1-4 and, for revision
  // >= 1, the version record are read (the scan). False, with the reason in error, for a missing
  // file, a wrong signature, fewer than 6 records or an unknown revision ("Format not supported
  // in this revision"); a malformed record after the header ends the entries read so far.
  // Texts that are not all UTF-8 are read in the code page of the character-set record, or,
  // when the record names none (the default character set), in the character set detected
  // in them.
  bool LoadFromFile(const QString &fileName, QString *error = nullptr, bool headerOnly = false);
  // The character set the texts were read in, and how it was chosen ("UTF-8", "CP1251
  // (character-set record)", "WINDOWS-1251 (detected)").
  QString Encoding;
  // Writes the file in the current revision (4). False when it cannot be written.
  bool SaveToFile(const QString &fileName, QString *error = nullptr) const;

  // The entry of a component path (case-insensitive), or null.
  const TLangEntry *Find(const QString &path) const;
  // The version as four numbers joined by dots.
  QString VersionText() const;
  // The line shown in the language list: name 1 + " - " + name 3, with " [version]" after
  // name 1 from revision 1 on.
  QString ListText() const;

private:
  bool read(const QString &fileName, QString *error, bool headerOnly,
            const std::function<QString(const QByteArray &)> &decode, QByteArray *texts);
};

// One component's texts as the template writer sees them (std::nullopt: the property is missing).
struct TTemplateComponent {
  QString path;
  std::optional<QString> caption; // Caption, or Text
  std::optional<QString> hint;
  std::optional<bool> showHint; // nullopt: the component has no ShowHint property
  std::optional<QStringList> items;
};

// The header of a template: the English texts the program writes for translators.
struct TTemplateHeader {
  uint16_t languageId = 0x0409;
  QString name1 = QStringLiteral("English"), name2 = QStringLiteral("English"),
          name3 = QStringLiteral("English");
  QString comments;
  QByteArray flag;
  QString programVersion; // "2.1.0.0"
  QString inputMethod;
  QString fontName;
  uint8_t charset = 1;
  int32_t minFontSize = 9;
};

// Builds the template record: one entry per component with at least one non-blank caption or
// text, non-blank hint, or list of items; flags 1 (caption), 2 + 16 x ShowHint or 18 without
// ShowHint (hint), 3 (items); a missing property is an empty record with flags 0.
TLanguageRecord MakeTemplate(const TTemplateHeader &header, const QList<TTemplateComponent> &components);

// A language found by the scan.
struct TLanguageLine {
  QString text;    // as shown in the list
  uint32_t id = 0; // n x 65536 + language identifier
  QString fileName;
};

// Finds the language files, remembers the user's choice, loads a file when the language
// changes and tells the application.
class TLangList : public QObject {
  Q_OBJECT
  Q_PROPERTY(int LanguageIndex READ LanguageIndex WRITE setLanguageIndex)
  Q_PROPERTY(QString FilePrefix READ FilePrefix WRITE setFilePrefix)
  Q_PROPERTY(QString SubDir READ SubDir WRITE setSubDir)
  Q_PROPERTY(QString RegKey READ RegKey WRITE setRegKey)
  Q_PROPERTY(bool Autoload READ Autoload WRITE setAutoload)
  Q_PROPERTY(bool CplCompatibility READ CplCompatibility WRITE setCplCompatibility)
  Q_PROPERTY(QStringList ExcludedComps READ ExcludedComps WRITE setExcludedComps)

public:
  // The registry value of the remembered choice is named after the object (the main window's
  // list is "Lng_LangId").
  explicit TLangList(const QString &name = QStringLiteral("Lng_LangId"), QObject *parent = nullptr);

  // (Sender, OldId, NewId, var Allow)
  std::function<void(TLangList *, uint32_t oldId, uint32_t newId, bool &allow)> BeforeLanguageSwitch;
  std::function<void(TLangList *)> AfterLanguageSwitch;

  int LanguageIndex() const { return m_index; }
  // Switches to language i of the list (when valid and allowed): remembers it when Autoload,
  // loads its file and, when it loaded, calls AfterLanguageSwitch.
  void setLanguageIndex(int i);
  QString FilePrefix() const { return m_prefix; }
  void setFilePrefix(const QString &v) { m_prefix = v; }
  QString SubDir() const { return m_subDir; }
  void setSubDir(const QString &v) { m_subDir = v; }
  QString RegKey() const { return m_regKey; }
  void setRegKey(const QString &v) { m_regKey = v; }
  bool Autoload() const { return m_autoload; }
  void setAutoload(bool v) { m_autoload = v; }
  bool CplCompatibility() const { return m_cpl; }
  void setCplCompatibility(bool v) { m_cpl = v; }
  QStringList ExcludedComps() const { return m_excluded; }
  // Kept sorted, duplicates ignored (compared case-insensitively).
  void setExcludedComps(const QStringList &v);
  bool IsExcluded(const QString &componentName, const QString &path) const;

  // The program folder (default: the running program's folder).
  void setExecutableFolder(const QString &folder) { m_exeFolder = folder; }
  // SubDir inside the program folder if it exists; else inside its "system" folder if that
  // exists; else inside the current folder.
  QString LanguageFolder() const;
  // language folder + FilePrefix + 8 upper-case hex digits of (n x 65536 + id) + ".SPK"
  QString LanguageFileName(uint32_t fileId) const;
  QString TemplateFileName() const;

  // For every identifier of the language table and n = 0, 1, 2 ... up to the first missing
  // file: each file of the right signature gives one line.
  void Scan();
  const QList<TLanguageLine> &Languages() const { return m_lines; }

  // The first line whose id equals Id; else whose language identifier (low 16 bits) equals
  // Id's; else whose primary language (low 10 bits) does; none: nothing happens.
  void SelectById(uint32_t id);

  // Start-up: scan, then (when Autoload) select the remembered language, or without one the
  // user's default language.
  void Activate();
  // The user's default language identifier (tests set their own).
  void setUserDefaultLanguageId(uint16_t id) { m_userDefault = id; }

  // Name 2 of the loaded file; empty while the program speaks English.
  QString LanguageName() const { return m_current ? m_current->Name2 : QString(); }
  // The loaded language file, or null.
  const TLanguageRecord *Current() const { return m_current ? &*m_current : nullptr; }
  // The flag picture of the file with n = 0 for the identifier in Id's low 16 bits.
  QByteArray Flag(uint32_t id) const;

  // True when the command line asks for the template ("-co" or "/co..." in any case).
  static bool WantsTemplate(const QStringList &arguments);
  // Deletes and writes the template of the English texts (FilePrefix + "ORIGINAL.SPK").
  bool WriteTemplate(const TTemplateHeader &header, const QList<TTemplateComponent> &components,
                     QString *error = nullptr) const;

private:
  // The name of a language file within the language folder.
  QString languageFileLeafName(uint32_t fileId) const;
  QString m_prefix;
  QString m_subDir;
  QString m_regKey = QStringLiteral("Software\\Qiv\\Localization");
  bool m_autoload = true;
  bool m_cpl = false;
  QStringList m_excluded;
  QString m_exeFolder;
  int m_index = 0;
  int m_loadedIndex = -1;
  std::optional<uint16_t> m_userDefault;
  QList<TLanguageLine> m_lines;
  std::optional<TLanguageRecord> m_current;
};
