/*
 * Tests TVidorraSettings against a real QSettings store that is redirected into a temporary
 * folder, with the user scope and the machine-wide scope in separate files. Each test writes raw
 * values through QSettings or sets properties, then calls Save or Load on a fresh object and
 * checks what comes back, so the store written by one step is the input of the next. The checks
 * cover the defaults, the stored text forms, range correction in setters, rejection of bad stored
 * text, the precedence of machine-wide values, the Modified flag and access to values by dotted
 * name.
 */
#include "shell/VidorraSettings.h"

#include <QFile>
#include <QMetaProperty>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A real settings store in a temporary folder: the user's and the machine-wide scope each in
// their own file.
class SettingsStore : public ::testing::Test {
protected:
  // Both formats are pointed at the temporary folder for both scopes, so neither native nor INI
  // storage reaches the real store. Test mode keeps writableLocation away from the user's real
  // folders.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, m_dir.filePath("user"));
      QSettings::setPath(format, QSettings::SystemScope, m_dir.filePath("system"));
    }
  }
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }
  // These open the same organisation and application names that the raw checks rely on; with other
  // names they would read an empty store.
  QSettings user() { return QSettings(QSettings::UserScope, "Qiv", "Vidorra"); }
  QSettings system() { return QSettings(QSettings::SystemScope, "Qiv", "Vidorra"); }
  // The slash makes "settings" a group, and names such as "Menu_Font/Size" land in nested
  // subgroups, as fonts are stored. The QSettings is destroyed at the end of the call, which
  // writes the value back before the next Load.
  void store(const QString &name, const QVariant &value) {
    QSettings s(QSettings::UserScope, "Qiv", "Vidorra");
    s.setValue("settings/" + name, value);
  }

  QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsStore, FreshMachineGivesTheDefaults) {
  // The store is empty, so every value comes from the defaults; the background path is the
  // constructor's folder followed by "background/qiv.jpg".
  TVidorraSettings s("/opt/vidorra/");
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.Gen_Workingfolder(),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vidorra");
  EXPECT_TRUE(s.Gen_CheckForUpdate());
  EXPECT_EQ(s.Gen_Theme(), "Default");
  EXPECT_EQ(s.Chap_Duration_Ms(), 300000);
  EXPECT_EQ(s.Chap_Minimum_Segment_Duration_Ms(), 900000);
  EXPECT_EQ(s.Menu_Default_title(), "My DVD");
  EXPECT_EQ(s.Menu_Default_Background(), "/opt/vidorra/background/qiv.jpg");
  EXPECT_EQ(s.Menu_Entries_Per_Pages(), 4);
  EXPECT_EQ(s.Menu_Title_Font().Name, "Arial");
  EXPECT_EQ(s.Menu_Title_Font().Size, 24);
  EXPECT_TRUE(s.Menu_Title_Font().Style.fsBold);
  EXPECT_TRUE(s.Menu_Title_Font().Style.fsUnderline);
  EXPECT_EQ(s.Menu_Title_Font().Color, clWhite);
  EXPECT_FALSE(s.Menu_Font().Style.fsUnderline);
  EXPECT_EQ(s.Stt_Default_Font().Size, 18);
  EXPECT_EQ(s.Burn_Writer(), QChar(u'\0'));
  EXPECT_EQ(s.Stt_relative_position(), 90);
  EXPECT_EQ(s.Stt_default_language().size(), 2);
  EXPECT_EQ(s.Aud_default_language(), s.Stt_default_language());
  EXPECT_EQ(s.Enc_target_size(), 4400);
  EXPECT_EQ(s.Enc_Conversion_priority(), tpNormal);
  EXPECT_EQ(s.Enc_video_qmin(), 2);
  EXPECT_EQ(s.TvFmt_Video_Standard(), vs_automatic);
}

