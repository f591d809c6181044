// The options dialog on the settings: what OK stores, what Cancel leaves, what Reset restores,
// the values shown differently from how they are stored (target size, quality, writer, speed,
// chapter times, languages), and a picture of every page.

#include "DialogSupport.h"
#include "GuiFixture.h"
#include "GuiTests.h"

#include "burning/BurningEngine.h"
#include "burning/FakeBurner.h"
#include "gui/OptionsDialog.h"
#include "model/Project.h"
#include "shell/VidorraSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using gui::OptionsDialog;

namespace {

// Looks a control up by its object name and stops the whole run with qFatal when it is absent, so
// a renamed control fails loudly here instead of as a null pointer further on.
template <typename T> T *child(QWidget &w, const char *name) {
  T *c = w.findChild<T *>(QLatin1String(name));
  if (!c)
    qFatal("no control %s", name);
  return c;
}

// A dialog on fresh default settings whose working folder exists; questions answered Yes.
struct OpenDialog {
  // Its path becomes the working folder, so the folder exists and OK asks no question; the
  // directory is removed when the fixture is destroyed.
  QTemporaryDir work;
  // stored() builds its copy with the same argument, so both objects read and write the same saved
  // settings.
  TVidorraSettings settings{QStringLiteral("/opt/vidorra")};
  TMenuStorage menu;
  OptionsDialog dialog{nullptr};
  // Each question the dialog asks is recorded as "title|text" in order, and every question gets
  // the current value of answer.
  QStringList asked;
  bool answer = true;

  // Settings are reset and saved before prepare, so the dialog starts from the defaults and the
  // copy on disk matches them. The hooks are set before prepare so that no question or theme
  // change goes past the fixture. page picks the tab to open on, and a null engine gives the
  // dialog no writers.
  explicit OpenDialog(TAbstractHeadlessEngine *engine = nullptr, int page = 0) {
    settings.Reset();
    settings.setGen_Workingfolder(work.path());
    settings.Save();
    dialog.ask = [this](const QString &title, const QString &text) {
      asked << title + u'|' + text;
      return answer;
    };
    dialog.applyTheme = [](const QString &) {};
    dialog.prepare(settings, engine, page, &menu);
    dialog.show();
  }
  // Settings as stored on disk.
  static std::unique_ptr<TVidorraSettings> stored() {
    // A fresh object that loads from storage, so a test can tell what Save wrote apart from what
    // only changed in memory.
    auto s = std::make_unique<TVidorraSettings>(QStringLiteral("/opt/vidorra"));
    s->Load();
    return s;
  }
  // The buttons are clicked with the mouse rather than calling accept, so the dialog's own OK and
  // Cancel handling runs.
  void clickOk() { QTest::mouseClick(child<QPushButton>(dialog, "BtOk"), Qt::LeftButton); }
  void clickCancel() { QTest::mouseClick(child<QPushButton>(dialog, "BtCancel"), Qt::LeftButton); }
};

} // namespace

