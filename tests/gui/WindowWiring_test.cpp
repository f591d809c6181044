// The window's dialogs and panels reached the way a user reaches them: the options from the
// Settings menu (the disc-space bar follows the new target size), the about box from the Help
// menu, the log in its dock (entries of other threads too), and the language switched at run
// time: every text of the window and of an open dialog changes and comes back to English.

#include "DialogSupport.h"
#include "GuiFixture.h"
#include "GuiTests.h"

#include "Version.h"
#include "components/LangPack.h"
#include "components/Logger.h"
#include "components/RegistryKey.h"
#include "components/TextStorage.h"
#include "gui/AboutDialog.h"
#include "gui/DiscSpaceBar.h"
#include "gui/LanguageMenu.h"
#include "gui/LanguageSwitch.h"
#include "gui/LogPanel.h"
#include "gui/OptionsDialog.h"
#include "gui/SegmentTreeView.h"
#include "gui/WindowActions.h"
#include "gui/WindowDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <thread>

using namespace guitest;
using namespace dialogtest;

namespace {

void dropTwoClips(WindowUnderTest &w) {
  gui::SegmentTreeView &tree = w.window->tree();
  dropFiles(tree.viewport(), tree.viewport()->rect().center(), {clipA(), clipB()});
}

// Every text of the window that is not a widget's: menu titles, the menus' items, the docks'
// titles and the status bar. The language names of the language menu are left out.
QStringList menuAndBarTexts(gui::MainWindow &window) {
  QStringList texts;
  std::function<void(QMenu *)> walk = [&](QMenu *menu) {
    texts << menu->title();
    for (QAction *a : menu->actions()) {
      if (a->isSeparator())
        continue;
      if (a->menu())
        walk(a->menu());
      else if (!a->property("vidorraCodeText").toBool())
        texts << a->text();
    }
  };
  for (QAction *a : window.menuBar()->actions())
    walk(a->menu());
  for (QDockWidget *d : {window.logDock(), window.infoDock(), window.previewDock()})
    texts << d->windowTitle();
  texts << window.statusBar()->currentMessage();
  return texts;
}

QStringList untranslated(const QStringList &texts) {
  QStringList left;
  for (const QString &t : texts)
    if (!t.startsWith(kMark))
      left << t;
  return left;
}

} // namespace

class WindowWiringTest : public QObject {
  Q_OBJECT
private slots:
  // "Encoding" in the Settings menu opens the options on that page; OK stores and saves the
  // target size and the gauge under the tree follows. The tool bar's button opens the page
  // shown last.
  void optionsFromTheSettingsMenu() {
    WindowUnderTest w;
    w.startUp();
    dropTwoClips(w);
    gui::DiscSpaceBar &bar = *w.window->discSpace();
    const qint64 before = bar.estimate().targetBytes;
    QCOMPARE(w.session->settings().Enc_target_size(), 4400);

    bool answered = false;
    answerNextDialog([&answered](QDialog *d) {
      auto *options = qobject_cast<gui::OptionsDialog *>(d);
      QVERIFY(options);
      QCOMPARE(options->currentPage(), int(gui::OptionsDialog::Encoding));
      options->findChild<QComboBox *>(QStringLiteral("CbTargetSize"))->setCurrentIndex(1); // DVD-9
      QTest::mouseClick(options->findChild<QPushButton *>(QStringLiteral("BtOk")), Qt::LeftButton);
      answered = true;
    });
    w.window->actions().settingsPages[gui::OptionsDialog::Encoding]->trigger();
    QVERIFY(answered);
    QCOMPARE(w.session->settings().Enc_target_size(), 8300);
    TVidorraSettings stored(QApplication::applicationDirPath());
    QVERIFY(stored.Load());
    QCOMPARE(stored.Enc_target_size(), 8300);
    QCOMPARE(bar.estimate().targetBytes * 4400, before * 8300);

    // The tool bar's settings button: the page shown last; Cancel changes nothing.
    auto *tools = w.window->findChild<QToolBar *>(QStringLiteral("Tb_Tree_tools"));
    QVERIFY(tools->actions().contains(w.window->actions().settings));
    answered = false;
    answerNextDialog([&answered](QDialog *d) {
      auto *options = qobject_cast<gui::OptionsDialog *>(d);
      QVERIFY(options);
      QCOMPARE(options->currentPage(), int(gui::OptionsDialog::Encoding));
      options->findChild<QComboBox *>(QStringLiteral("CbTargetSize"))->setCurrentIndex(0);
      QTest::mouseClick(options->findChild<QPushButton *>(QStringLiteral("BtCancel")), Qt::LeftButton);
      answered = true;
    });
    w.window->actions().settings->trigger();
    QVERIFY(answered);
    QCOMPARE(w.session->settings().Enc_target_size(), 8300);
    // The next tests start from the default settings again.
    w.session->settings().Reset();
    w.session->settings().Save();
  }