TEST_F(SettingsStore, EveryPropertyRoundTripsInItsStoredForm) {
  TVidorraSettings a("/x");
  a.setGen_Workingfolder(QString::fromUtf8("/home/zoë/Vidéos/日本"));
  a.setGen_CheckForUpdate(false);
  a.setGen_Theme("Office, 2003"); // a comma must not turn the text into a list
  // 123456789012 does not fit in 32 bits, so the stored text shows that the full 64-bit value is
  // kept.
  a.setChap_Duration_Ms(123456789012);
  a.setMenu_Entries_Per_Pages(7);
  TFontDesc f = a.Menu_Font();
  f.Name = "DejaVu Sans";
  f.Size = 13;
  f.Color = TColor(0x123456);
  f.Charset = TFontCharset(204);
  f.Pitch = TFontPitch::fpFixed;
  f.Style = {false, true, false, true};
  a.setMenu_Font(f);
  a.setTvFmt_Video_Standard(vs_forcentsc);
  a.setTvFmt_TV_Screen(tvs_forcewide);
  a.setTvFmt_Resize(r_panscan);
  a.setBurn_Writer(QChar(u'E'));
  a.setBurn_Speed("8x");
  a.setStt_relative_position(255);
  a.setAud_format(af_pcm);
  a.setEnc_Conversion_priority(tpTimeCritical);
  a.setEnc_target_size(8500);
  ASSERT_TRUE(a.Modified());
  ASSERT_TRUE(a.Save());
  EXPECT_FALSE(a.Modified());

  // The stored representations under their names.
  QSettings raw = user();
  raw.beginGroup("settings");
  EXPECT_EQ(raw.value("Gen_CheckForUpdate").toString(), "FALSE");
  EXPECT_EQ(raw.value("Chap_Duration_Ms").toString(), "123456789012");
  EXPECT_EQ(raw.value("TvFmt_Video_Standard").toString(), "vs_forcentsc");
  EXPECT_EQ(raw.value("Enc_Conversion_priority").toString(), "tpTimeCritical");
  EXPECT_EQ(raw.value("Burn_Writer").toInt(), 69);
  // The title font was never set, but it is written anyway, and its default white is stored by
  // name.
  EXPECT_EQ(raw.value("Menu_Title_Font/Color").toString(), "clWhite");
  EXPECT_EQ(raw.value("Menu_Title_Font/Charset").toString(), "DEFAULT_CHARSET");
  EXPECT_EQ(raw.value("Menu_Title_Font/Style/fsUnderline").toString(), "TRUE");
  EXPECT_EQ(raw.value("Menu_Font/Color").toInt(), 0x123456); // no name: a number
  EXPECT_EQ(raw.value("Menu_Font/Charset").toString(), "RUSSIAN_CHARSET");
  EXPECT_EQ(raw.value("Menu_Font/Pitch").toString(), "fpFixed");
  // The font stores a negative pixel height. 13 points at 96 pixels per inch is 13*96/72 = 17.33,
  // which rounds to 17.
  EXPECT_EQ(raw.value("Menu_Font/Height").toInt(), -17);
  raw.endGroup();

  // Text is kept as UTF-8 in the file, never through a code page.
  raw.sync();
  QFile file(raw.fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains(QString::fromUtf8("zoë/Vidéos/日本").toUtf8()));

  TVidorraSettings b("/x");
  ASSERT_TRUE(b.Load());
  // Starting at propertyOffset covers only the properties TVidorraSettings declares and skips
  // QObject's objectName; the streamed name identifies any property that differs.
  const QMetaObject &mo = TVidorraSettings::staticMetaObject;
  for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
    EXPECT_EQ(mo.property(i).read(&a), mo.property(i).read(&b)) << mo.property(i).name();
  EXPECT_EQ(b.Menu_Font(), f);
}

// Load goes through the setters, so out-of-range stored values are corrected, not rejected. The
// table shows the limits: Chap_Duration_Ms has a minimum of 15000, Menu_Entries_Per_Pages runs
// from 1 to 10, and Enc_video_qmin runs from 1 to 31.
TEST_F(SettingsStore, SettersCorrectOutOfRangeValues) {
  struct Case {
    const char *name;
    const char *stored;
    qint64 loaded;
  } cases[] = {
      {"Chap_Duration_Ms", "5000", 15000},  {"Chap_Duration_Ms", "15000", 15000},
      {"Chap_Duration_Ms", "-1", 15000},    {"Menu_Entries_Per_Pages", "0", 1},
      {"Menu_Entries_Per_Pages", "25", 10}, {"Menu_Entries_Per_Pages", "10", 10},
      {"Enc_video_qmin", "0", 1},           {"Enc_video_qmin", "99", 31},
  };
  for (const Case &c : cases) {
    store(c.name, QString::fromLatin1(c.stored));
    TVidorraSettings s("/x");
    ASSERT_TRUE(s.Load()) << c.name;
    // Reading by name through QObject::property with toLongLong lets one table serve both int and
    // qint64 properties.
    EXPECT_EQ(s.property(c.name).toLongLong(), c.loaded) << c.name << " = " << c.stored;
  }
}

