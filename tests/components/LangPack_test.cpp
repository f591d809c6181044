/*
 * Exercises the language-pack code end to end: the record file of tagged byte records, the
 * language record that reads and writes whole files, the list that scans and selects languages,
 * and the text storage that swaps English strings for translated lines. writeRaw and header build
 * files record by record so that each older revision can be reproduced, while writeLanguage saves
 * through TLanguageRecord itself. The fixture points QSettings and the list's folder into a
 * temporary directory. A fixed-seed mutation loop then feeds damaged copies to every reader.
 */
#include "components/LangPack.h"
#include "components/LanguageIds.h"
#include "components/RecordFile.h"
#include "components/TextStorage.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

static void PrintTo(const QString &s, std::ostream *os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

// One raw record as the record file stores it: a 32-bit tag and its bytes.
struct Rec {
  int32_t tag;
  QByteArray data;
};

// Packs a value as 4 little-endian bytes, the form the record file uses for numbers.
QByteArray i32(int32_t v) {
  QByteArray b(4, '\0');
  qToLittleEndian<int32_t>(v, b.data());
  return b;
}
Rec str(int32_t tag, const char *s) {
  return {tag, QByteArray(s)};
}

// Writes a language file record by record, as older versions of the program did.
void writeRaw(const QString &file, const QList<Rec> &records,
              const char *signature = kLanguageFileSignature) {
  // TStorefile writes the given signature, so passing a different one yields a file that readers
  // must refuse.
  TStorefile f(signature);
  ASSERT_TRUE(f.Create(file));
  for (const Rec &r : records)
    ASSERT_TRUE(f.WriteRecord(r.tag, r.data));
  ASSERT_TRUE(f.Close());
}

// Builds the leading records of a language file as a given revision lays them out, so tests can
// append entries after them.
QList<Rec> header(int revision, uint16_t id, const char *name1 = "Français", const char *name3 = "French") {
  QList<Rec> r;
  // Revision 0 carries a 2-byte id record. Later revisions pack revision and id into one 32-bit
  // value, so revision 4 with id 0x040C gives 0x0004040C.
  if (revision == 0)
    r.append({0, QByteArray("\x0C\x04", 2)});
  else
    r.append({0, i32(revision << 16 | id)});
  // Tags 1 to 5 carry the three names, a two-line text and the flag data in every revision.
  r += {str(1, name1), str(2, "Français"), str(3, name3), str(4, "line 1\r\nline 2"), str(5, "BMflag")};
  if (revision >= 1)
    r.append({512, i32(0x02010000)}); // 2.1.0.0
  // Revision 2 adds tag 516 with 7 plus tags 517 and 518 before the font records. Revision 4
  // repeats tag 516 after them, and the tests expect 7 in Extra1 and the later 11 in MinFontSize.
  if (revision >= 2)
    r += {{516, i32(7)}, str(517, "x"), str(518, "y")};
  if (revision >= 1)
    r += {str(513, "ime"), str(514, "Tahoma"), {515, i32(0x1EE)}};
  if (revision >= 4)
    r.append({516, i32(11)});
  return r;
}

class LangFiles : public ::testing::Test {
protected:
  // Both settings scopes are sent to the temporary folder, so remembered languages never reach the
  // real user settings.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, m_dir.filePath("user"));
      QSettings::setPath(format, QSettings::SystemScope, m_dir.filePath("system"));
    }
    QDir(m_dir.path()).mkpath("exe/lang");
    // The list looks in exe/lang under the temporary folder for files starting with VXK_, and
    // remembers its choice under the given key.
    m_list.setExecutableFolder(m_dir.filePath("exe"));
    m_list.setFilePrefix("VXK_");
    m_list.setSubDir("lang");
    m_list.setRegKey("Software\\Qiv\\Vidorra");
  }
  QString langFile(const char *name) { return m_dir.filePath(QStringLiteral("exe/lang/") + name); }
  // Saves a language through TLanguageRecord itself; the second name is derived from the first, so
  // list texts read like French (2) and end in third.
  void writeLanguage(const char *name, uint16_t id, const char *name1, QList<TLangEntry> entries = {}) {
    TLanguageRecord r;
    r.LanguageId = id;
    r.Name1 = name1;
    r.Name2 = QString(name1) + " (2)";
    r.Name3 = "third";
    r.Version = 0x02010000;
    r.Entries = entries;
    ASSERT_TRUE(r.SaveToFile(langFile(name)));
  }

  QTemporaryDir m_dir;
  TLangList m_list;
};

} // namespace