// A Q_OBJECT class declared in a .cpp file needs the moc output included at the end of the file,
// as done below.
class OptionsDialogTest : public QObject {
  Q_OBJECT
private slots:
  void okStoresTheControlsAndSaves() {
    OpenDialog d;
    child<QCheckBox>(d.dialog, "Gen_FlipPreview")->setChecked(true);
    child<QCheckBox>(d.dialog, "Burn_Delete_Files")->setChecked(false);
    child<QLineEdit>(d.dialog, "Menu_Default_title")->setText(QStringLiteral("Holiday 2026"));
    child<QSpinBox>(d.dialog, "Menu_Entries_Per_Pages")->setValue(6);
    // The spin box counts seconds: 7*60+30 is 450 s, which is stored as 450000 ms (see the check
    // further down).
    child<QSpinBox>(d.dialog, "sp_chap_duration")->setValue(7 * 60 + 30);
    child<QSpinBox>(d.dialog, "sp_stt_relative_position")->setValue(75);
    child<QComboBox>(d.dialog, "TvFmt_video_standard")->setCurrentIndex(2);
    child<QComboBox>(d.dialog, "TvFmt_tv_screen")->setCurrentIndex(1);
    child<QComboBox>(d.dialog, "Cb_Conv_Priority")->setCurrentIndex(1);
    // Quality index 0 is stored as qmin 1.
    child<QComboBox>(d.dialog, "cb_enc_quality")->setCurrentIndex(0);
    QComboBox *stt = child<QComboBox>(d.dialog, "cb_stt_language");
    // The language list keeps codes as item data and names as text, so "de" selects the entry
    // shown as German.
    stt->setCurrentIndex(stt->findData(QStringLiteral("de")));
    QVERIFY(stt->currentText().contains(QStringLiteral("German")));
    d.clickOk();
    QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
    QVERIFY(d.asked.isEmpty()); // the working folder exists

    const auto fromDisk = OpenDialog::stored();
    // Every check runs twice, once on the settings in memory and once on the settings loaded back
    // from disk, to prove that OK also saved them.
    for (const TVidorraSettings *p : {&d.settings, fromDisk.get()}) {
      const TVidorraSettings &s = *p;
      QVERIFY(s.Gen_FlipPreview());
      QVERIFY(!s.Burn_delete_files());
      QCOMPARE(s.Menu_Default_title(), QStringLiteral("Holiday 2026"));
      QCOMPARE(s.Menu_Entries_Per_Pages(), 6);
      QCOMPARE(s.Chap_Duration_Ms(), qint64(450000));
      QCOMPARE(int(s.Stt_relative_position()), 75);
      QCOMPARE(s.TvFmt_Video_Standard(), vs_forcentsc);
      QCOMPARE(s.TvFmt_TV_Screen(), tvs_forcefull);
      QCOMPARE(s.Enc_Conversion_priority(), tpLowest);
      QCOMPARE(s.Enc_video_qmin(), 1);
      QCOMPARE(s.Stt_default_language(), QStringLiteral("de"));
    }
    // Entries per page reached the project's menu at once.
    QCOMPARE(int(d.menu.entries_per_pages()), 6);
  }

  // Cancel must leave both memory and disk unchanged, but the menu check box has already acted on
  // the project's menu when it was clicked.
  void cancelLeavesTheSettingsButNotTheMenuSwitch() {
    OpenDialog d;
    d.menu.setPresent(true);
    child<QCheckBox>(d.dialog, "Gen_FlipPreview")->setChecked(true);
    child<QLineEdit>(d.dialog, "Menu_Default_title")->setText(QStringLiteral("Other"));
    child<QCheckBox>(d.dialog, "Auth_Integrate_Menu")->setChecked(false);
    d.clickCancel();
    QCOMPARE(d.dialog.result(), int(QDialog::Rejected));
    QVERIFY(!d.settings.Gen_FlipPreview());
    // "My DVD" is the default title after Reset.
    QCOMPARE(d.settings.Menu_Default_title(), QStringLiteral("My DVD"));
    QVERIFY(d.settings.Auth_Integrate_Menu());
    QVERIFY(!OpenDialog::stored()->Gen_FlipPreview());
    // "Include Menu" acts on the project's menu at once, and stays.
    QVERIFY(!d.menu.present());
  }

  // The settings are changed directly and copyToDialog pushes them into the controls; a target
  // size of 8300 selects entry 1. After a confirmed Reset, Cancel still leaves the defaults in the
  // settings (4400, flip off), so Reset writes to the settings and not only to the controls.
  void resetRestoresTheDefaultsEvenWhenCancelled() {
    OpenDialog d;
    d.settings.setEnc_target_size(8300);
    d.settings.setGen_FlipPreview(true);
    d.settings.setMenu_Default_title(QStringLiteral("Changed"));
    d.dialog.copyToDialog();
    QCOMPARE(child<QComboBox>(d.dialog, "CbTargetSize")->currentIndex(), 1);

    d.answer = false; // "No" keeps everything
    QTest::mouseClick(child<QPushButton>(d.dialog, "BtReset"), Qt::LeftButton);
    QCOMPARE(d.asked.size(), 1);
    QVERIFY(d.asked[0].startsWith(QStringLiteral("Vidorra|This will reset all settings")));
    QVERIFY(child<QCheckBox>(d.dialog, "Gen_FlipPreview")->isChecked());

    d.answer = true;
    QTest::mouseClick(child<QPushButton>(d.dialog, "BtReset"), Qt::LeftButton);
    QVERIFY(!child<QCheckBox>(d.dialog, "Gen_FlipPreview")->isChecked());
    QCOMPARE(child<QComboBox>(d.dialog, "CbTargetSize")->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(d.dialog, "Menu_Default_title")->text(), QStringLiteral("My DVD"));
    d.clickCancel();
    QCOMPARE(d.settings.Enc_target_size(), 4400);
    QVERIFY(!d.settings.Gen_FlipPreview());
  }