// A font size stored out of range (edited by hand, or by another program) is kept within the
// font's range: its pixel height neither overflows nor reads back as another size.
TEST_F(SettingsStore, StoredFontSizesStayWithinTheFontRange) {
  struct Case {
    const char *name;
    const char *stored;
    int size;
  } cases[] = {
      {"Menu_Font/Size", "-3", 0},
      {"Menu_Font/Size", "2147483647", TFontDesc::kMaxSize},
      {"Menu_Font/Height", "-2147483648", TFontDesc::kMaxSize},
      {"Menu_Font/Height", "2147483647", TFontDesc::kMaxSize},
      {"Menu_Font/Height", "-21", 16},
  };
  for (const Case &c : cases) {
    // The group is cleared first, so a Size left over from one case cannot meet a Height from the
    // next.
    user().remove("settings");
    store(c.name, QString::fromLatin1(c.stored));
    TVidorraSettings s("/x");
    ASSERT_TRUE(s.Load()) << c.name;
    EXPECT_EQ(s.Menu_Font().Size, c.size) << c.name << " = " << c.stored;
    // The height is read back as text and written again. The size must not change, so the height
    // derived from a corrected size has to map back to that same size; for example, -21 gives
    // 21*72/96 = 15.75, which rounds to 16.
    QString height;
    ASSERT_TRUE(s.ValueText("Menu_Font.Height", height));
    ASSERT_TRUE(s.SetValueText("Menu_Font.Height", height));
    EXPECT_EQ(s.Menu_Font().Size, c.size) << "height " << height.toStdString();
  }
}

TEST_F(SettingsStore, BooleansAcceptTheUsualWords) {
  for (const char *t : {"yes", "Y", "true", "TRUE"}) {
    store("Gen_FlipPreview", QString::fromLatin1(t));
    TVidorraSettings s("/x");
    ASSERT_TRUE(s.Load());
    EXPECT_TRUE(s.Gen_FlipPreview()) << t;
  }
  for (const char *t : {"no", "N", "false"}) {
    store("Chap_AutoInsertChapter", QString::fromLatin1(t));
    TVidorraSettings s("/x");
    ASSERT_TRUE(s.Load());
    EXPECT_FALSE(s.Chap_AutoInsertChapter()) << t;
  }
}

// The error only has to contain the top-level name, the part before the first '/', so
// "Menu_Font/Style/fsBold" is reported as "Menu_Font". 256 fails where 255 loaded, and 9999999999
// does not fit an int, so these are errors rather than corrections.
TEST_F(SettingsStore, BadStoredValuesFailTheLoadAndNameTheProperty) {
  struct Case {
    const char *name;
    const char *stored;
  } cases[] = {
      {"Gen_CheckForUpdate", "maybe"},
      {"TvFmt_TV_Screen", "tvs_round"},
      {"Chap_Duration_Ms", "12abc"},
      {"Stt_relative_position", "256"},
      {"Menu_Entries_Per_Pages", "9999999999"},
      {"Menu_Font/Style/fsBold", "bold"},
      {"Stt_Default_Font/Color", "clPlaid"},
  };
  for (const Case &c : cases) {
    // A bad value left over from the previous case would make every later Load fail as well.
    user().remove("settings");
    store(c.name, QString::fromLatin1(c.stored));
    TVidorraSettings s("/x");
    QString error;
    EXPECT_FALSE(s.Load(&error)) << c.name;
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.name).section('/', 0, 0))) << error.toStdString();
    // Reset brings back the defaults after a failed Load; 4 is the default entries per page.
    s.Reset(); // what start-up does after the warning
    EXPECT_EQ(s.Menu_Entries_Per_Pages(), 4);
  }
}

TEST_F(SettingsStore, MachineWideValuesApplyUntilTheUserSaves) {
  {
    QSettings sys = system();
    sys.setValue("settings/Enc_target_size", 4000);
    sys.setValue("settings/Gen_Theme", "Corporate");
  }
  TVidorraSettings s("/x");
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.Enc_target_size(), 4000);
  EXPECT_EQ(s.Gen_Theme(), "Corporate");

  s.setEnc_target_size(8000);
  // After Save, the user's 8000 is read in preference to the machine-wide 4000.
  ASSERT_TRUE(s.Save()); // written to the user's store; the machine-wide one is untouched
  EXPECT_EQ(system().value("settings/Enc_target_size").toInt(), 4000);
  TVidorraSettings t("/x");
  ASSERT_TRUE(t.Load());
  EXPECT_EQ(t.Enc_target_size(), 8000);
}