  void aboutBoxFromTheHelpMenu() {
    WindowUnderTest w;
    w.startUp();
    QString version;
    answerNextDialog([&version](QDialog *d) {
      QVERIFY(qobject_cast<gui::AboutDialog *>(d));
      version = d->findChild<QLabel *>(QStringLiteral("LbVersionNumber"))->text();
      d->reject();
    });
    w.window->actions().about->trigger();
    QCOMPARE(version, QStringLiteral(VIDORRA_VERSION));
  }

  // The log dock holds the log panel: the program's entries, newest first; an entry of another
  // thread arrives once the window's thread takes it from its queue.
  void logDockShowsTheLogLive() {
    WindowUnderTest w;
    w.startUp();
    QCOMPARE(w.window->logDock()->widget(), &w.window->logPanel());
    w.window->actions().showLog->trigger();
    QVERIFY(w.window->logDock()->isVisible());
    gui::LogModel &model = w.window->logPanel().model();
    TLog &log = w.session->log();
    log.Warning("Written on the window's thread");
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Written on the window's thread"));
    std::thread worker([&log] { log.Info("Written on a worker thread"); });
    worker.join();
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Written on the window's thread"));
    QTRY_COMPARE(model.index(0, 1).data().toString(), QStringLiteral("Written on a worker thread"));
    dropTwoClips(w); // adding files logs what was found
    QVERIFY(model.rowCount() > 3);
    w.window->resize(900, 600);
    w.window->resizeDocks({w.window->logDock()}, {220}, Qt::Vertical);
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("main-log")));
    w.window->actions().showLog->trigger(); // leave a fresh layout to the next tests
  }

  // A language applied at run time reaches every text of the window — captions of actions and
  // menus through the window's text store or their own entries, the panels, the status bar —
  // and of an open dialog; English again restores every one of them.
  void languageSwitchChangesEveryTextOfTheWindow() {
    WindowUnderTest w;
    w.startUp();
    dropTwoClips(w);
    gui::MainWindow &window = *w.window;
    window.resize(900, 600);
    window.actions().showInfo->trigger();
    window.actions().showLog->trigger();
    gui::LanguageSwitch &languages = w.session->languages();
    // The language menu sits in the Settings menu, English chosen.
    QVERIFY(window.languageMenu());
    QCOMPARE(window.languageMenu()->actions().first()->text(), QStringLiteral("English"));
    QVERIFY(window.languageMenu()->actions().first()->isChecked());

    gui::OptionsDialog &options = window.dialogs().options();
    options.applyTheme = [](const QString &) {};
    options.prepare(w.session->settings(), w.session->burner(), gui::OptionsDialog::Menu, &w.session->menu());
    options.show();
    const QStringList englishBars = menuAndBarTexts(window);
    const QStringList englishWidgets = visibleTexts(&window);
    const QStringList englishOptions = visibleTexts(&options);
    const QString addCaption = window.actions().addSegment->text();
    QCOMPARE(addCaption, QStringLiteral("Add video file"));

    // Only the window's text store is translated: the actions and menus follow it.
    languages.UseRecord(mockLanguage({}, {&w.session->windowTexts()}));
    QVERIFY2(untranslated(menuAndBarTexts(window)).isEmpty(),
             qPrintable(untranslated(menuAndBarTexts(window)).join(" | ")));
    QVERIFY(window.actions().addSegment->toolTip().startsWith(kMark));
    QVERIFY(w.session->texts().Ts(QStringLiteral("Operation complete.")).startsWith(kMark));

    // Every component and store: the window's widgets and the open dialog too.
    QList<QWidget *> windows{&window};
    for (QDialog *d : window.findChildren<QDialog *>()) // the options and the update question
      windows << d;
    const TTextStorage logStore(QStringLiteral("Frm_VidorraMain.TsLog"), gui::LogPanel::messageTexts());
    TLanguageRecord all = mockLanguage(windows, {&w.session->windowTexts(), &logStore});
    languages.UseRecord(all);
    QVERIFY(window.logPanel()
                .model()
                .headerData(1, Qt::Horizontal, Qt::DisplayRole)
                .toString()
                .startsWith(kMark));
    QVERIFY2(untranslated(menuAndBarTexts(window)).isEmpty(),
             qPrintable(untranslated(menuAndBarTexts(window)).join(" | ")));
    QVERIFY2(untranslated(visibleTexts(&window)).isEmpty(),
             qPrintable(untranslated(visibleTexts(&window)).join(" | ")));
    QVERIFY2(untranslated(visibleTexts(&options)).isEmpty(),
             qPrintable(untranslated(visibleTexts(&options)).join(" | ")));
    options.hide();
    QVERIFY(saveScreenshot(window, QStringLiteral("main-translated")));
    // The Settings menu with the language menu, as it opens.
    QMenu *settingsMenu = window.menuBar()->actions()[2]->menu();
    settingsMenu->popup(window.mapToGlobal(QPoint(100, 30)));
    QVERIFY(saveScreenshot(*settingsMenu, QStringLiteral("main-settings-menu-translated")));
    settingsMenu->hide();

    // A component's own entry wins over the store's line for the same English text.
    TLangEntry own;
    own.path = QStringLiteral("Frm_VidorraMain.ActAddSegment");
    own.caption = {ltf_Translated | 1, QStringLiteral("Ajouter une vidéo")};
    TLanguageRecord withOwn = mockLanguage({}, {&w.session->windowTexts()});
    withOwn.Entries.prepend(own);
    languages.UseRecord(withOwn);
    QCOMPARE(window.actions().addSegment->text(), QStringLiteral("Ajouter une vidéo"));
    QVERIFY(window.actions().removeSegment->text().startsWith(kMark));

    // English again: every text as it was.
    languages.UseRecord(std::nullopt);
    QCOMPARE(menuAndBarTexts(window), englishBars);
    QCOMPARE(visibleTexts(&window), englishWidgets);
    QCOMPARE(visibleTexts(&options), englishOptions);
    QCOMPARE(window.actions().addSegment->text(), addCaption);
    window.actions().showInfo->trigger();
    window.actions().showLog->trigger();
  }

  // A language file beside the program, chosen in the window's language menu: the window's
  // texts switch at once and the choice is remembered; English again through the same menu.
  void languageFileChosenInTheWindowsMenu() {
    WindowUnderTest w;
    w.startUp();
    QTemporaryDir exe;
    QVERIFY(QDir(exe.path()).mkpath(QStringLiteral("lang")));
    TLanguageRecord french = mockLanguage({}, {&w.session->windowTexts()});
    french.Name3 = QStringLiteral("French");
    TLangList &list = w.session->languages().List();
    list.setExecutableFolder(exe.path());
    QVERIFY(french.SaveToFile(list.LanguageFileName(0x040C)));
    list.Scan();
    gui::LanguageMenu *menu = w.window->languageMenu();
    menu->refill();
    QCOMPARE(menu->actions().size(), 2);

    menu->actions()[1]->trigger();
    QVERIFY(w.window->actions().addSegment->text().startsWith(kMark));
    QVERIFY(w.window->statusBar()->currentMessage().startsWith(kMark));
    QCOMPARE(OpenRegistryKey(list.RegKey())->value(QStringLiteral("Lng_LangId")).toLongLong(), 0x040C);
    QTRY_VERIFY(menu->actions().size() == 2 && menu->actions()[1]->isChecked()); // rebuilt after the switch
    // The program's default menu title follows the language; one the user wrote would stay.
    QVERIFY(w.session->settings().Menu_Default_title().startsWith(kMark));

    menu->actions()[0]->trigger();
    QCOMPARE(w.window->actions().addSegment->text(), QStringLiteral("Add video file"));
    QCOMPARE(w.window->statusBar()->currentMessage(),
             QStringLiteral("Drag & drop video files to the list or click the add button"));
    QCOMPARE(OpenRegistryKey(list.RegKey())->value(QStringLiteral("Lng_LangId")).toLongLong(), 0x0409);
    QCOMPARE(w.session->settings().Menu_Default_title(), QStringLiteral("My DVD"));
    w.session->settings().setMenu_Default_title(QStringLiteral("Holiday"));
    menu->actions()[1]->trigger();
    QCOMPARE(w.session->settings().Menu_Default_title(), QStringLiteral("Holiday"));
    QTRY_VERIFY(menu->actions().size() == 2 && menu->actions()[1]->isChecked());
    menu->actions()[0]->trigger();
  }
};

VIDORRA_GUI_TEST(WindowWiringTest);
#include "WindowWiring_test.moc"