  // Typed sizes are limited to 330..8500. A text without digits gives 4400. Blanks between digits
  // join them, so "4 700" becomes 4700. Only the first run of digits counts, and a run too long
  // for any number is limited to 8500.
  void targetSizeTexts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("above the largest") << QStringLiteral("12000") << 8500;
    QTest::newRow("below the smallest") << QStringLiteral("100") << 330;
    QTest::newRow("no digits") << QStringLiteral("lots") << 4400;
    QTest::newRow("blanks inside, unit after") << QStringLiteral("about 4 700 MB") << 4700;
    QTest::newRow("first run only") << QStringLiteral("2000 or 3000") << 2000;
    QTest::newRow("far too long") << QStringLiteral("99999999999999999999") << 8500;
  }
  void targetSizeTexts() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    OpenDialog d(nullptr, OptionsDialog::Encoding);
    QComboBox *c = child<QComboBox>(d.dialog, "CbTargetSize");
    // Clearing the selection makes the typed text the value that OK reads, rather than a list
    // entry.
    c->setCurrentIndex(-1);
    c->setEditText(typed);
    d.clickOk();
    QCOMPARE(d.settings.Enc_target_size(), stored);
  }

  // A stored 8300 maps back to entry 1. Passing -1 as the page to prepare reopens the page shown
  // last. A stored value that matches no entry is shown as "N MB", and OK reads it back unchanged.
  void targetSizeEntries() {
    OpenDialog d(nullptr, OptionsDialog::Encoding);
    QComboBox *c = child<QComboBox>(d.dialog, "CbTargetSize");
    // "DVD-9 (8200 MB)" stores 8300, and 8300 shows that entry again.
    c->setCurrentIndex(1);
    d.clickOk();
    QCOMPARE(d.settings.Enc_target_size(), 8300);
    d.dialog.prepare(d.settings, nullptr, -1, &d.menu);
    QCOMPARE(c->currentIndex(), 1);
    QCOMPARE(d.dialog.currentPage(), int(OptionsDialog::Encoding)); // the page shown last
    // "Custom" puts 4400 in the box; another stored value shows as "N MB".
    QTest::keyClick(c, Qt::Key_Down); // activates the next entry, "Custom"
    QCOMPARE(c->currentText(), QStringLiteral("4400"));
    d.settings.setEnc_target_size(5000);
    d.dialog.copyToDialog();
    QCOMPARE(c->currentText(), QStringLiteral("5000 MB"));
    d.clickOk();
    QCOMPARE(d.settings.Enc_target_size(), 5000);
  }

  // A qmin outside the list (5) is shown as the medium entry, index 1. OK then saves that entry's
  // value, 2, so the 5 is lost.
  void qualityOutsideTheListShowsMediumAndSavesIt() {
    OpenDialog d;
    d.settings.setEnc_video_qmin(5);
    d.dialog.copyToDialog();
    QCOMPARE(child<QComboBox>(d.dialog, "cb_enc_quality")->currentIndex(), 1);
    d.clickOk();
    QCOMPARE(d.settings.Enc_video_qmin(), 2);
  }

  void writerAndSpeed() {
    // The engine takes ownership of the fake through the unique_ptr, so neither fake nor the
    // engine is deleted here separately.
    auto *fake = new TFakeBurner; // two writers, D and E
    TBurningEngine engine{std::unique_ptr<TBurnerLibrary>(fake)};
    {
      OpenDialog d(&engine, OptionsDialog::Burning);
      QComboBox *writers = child<QComboBox>(d.dialog, "dvd_writers_list");
      QVERIFY(writers->isEnabled());
      QCOMPARE(writers->count(), 2);
      // A lowercase 'e' still selects the second writer, "Writer two".
      d.settings.setBurn_Writer(QChar(u'e'));
      d.settings.setBurn_Speed(QStringLiteral("8x"));
      d.dialog.copyToDialog();
      QCOMPARE(writers->currentText(), QStringLiteral("Writer two"));
      QCOMPARE(child<QComboBox>(d.dialog, "dvd_speed_list")->currentText(), QStringLiteral("8x"));
      // A letter that no longer exists selects the first writer; an unknown speed "Max".
      d.settings.setBurn_Writer(QChar(u'Q'));
      d.settings.setBurn_Speed(QStringLiteral("7x"));
      d.dialog.copyToDialog();
      QCOMPARE(writers->currentIndex(), 0);
      d.clickOk();
      QCOMPARE(d.settings.Burn_Writer(), QChar(u'D'));
      QCOMPARE(d.settings.Burn_Speed(), QStringLiteral("Max"));
    }
    // Without an engine the list is disabled and the stored letter stays.
    OpenDialog d;
    d.settings.setBurn_Writer(QChar(u'E'));
    d.dialog.copyToDialog();
    QVERIFY(!child<QComboBox>(d.dialog, "dvd_writers_list")->isEnabled());
    d.clickOk();
    QCOMPARE(d.settings.Burn_Writer(), QChar(u'E'));
  }

  // The typed path ends in a separator; both the question text and the stored value drop it.
  // Answering No keeps the dialog open and the old folder. Answering Yes closes the dialog and
  // stores the path, but creates no folder.
  void workingFolderThatDoesNotExistIsConfirmed() {
    OpenDialog d;
    const QString missing = d.work.path() + QStringLiteral("/new/");
    child<QLineEdit>(d.dialog, "Gen_WorkingFolder")->setText(missing);
    d.answer = false;
    d.clickOk();
    QVERIFY(d.dialog.isVisible()); // "No": the dialog stays
    QCOMPARE(d.asked.size(), 1);
    QCOMPARE(d.asked[0],
             QStringLiteral("Creating folder|The folder \"%1\" doesn't exist.\nIf you continue, this "
                            "folder will be created.\nAre you sure?")
                 .arg(d.work.path() + QStringLiteral("/new")));
    QCOMPARE(d.settings.Gen_Workingfolder(), d.work.path());
    d.answer = true;
    d.clickOk();
    QVERIFY(!d.dialog.isVisible());
    // Stored without the trailing separator; not created here (the build creates it).
    QCOMPARE(d.settings.Gen_Workingfolder(), d.work.path() + QStringLiteral("/new"));
    QVERIFY(!QDir(d.settings.Gen_Workingfolder()).exists());
  }

  // Chapter times are shown as m:ss, with a step and a minimum of 15 s. Typing 12:45 gives 765 s.
  // The minimum segment starts at 15:00 (900 s), and one step down makes it 885 s, stored as
  // 885000 ms.
  void chapterTimesAreMinutesAndSeconds() {
    OpenDialog d(nullptr, OptionsDialog::Chapters);
    QSpinBox *every = child<QSpinBox>(d.dialog, "sp_chap_duration");
    QCOMPARE(every->text(), QStringLiteral("5:00")); // 300000 ms
    QCOMPARE(every->singleStep(), 15);
    QCOMPARE(every->minimum(), 15);
    every->selectAll();
    QTest::keyClicks(every, QStringLiteral("12:45"));
    QCOMPARE(every->value(), 765);
    QSpinBox *longer = child<QSpinBox>(d.dialog, "sp_min_chap_duration");
    QCOMPARE(longer->text(), QStringLiteral("15:00"));
    longer->stepDown();
    d.clickOk();
    QCOMPARE(d.settings.Chap_Duration_Ms(), qint64(765000));
    QCOMPARE(d.settings.Chap_Minimum_Segment_Duration_Ms(), qint64(885000));
  }

  // The nine names match the tabs by index, and the count check ties the tab count to PageCount
  // before any name is used.
  void screenshotsOfEveryPage() {
    auto *fake = new TFakeBurner;
    TBurningEngine engine{std::unique_ptr<TBurnerLibrary>(fake)};
    OpenDialog d(&engine);
    // Every page is captured at the dialog's preferred size, so the pictures share one size.
    d.dialog.resize(d.dialog.sizeHint());
    auto *tabs = child<QTabWidget>(d.dialog, "PcOptions");
    QCOMPARE(tabs->count(), int(OptionsDialog::PageCount));
    const char *names[] = {"general", "language",  "chapters", "menu",    "tvformat",
                           "burning", "subtitles", "audio",    "encoding"};
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QVERIFY(guitest::saveScreenshot(d.dialog,
                                               QStringLiteral("options-%1").arg(QLatin1String(names[i]))));
    }
  }
};

VIDORRA_GUI_TEST(OptionsDialogTest);
#include "OptionsDialog_test.moc"