// Load only changes properties that have a stored key. The 700 and the empty font set before Load
// survive, and only Gen_Theme is replaced.
TEST_F(SettingsStore, MissingValuesKeepTheCurrentOnes) {
  store("Gen_Theme", "Dark");
  TVidorraSettings s("/x");
  s.setEnc_target_size(700);
  s.setMenu_Font(TFontDesc{});
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.Gen_Theme(), "Dark");
  EXPECT_EQ(s.Enc_target_size(), 700);
  EXPECT_EQ(s.Menu_Font(), TFontDesc{});
}

// Modified compares the corrected value with the current one. 1000 becomes 15000, which differs
// from the default 300000; after Save, 2000 also becomes 15000, which is no change.
TEST_F(SettingsStore, ModifiedFlagFollowsChanges) {
  TVidorraSettings s("/x");
  ASSERT_TRUE(s.Save());
  ASSERT_FALSE(s.Modified());
  s.setEnc_target_size(4400);  // unchanged
  s.setChap_Duration_Ms(1000); // corrected to the 15000 minimum, different from 300000
  EXPECT_TRUE(s.Modified());
  ASSERT_TRUE(s.Save());
  s.setChap_Duration_Ms(2000); // corrected to 15000 again: no change
  EXPECT_FALSE(s.Modified());
  s.setMenu_Font(s.Menu_Font()); // fonts always count as changed
  EXPECT_TRUE(s.Modified());
}

TEST(Settings, ValuesByName) {
  TVidorraSettings s("/x");
  // ValueNames lists leaf names, with dots inside fonts, such as "Menu_Font.Style.fsBold". It
  // lists neither a whole font nor QObject's objectName, and every name it gives can be read by
  // ValueText.
  const QStringList names = s.ValueNames();
  EXPECT_EQ(names.first(), "Gen_Workingfolder");
  EXPECT_EQ(names.last(), "enc_Log_Engine_Messages");
  EXPECT_TRUE(names.contains("Menu_Font.Style.fsBold"));
  EXPECT_FALSE(names.contains("Menu_Font"));
  EXPECT_FALSE(names.contains("objectName"));
  for (const QString &n : names) {
    QString text;
    EXPECT_TRUE(s.ValueText(n, text)) << n.toStdString();
  }

  QString text, error;
  ASSERT_TRUE(s.ValueText("TvFmt_Video_Standard", text));
  EXPECT_EQ(text, "vs_automatic");
  // The lower-case name is accepted, so names are matched without regard to case.
  ASSERT_TRUE(s.SetValueText("tvfmt_video_standard", "vs_forcepal"));
  EXPECT_EQ(s.TvFmt_Video_Standard(), vs_forcepal);
  ASSERT_TRUE(s.SetValueText("Chap_Duration_Ms", "1000")); // through the setter
  EXPECT_EQ(s.Chap_Duration_Ms(), 15000);
  ASSERT_TRUE(s.SetValueText("Menu_Font.Style.fsItalic", "yes"));
  EXPECT_TRUE(s.Menu_Font().Style.fsItalic);
  EXPECT_TRUE(s.Menu_Font().Style.fsBold); // the rest of the font is kept
  ASSERT_TRUE(s.ValueText("Menu_Font.Color", text));
  EXPECT_EQ(text, "clWhite");

  // A rejected text leaves the value as it was. Writing a whole font, a font field that does not
  // exist, or a field of a setting that is not a font all fail.
  EXPECT_FALSE(s.SetValueText("Gen_CheckForUpdate", "perhaps", &error));
  EXPECT_TRUE(error.contains("Gen_CheckForUpdate"));
  EXPECT_TRUE(s.Gen_CheckForUpdate());
  EXPECT_FALSE(s.SetValueText("No_Such_Setting", "1", &error));
  EXPECT_EQ(error, "unknown setting \"No_Such_Setting\"");
  EXPECT_FALSE(s.SetValueText("Menu_Font", "Arial", &error));
  EXPECT_FALSE(s.SetValueText("Menu_Font.Nope", "1", &error));
  EXPECT_FALSE(s.ValueText("Gen_Theme.Name", text));
}
