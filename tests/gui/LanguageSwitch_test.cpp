// Switching the language at run time: every text of the open dialogs changes without a
// restart and comes back to English; language files found in the language folder are listed
// in the language menu and the options' language page, and choosing one switches and is
// remembered.

#include "DialogSupport.h"
#include "GuiFixture.h"
#include "GuiTests.h"

#include "burning/BurningEngine.h"
#include "burning/FakeBurner.h"
#include "components/Logger.h"
#include "components/RegistryKey.h"
#include "components/TextStorage.h"
#include "gui/AboutDialog.h"
#include "gui/BurnDialog.h"
#include "gui/LanguageMenu.h"
#include "gui/LanguageSwitch.h"
#include "gui/LogPanel.h"
#include "gui/OptionsDialog.h"
#include "gui/UpdateDialog.h"
#include "model/Project.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace dialogtest;

namespace {

// Keeps only the texts that do not begin with kMark. An empty result means every text came from
// the installed record, and a failing check prints whatever is left.
QStringList untranslated(const QStringList &texts) {
  QStringList left;
  for (const QString &t : texts)
    if (!t.startsWith(kMark))
      left << t;
  return left;
}

} // namespace

class LanguageSwitchTest : public QObject {
  Q_OBJECT
private slots:
  // The English texts of the four windows are recorded first. A record built by mockLanguage is
  // then installed, and every text is expected to start with kMark. Installing no record must
  // bring back exactly the recorded English, in the same order.
  void everyTextOfTheOpenDialogsChanges() {
    QTemporaryDir dir;
    TLangList list;
    list.setAutoload(false);
    gui::LanguageSwitch languages(list);
    TShellTexts texts;
    TVidorraSettings settings(QStringLiteral("/opt/vidorra"));
    settings.Reset();
    TMenuStorage menu;
    // The engine takes `fake` as a unique_ptr and so owns and deletes it; the raw pointer is never
    // deleted here.
    auto *fake = new TFakeBurner;
    TBurningEngine engine{std::unique_ptr<TBurnerLibrary>(fake)};
    TLog log(dir.path());
    log.SetAutosave(false);

    gui::OptionsDialog options(&languages);
    options.applyTheme = [](const QString &) {};
    options.prepare(settings, &engine, gui::OptionsDialog::Menu, &menu);
    options.show();
    gui::BurnDialog burn(texts, &languages);
    gui::BurnDialog::Request request;
    request.folder = dir.path().toStdString();
    burn.start(engine, settings, request);
    burn.show();
    auto *burnTitle = burn.findChild<QLabel *>(QStringLiteral("LbTitle"));
    auto *burnStatus = burn.findChild<QLabel *>(QStringLiteral("LbStatus"));
    // QTRY polls with the event loop running. The English status must have settled before the
    // texts are recorded, or the list compared at the end would hold an earlier status.
    QTRY_COMPARE(burnStatus->text(), QStringLiteral("No media in device"));
    gui::AboutDialog about(&languages);
    gui::UpdateDialog update(&languages);
    // The parent carries the name that begins the log store's path "Frm_VidorraMain.TsLog".
    QWidget logWindow;
    logWindow.setObjectName(QStringLiteral("Frm_VidorraMain"));
    gui::LogPanel panel(log, &languages, &logWindow);
    // The log panel is not in this list; only its column header is checked, separately, below.
    const QList<QWidget *> windows{&options, &burn, &about, &update};

    QList<QStringList> english;
    for (QWidget *w : windows) {
      english << visibleTexts(w);
      // More than three texts per window, so the later checks cover a real set and not an empty
      // one.
      QVERIFY2(english.last().size() > 3, qPrintable(w->objectName()));
    }
    TTextStorage optionsStore(QStringLiteral("Frm_Options.TsOptions"), gui::OptionsDialog::messageTexts());
    TTextStorage logStore(QStringLiteral("Frm_VidorraMain.TsLog"), gui::LogPanel::messageTexts());
    TTextStorage updateStore(QStringLiteral("Frm_AskForUpdate.TsUpdate"), gui::UpdateDialog::messageTexts());
    // One call switches every open dialog at once, without closing or reopening any of them.
    languages.UseRecord(mockLanguage(windows, {&optionsStore, &logStore, &updateStore, &texts.TsBurn}));

    for (qsizetype i = 0; i < windows.size(); ++i) {
      const QStringList now = visibleTexts(windows[i]);
      // Translating must neither add nor drop a text; this keeps `english[i]` aligned item by item
      // for the return to English.
      QCOMPARE(now.size(), english[i].size());
      QVERIFY2(untranslated(now).isEmpty(),
               qPrintable(windows[i]->objectName() + ": " + untranslated(now).join(" | ")));
    }
    // Texts the dialogs make themselves come from their stores.
    QVERIFY(burnTitle->text().startsWith(kMark));
    QVERIFY(burnStatus->text().startsWith(kMark));
    // Column 1's header, which reads "Description" again once the record is removed.
    QVERIFY(panel.model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().startsWith(kMark));
    QVERIFY(
        options.findChild<QListWidget *>(QStringLiteral("LbLanguages"))->item(0)->text().startsWith(kMark));
    QVERIFY(options.findChild<QLabel *>(QStringLiteral("LbTitleFontSample"))->text().startsWith(kMark));
    // Resized to its size hint so the translated texts fit before the picture is taken.
    options.resize(options.sizeHint());
    QVERIFY(guitest::saveScreenshot(options, QStringLiteral("options-menu-translated")));
    burn.resize(burn.sizeHint());
    QVERIFY(guitest::saveScreenshot(burn, QStringLiteral("burn-dialog-translated")));

    // Back to English: every text as it was.
    languages.UseRecord(std::nullopt);
    // Whole lists are compared, so both the order and the count must match the recording.
    for (qsizetype i = 0; i < windows.size(); ++i)
      QCOMPARE(visibleTexts(windows[i]), english[i]);
    QCOMPARE(panel.model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Description"));
    QCOMPARE(burnStatus->text(), QStringLiteral("No media in device"));
  }

  void languageFilesAreListedChosenAndRemembered() {
    QTemporaryDir exe;
    // The language file goes into "lang" under the executable folder, the same subfolder given to
    // setSubDir below.
    QVERIFY(QDir(exe.path()).mkpath(QStringLiteral("lang")));
    // A French file that translates one check box of the options.
    TLanguageRecord french;
    french.LanguageId = 0x040C;
    french.Name1 = QStringLiteral("Français");
    french.Name2 = QStringLiteral("Français");
    french.Name3 = QStringLiteral("French");
    french.Version = (2u << 24) | (1u << 16);
    TLangEntry e;
    // The entry path is the dialog's object name, a dot, then the widget's object name; the check
    // box is found under that name further down.
    e.path = QStringLiteral("Frm_Options.Gen_FlipPreview");
    e.caption = {ltf_Translated | 1, QStringLiteral("Retourner l'aperçu")};
    french.Entries.append(e);
    TLangList list;
    list.setFilePrefix(QStringLiteral("VXK_"));
    list.setSubDir(QStringLiteral("lang"));
    list.setRegKey(QStringLiteral("Software\\Qiv\\Vidorra"));
    list.setExecutableFolder(exe.path());
    // LanguageFileName builds the name from the prefix, subfolder and executable folder, so it
    // must be called after they are set. Otherwise Scan would not find the saved file.
    QVERIFY(french.SaveToFile(list.LanguageFileName(0x040C)));
    list.Scan();
    // One language only, because English comes from no file.
    QCOMPARE(list.Languages().size(), 1);

    gui::LanguageSwitch languages(list);
    gui::LanguageMenu menu(languages);
    // English comes first and is checked at the start, followed by one action per scanned file.
    QCOMPARE(menu.actions().size(), 2);
    QCOMPARE(menu.actions()[0]->text(), QStringLiteral("English"));
    QVERIFY(menu.actions()[0]->isChecked());
    // The label is built as "Name1 [version] - Name3".
    QCOMPARE(menu.actions()[1]->text(), QStringLiteral("Français [2.1.0.0] - French"));

    TVidorraSettings settings(QStringLiteral("/opt/vidorra"));
    settings.Reset();
    gui::OptionsDialog options(&languages);
    options.applyTheme = [](const QString &) {};
    options.prepare(settings, nullptr, gui::OptionsDialog::Language, nullptr);
    options.show();
    auto *flip = options.findChild<QCheckBox *>(QStringLiteral("Gen_FlipPreview"));
    QCOMPARE(flip->text(), QStringLiteral("Flip preview"));

    // The check box changes at once, with no polling, and the chosen id is written to the key the
    // list was given.
    menu.actions()[1]->trigger();
    QCOMPARE(flip->text(), QStringLiteral("Retourner l'aperçu"));
    QCOMPARE(OpenRegistryKey(list.RegKey())->value(QStringLiteral("Lng_LangId")).toLongLong(), 0x040C);
    // The menu is rebuilt after the switch, so `actions()` is read again on each poll.
    QTRY_VERIFY(menu.actions().size() == 2 && menu.actions()[1]->isChecked()); // rebuilt after the switch

    // The options' language page switches too: English is its first line.
    auto *page = options.findChild<QListWidget *>(QStringLiteral("LbLanguages"));
    QCOMPARE(page->count(), 2);
    // The page's current row follows the language chosen through the menu.
    QCOMPARE(page->currentRow(), 1);
    QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, page->visualItemRect(page->item(0)).center());
    QTRY_COMPARE(flip->text(), QStringLiteral("Flip preview"));
    // English has index -1 and is stored as 0x0409.
    QCOMPARE(languages.CurrentIndex(), -1);
    QCOMPARE(OpenRegistryKey(list.RegKey())->value(QStringLiteral("Lng_LangId")).toLongLong(), 0x0409);
  }
};

VIDORRA_GUI_TEST(LanguageSwitchTest);
#include "LanguageSwitch_test.moc"