// WriteTemplate writes the template into the language folder. Reading it back gives revision 4 and
// id 0x0409, with none of its texts translated.
TEST_F(LangFiles, TemplateRoundTripsWithItsFlags) {
  TTemplateHeader h;
  h.programVersion = "2.1.0.0";
  h.fontName = "Tahoma";
  h.flag = QByteArray("BM\0\1\2", 5);
  const QList<TTemplateComponent> comps = {
      {"Frm_CheckMedia.BtBurn", "&Burn", "Start burning", true, std::nullopt},
      {"Frm_CheckMedia.LbTitle", "Title", std::nullopt, std::nullopt, std::nullopt},
      {"Frm_CheckMedia.Label2", "  ", "", false, std::nullopt}, // nothing to translate: left out
      {"Frm_CheckMedia.LbHint", std::nullopt, "hint only", std::nullopt, std::nullopt},
      {"Frm_CheckMedia.TsBurn", std::nullopt, std::nullopt, std::nullopt, QStringList{"a", "b"}},
      {"Frm_CheckMedia.Empty", std::nullopt, std::nullopt, std::nullopt, QStringList{}},
  };
  ASSERT_TRUE(m_list.WriteTemplate(h, comps));
  EXPECT_TRUE(m_list.TemplateFileName().endsWith("exe/lang/VXK_ORIGINAL.SPK"));

  TLanguageRecord r;
  QString error;
  ASSERT_TRUE(r.LoadFromFile(m_list.TemplateFileName(), &error)) << error.toStdString();
  EXPECT_EQ(r.Revision, 4);
  EXPECT_EQ(r.LanguageId, 0x0409);
  EXPECT_EQ(r.VersionText(), "2.1.0.0");
  EXPECT_EQ(r.FontName, "Tahoma");
  EXPECT_EQ(r.Flag, h.flag);
  ASSERT_EQ(r.Entries.size(), 5);
  const TLangEntry &burn = r.Entries[0];
  // The expected path tags depend on what the component carries: 530 for the button with caption,
  // hint and ShowHint, and 529 for the label with only a hint.
  EXPECT_EQ(burn.pathTag, 528 + 2);
  EXPECT_EQ(burn.caption.flags, 1);
  EXPECT_EQ(burn.caption.text, "&Burn");
  EXPECT_EQ(burn.hint.flags, 2 + 16);
  EXPECT_EQ(burn.items.flags, 0);
  EXPECT_EQ(r.Entries[1].hint.flags, 0);
  EXPECT_EQ(r.Entries[2].hint.flags, 18); // no ShowHint property
  EXPECT_EQ(r.Entries[2].pathTag, 529);
  // Item lists, even empty ones, get items flags 3 and keep their lines in order.
  EXPECT_EQ(r.Entries[3].items.flags, 3);
  EXPECT_EQ(r.Entries[3].items.Lines(), QStringList({"a", "b"}));
  EXPECT_EQ(r.Entries[4].items.flags, 3); // an empty list is still a list
  for (const TLangEntry &e : r.Entries)
    EXPECT_FALSE(e.caption.Translated() || e.hint.Translated() || e.items.Translated());
  // Find matches paths without regard to case, and a component with nothing to translate, such as
  // the blank Label2, gets no entry at all.
  EXPECT_NE(r.Find("frm_checkmedia.btburn"), nullptr); // paths compare case-insensitively
  EXPECT_EQ(r.Find("Frm_CheckMedia.Label2"), nullptr);
}

TEST_F(LangFiles, RecordFileLayoutIsLittleEndianWithBothLengths) {
  writeRaw(langFile("raw.SPK"), {{0, i32(0x0004040C)}, str(1, "ab")});
  QFile f(langFile("raw.SPK"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  // Each record holds a length field, the tag, the data and a trailing length. For the 4-byte id
  // these are 12 and 16, for the 2-byte text 10 and 14: data length plus 8 before and plus 12
  // after.
  const QByteArray expected = QByteArray("QIV LANGUAGE FILE") + i32(2)       // signature, count
                              + i32(12) + i32(0) + i32(0x0004040C) + i32(16) // L+8, tag, data, L+12
                              + i32(10) + i32(1) + "ab" + i32(14);
  EXPECT_EQ(b.toHex(), expected.toHex());

  TStorefile s(kLanguageFileSignature);
  ASSERT_TRUE(s.Open(langFile("raw.SPK"), true));
  EXPECT_EQ(s.StoredCount(), 2);
  int32_t tag;
  QByteArray data;
  ASSERT_TRUE(s.ReadRecord(tag, data));
  ASSERT_TRUE(s.ReadRecord(tag, data));
  EXPECT_TRUE(s.AtEnd());
  // The trailing length lets ReadPrevious step back over a record from its end; once it is before
  // the first record it returns false.
  ASSERT_TRUE(s.ReadPrevious(tag, data)); // stepping back from the end by the trailing length
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(data, "ab");
  ASSERT_TRUE(s.ReadPrevious(tag, data));
  EXPECT_EQ(tag, 0);
  EXPECT_FALSE(s.ReadPrevious(tag, data));
  EXPECT_FALSE(s.WriteString(9, "x"));
  EXPECT_EQ(s.ErrorString(), "Attempt to write a data while in ReadOnly mode");
}

TEST_F(LangFiles, ReadsEveryRevision) {
  // Revision 0: 2-byte id, per-entry tags 6-13, every text applies.
  QList<Rec> r0 = header(0, 0x040C);
  // After a revision 0 path tag, the number of text records that follow depends on the tag: two
  // for 6, three for 11, one for 12 and two for 13, which gives four entries.
  r0 += {str(6, "Frm_Main.Button"),    str(0, "Bouton"),          str(0, "Astuce"),
         str(11, "Frm_Main.List"),     str(0, "Liste"),           str(0, ""),
         str(0, "un\r\ndeux"),         str(12, "Frm_Main.Combo"), str(0, "x\r\ny"),
         str(13, "Frm_Main.MenuFile"), str(0, "&Fichier"),        str(0, "autre")};
  writeRaw(langFile("r0.SPK"), r0);
  TLanguageRecord rec;
  QString error;
  ASSERT_TRUE(rec.LoadFromFile(langFile("r0.SPK"), &error)) << error.toStdString();
  EXPECT_EQ(rec.Revision, 0);
  EXPECT_EQ(rec.LanguageId, 0x040C);
  EXPECT_EQ(rec.ListText(), QString::fromUtf8("Français - French"));
  ASSERT_EQ(rec.Entries.size(), 4);
  EXPECT_EQ(rec.Entries[0].caption.text, "Bouton");
  EXPECT_TRUE(rec.Entries[0].caption.Translated());
  EXPECT_EQ(rec.Entries[1].items.Lines(), QStringList({"un", "deux"}));
  EXPECT_TRUE(rec.Entries[2].parentItems);
  EXPECT_EQ(rec.Entries[3].extra.text, "autre");

  // Revisions 1 to 4 share one layout built by header; only the alignment record and the font
  // values vary with the revision.
  for (int revision = 1; revision <= 4; ++revision) {
    QList<Rec> r = header(revision, 0x040C);
    r.append(str(529, "Frm_Main.Button"));
    if (revision >= 3)
      r.append({768, i32(2)});
    // The texts follow with tags 0x21, 0x32 and 0. The test expects a translated caption and a
    // hint with ltf_ShowHint set.
    r += {str(0x21, "Bouton"), str(0x32, "Astuce"), str(0, "")};
    r += {str(529, "Frm_Main.Cut")}; // cut short by the end of the file: dropped
    writeRaw(langFile("r.SPK"), r);
    TLanguageRecord rr;
    ASSERT_TRUE(rr.LoadFromFile(langFile("r.SPK"), &error)) << revision << error.toStdString();
    EXPECT_EQ(rr.Revision, revision);
    EXPECT_EQ(rr.ListText(), QString::fromUtf8("Français [2.1.0.0] - French"));
    EXPECT_EQ(rr.FontName, "Tahoma");
    EXPECT_EQ(rr.Charset, 0xEE); // low byte
    EXPECT_EQ(rr.MinFontSize, revision == 4 ? 11 : 9);
    EXPECT_EQ(rr.Extra1, revision >= 2 ? (revision == 4 ? 7 : 7) : 0);
    ASSERT_EQ(rr.Entries.size(), 1) << revision;
    EXPECT_EQ(rr.Entries[0].alignment, revision >= 3 ? 2 : 0);
    EXPECT_TRUE(rr.Entries[0].caption.Translated());
    EXPECT_TRUE(rr.Entries[0].hint.flags & ltf_ShowHint);
  }
}

// Texts in an 8-bit code page: read in the code page the character-set record names, or,
// when it names none (the default character set), in the character set detected in them.
TEST_F(LangFiles, EightBitTextsAreReadInTheirCharacterSet) {
  // "Русский" and a caption in code page 1251.
  const char *name = "\xD0\xF3\xF1\xF1\xEA\xE8\xE9";
  const char *caption = "\xCF\xE5\xF0\xE5\xE2\xEE\xE4 \xE8\xED\xF2\xE5\xF0\xF4\xE5\xE9\xF1\xE0 "
                        "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB \xE4\xEB\xFF \xE7\xE0\xEF\xE8\xF1\xE8 "
                        "\xE4\xE8\xF1\xEA\xEE\xE2";
  struct Case {
    int32_t charset; // the record's value
    QString name, caption;
    const char *encoding;
  } cases[] = {
      {204, QStringLiteral("Русский"), QStringLiteral("Перевод интерфейса программы для записи дисков"),
       "CP1251 (character-set record)"},
      {1, QStringLiteral("Русский"), QStringLiteral("Перевод интерфейса программы для записи дисков"),
       "(detected)"},
      // The record wins over what the text looks like.
      {161, QStringLiteral("Πσρρκθι"), {}, "CP1253 (character-set record)"},
  };
  // Each case rewrites the name record and the character-set record of a revision 4 header, then
  // adds one entry whose caption is the 8-bit text.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.charset);
    QList<Rec> r = header(4, 0x0419, name, name);
    for (Rec &rec : r) {
      if (rec.tag == 2)
        rec.data = name;
      if (rec.tag == 515)
        rec.data = i32(c.charset);
    }
    r += {str(529, "Frm_Main.Button"), {768, i32(0)}, str(0x21, caption), str(0, ""), str(0, "")};
    writeRaw(langFile("ru.SPK"), r);
    TLanguageRecord rec;
    QString error;
    ASSERT_TRUE(rec.LoadFromFile(langFile("ru.SPK"), &error)) << error.toStdString();
    EXPECT_EQ(rec.Name1, c.name);
    EXPECT_EQ(rec.Name3, c.name);
    ASSERT_EQ(rec.Entries.size(), 1);
    if (!c.caption.isEmpty()) {
      EXPECT_EQ(rec.Entries[0].caption.text, c.caption);
    }
    EXPECT_TRUE(rec.Encoding.contains(QLatin1String(c.encoding))) << rec.Encoding.toStdString();
    // The scan reads the names the same way.
    TLanguageRecord head;
    ASSERT_TRUE(head.LoadFromFile(langFile("ru.SPK"), nullptr, true));
    EXPECT_EQ(head.Name1, c.name);
  }
  // Texts that are all UTF-8 stay UTF-8 whatever the record says.
  TLanguageRecord utf8;
  writeRaw(langFile("fr.SPK"), header(4, 0x040C));
  ASSERT_TRUE(utf8.LoadFromFile(langFile("fr.SPK")));
  EXPECT_EQ(utf8.Name1, QString::fromUtf8("Français"));
  EXPECT_EQ(utf8.Encoding, "UTF-8");
}

TEST_F(LangFiles, RefusesWhatItCannotRead) {
  TLanguageRecord r;
  QString error;
  // Revision 5 is above what the reader supports and is refused with a message. Too few header
  // records, a different signature or a missing file are refused as well.
  writeRaw(langFile("r5.SPK"), header(5, 0x040C));
  EXPECT_FALSE(r.LoadFromFile(langFile("r5.SPK"), &error));
  EXPECT_EQ(error, "Format not supported in this revision");
  QList<Rec> few = header(0, 0x040C);
  few.removeLast();
  writeRaw(langFile("few.SPK"), few); // 5 records
  EXPECT_FALSE(r.LoadFromFile(langFile("few.SPK")));
  writeRaw(langFile("sig.SPK"), header(4, 0x040C), "OTHER LANGUAGE FL");
  EXPECT_FALSE(r.LoadFromFile(langFile("sig.SPK")));
  EXPECT_FALSE(r.LoadFromFile(langFile("missing.SPK")));
}

TEST_F(LangFiles, ScanStopsAtTheFirstGap) {
  // File names hold a 4-hex-digit index followed by the language id. For each id the scan tries
  // index 0, 1 and so on, and stops at the first missing one.
  writeLanguage("VXK_0000040C.SPK", 0x040C, "French");
  writeLanguage("VXK_0001040C.SPK", 0x040C, "French bis");
  writeLanguage("VXK_00000407.SPK", 0x0407, "German");
  writeLanguage("VXK_00000410.SPK", 0x0410, "Italian");
  writeLanguage("VXK_00020410.SPK", 0x0410, "Italian hidden by the gap at n = 1");
  writeRaw(langFile("VXK_00000413.SPK"), header(4, 0x0413), "NOT A LANGUAGE FL"); // ignored
  m_list.Scan();
  QStringList texts;
  for (const TLanguageLine &l : m_list.Languages())
    texts << l.text;
  // Table order: French, German, Italian.
  EXPECT_EQ(texts, QStringList({"French [2.1.0.0] - third", "French bis [2.1.0.0] - third",
                                "German [2.1.0.0] - third", "Italian [2.1.0.0] - third"}));
  EXPECT_EQ(m_list.Languages()[1].id, 0x0001040Cu);
  EXPECT_EQ(m_list.Flag(0x0001040C), QByteArray()); // the test files carry no flag
}

TEST_F(LangFiles, SelectionRemembersTheChoice) {
  writeLanguage("VXK_0000040C.SPK", 0x040C, "French");
  writeLanguage("VXK_00000407.SPK", 0x0407, "German");
  int after = 0;
  // Counts calls of the after-switch callback; Activate fires it once when it selects a language.
  m_list.AfterLanguageSwitch = [&](TLangList *) { ++after; };

  // No remembered value, user default French (Canada): French by primary language.
  m_list.setUserDefaultLanguageId(0x0C0C);
  // With nothing remembered, Activate starts from the user default 0x0C0C and matches 0x040C by
  // primary language. It then stores that id under Lng_LangId.
  m_list.Activate();
  EXPECT_EQ(m_list.LanguageName(), "French (2)");
  EXPECT_EQ(after, 1);
  QSettings user(QSettings::UserScope, "Qiv", "Vidorra");
  EXPECT_EQ(user.value("Lng_LangId").toLongLong(), 0x040C);

  // The user's choice comes back at the next start, over the default.
  m_list.SelectById(0x0407);
  EXPECT_EQ(m_list.LanguageName(), "German (2)");
  // A fresh list with the same setup stands for the next start: the remembered German id wins over
  // the French user default.
  TLangList again;
  again.setExecutableFolder(m_dir.filePath("exe"));
  again.setFilePrefix("VXK_");
  again.setSubDir("lang");
  again.setRegKey("Software\\Qiv\\Vidorra");
  again.setUserDefaultLanguageId(0x0C0C);
  again.Activate();
  EXPECT_EQ(again.LanguageName(), "German (2)");

  // A refused switch changes nothing; an unknown language selects nothing.
  m_list.BeforeLanguageSwitch = [](TLangList *, uint32_t oldId, uint32_t newId, bool &allow) {
    EXPECT_EQ(oldId, 0x0407u);
    EXPECT_EQ(newId, 0x040Cu);
    allow = false;
  };
  m_list.SelectById(0x040C);
  EXPECT_EQ(m_list.LanguageName(), "German (2)");
  m_list.BeforeLanguageSwitch = nullptr;
  m_list.SelectById(0x0411);
  EXPECT_EQ(m_list.LanguageName(), "German (2)");
  m_list.setLanguageIndex(99);
  EXPECT_EQ(m_list.LanguageName(), "German (2)");
}

TEST_F(LangFiles, LanguageFolderAndTemplateOption) {
  // LanguageFolder tries exe/lang, then exe/system/lang, and if neither exists falls back to a
  // lang folder under the current directory.
  EXPECT_EQ(QDir::cleanPath(m_list.LanguageFolder()), QDir::cleanPath(m_dir.filePath("exe/lang")));
  QDir(m_dir.filePath("exe")).removeRecursively();
  QDir(m_dir.path()).mkpath("exe/system/lang");
  EXPECT_EQ(QDir::cleanPath(m_list.LanguageFolder()), QDir::cleanPath(m_dir.filePath("exe/system/lang")));
  QDir(m_dir.filePath("exe")).removeRecursively();
  EXPECT_EQ(QDir::cleanPath(m_list.LanguageFolder()), QDir::cleanPath(QDir::current().filePath("lang")));
  // WantsTemplate looks for a CO switch after / or - in any case; a bare co does not count.
  EXPECT_TRUE(TLangList::WantsTemplate({"a.avi", "/CO"}));
  EXPECT_TRUE(TLangList::WantsTemplate({"-Co"}));
  EXPECT_FALSE(TLangList::WantsTemplate({"co", "-file"}));
}

TEST_F(LangFiles, TextStorageLookups) {
  TLangEntry e;
  e.path = "Frm_CheckMedia.TsBurn";
  e.items = {ltf_Translated | 3, QString::fromUtf8("%s support inséré\r\nPas de support")};
  TLangEntry untranslated;
  untranslated.path = "Frm_Other.Ts";
  untranslated.items = {3, "Texte"};
  TLanguageRecord french;
  french.Entries = {e, untranslated};

  // Lookup maps an English text to the line at the same index in the translated list, and returns
  // any other text unchanged.
  TTextStorage ts("Frm_CheckMedia.TsBurn", {"%s media inserted", "No media in device", "Burning will start"});
  EXPECT_EQ(ts.Lookup("No media in device"), "No media in device");
  ts.ApplyLanguage(&french);
  EXPECT_EQ(ts.Lookup("%s media inserted"), QString::fromUtf8("%s support inséré"));
  EXPECT_EQ(ts.Lookup("No media in device"), "Pas de support");
  EXPECT_EQ(ts.Lookup("Burning will start"), "Burning will start"); // fewer lines: English stays
  EXPECT_EQ(ts.Lookup("Not a stored text"), "Not a stored text");
  ts.ApplyLanguage(nullptr); // back to English
  EXPECT_EQ(ts.Lookup("No media in device"), "No media in device");

  TTextStorage other("Frm_Other.Ts", {"Text"});
  other.ApplyLanguage(&french); // no translated bit: English stays
  EXPECT_EQ(other.Lookup("Text"), "Text");
  EXPECT_EQ(other.TemplateEntry().items, QStringList({"Text"}));
}

TEST(LanguageTable, NamesAndDescriptions) {
  // The table has 146 entries from 0x0000 to 0x042A; Name falls back to the primary language when
  // the exact id is not listed.
  EXPECT_EQ(TLanguageIds::Table().size(), 146u);
  EXPECT_EQ(TLanguageIds::Table().front().id, 0x0000);
  EXPECT_EQ(TLanguageIds::Table().back().id, 0x042A);
  EXPECT_EQ(TLanguageIds::Name(0x0C0C), "French (Canadian)");
  EXPECT_EQ(TLanguageIds::Name(0x3C0C), "French (Standard)"); // by primary language
  EXPECT_EQ(TLanguageIds::Name(0x03FF), "");
  EXPECT_EQ(TLanguageIds::Description(0x040C), "1036 (0x040ch) - French (Standard)");
}

// Damaged language files of every kind must be refused or read in part, never crash the
// program: a fixed-seed mutation loop over a valid file.
TEST_F(LangFiles, DamagedFilesNeverCrashTheReader) {
  // Twenty entries with caption, hint and items make a seed large enough for mutations to hit
  // every kind of record.
  QList<TLangEntry> entries;
  for (int i = 0; i < 20; ++i) {
    TLangEntry e;
    e.path = QStringLiteral("Frm_Main.Control%1").arg(i);
    e.caption = {ltf_Translated | 1, QStringLiteral("Texte %1").arg(i)};
    e.hint = {18, "Astuce"};
    e.items = {ltf_Translated | 3, "a\r\nb\r\nc"};
    entries.append(e);
  }
  writeLanguage("seed.SPK", 0x040C, "French", entries);
  QFile seedFile(langFile("seed.SPK"));
  ASSERT_TRUE(seedFile.open(QIODevice::ReadOnly));
  const QByteArray seed = seedFile.readAll();
  seedFile.close();
  QList<QByteArray> seeds = {seed};
  // Raw seeds for revisions 0 to 3 add the older layouts, including the per-entry tags of revision
  // 0.
  for (int revision = 0; revision <= 3; ++revision) {
    QList<Rec> r = header(revision, 0x040C);
    r +=
        {str(revision == 0 ? 11 : 531, "Frm_Main.List"), str(0x21, "a"), str(0x22, "b"), str(0x23, "c\r\nd")};
    writeRaw(langFile("old.SPK"), r);
    QFile f(langFile("old.SPK"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    seeds.append(f.readAll());
  }

  // A fixed seed makes every run see the same 2000 damaged files, so a failure can be replayed.
  std::mt19937 rng(20261212);
  const int32_t nasty[] = {0, -1, 7, 8, 11, 12, INT32_MAX, INT32_MIN, 0x7FFFFFF0, 5 << 16, 0x10000};
  int loaded = 0;
  const QString file = langFile("fuzz.SPK");
  for (int iter = 0; iter < 2000; ++iter) {
    QByteArray b = seeds[rng() % seeds.size()];
    // Each file gets one to four mutations, and the loop stops early if a cut leaves nothing.
    const int mutations = 1 + int(rng() % 4);
    for (int m = 0; m < mutations && !b.isEmpty(); ++m) {
      const qsizetype at = qsizetype(rng() % uint32_t(b.size()));
      switch (rng() % 5) {
      case 0: // a random byte
        b[at] = char(rng());
        break;
      case 1: { // a hostile 32-bit value over a length, tag or count
        const QByteArray v = i32(nasty[rng() % std::size(nasty)]);
        // The value is written only as far as the buffer reaches, so near the end it is partly
        // written.
        for (int k = 0; k < 4 && at + k < b.size(); ++k)
          b[at + k] = v[k];
        break;
      }
      case 2: // cut short
        b.truncate(at);
        break;
      case 3: // a piece doubled
        b.insert(at, b.mid(at, qsizetype(rng() % 64)));
        break;
      default: // a piece removed
        b.remove(at, qsizetype(rng() % 16));
        break;
      }
    }
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(b);
    out.close();
    TLanguageRecord r;
    if (r.LoadFromFile(file)) {
      ++loaded;
      EXPECT_LE(r.Revision, TLanguageRecord::kMaxRevision);
      // A file that loads may hold at most one entry per 48 bytes, so the 20 entries of the seed
      // need at least 960 bytes to remain.
      EXPECT_LE(r.Entries.size() * 12 * 4, b.size()); // every entry stands on real records
    }
    TLanguageRecord h;
    h.LoadFromFile(file, nullptr, true);
    TStorefile s(kLanguageFileSignature);
    // Reading forward and then backward must never step back over more records than were read.
    if (s.Open(file, true)) {
      int32_t tag;
      QByteArray data;
      int n = 0;
      while (s.ReadRecord(tag, data))
        ++n;
      while (s.ReadPrevious(tag, data))
        --n;
      EXPECT_GE(n, 0);
    }
  }
  // The loop must exercise both outcomes to be worth anything.
  EXPECT_GT(loaded, 100);
  EXPECT_LT(loaded, 2000);
}
