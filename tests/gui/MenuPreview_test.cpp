// The window's menu preview takes the build's menu decisions: a project of 16:9 titles
// previews 16:9 pages, one of 4:3 titles 4:3 ones; chapter menus add the titles'
// scene-selection pages to the page slider; and each page is the picture that
// `vidorra-cli menu-preview` draws for the same saved project.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/FileAdding.h"
#include "gui/MenuPreview.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"

#include "model/Project.h"

#include <QDockWidget>
#include <QProcess>
#include <QSlider>
#include <QTest>

using namespace guitest;

namespace {

// The menu node selected: the preview shows page 1 with its slider.
void showMenu(WindowUnderTest &w) {
  w.session->menu().setPresent(true);
  w.session->notifyProjectChanged();
  w.window->projectReplaced();
  w.window->previewDock()->show();
  gui::SegmentTreeModel &model = w.window->treeModel();
  w.window->tree().setCurrentIndex(model.segmentIndex(0));
  w.window->tree().setCurrentIndex(model.menuIndex());
  QApplication::processEvents();
}

// Page `page` (from 1) of the saved project's menu as the command line draws it.
QImage commandLinePage(const QString &project, const QString &png, int page) {
  QProcess cli;
  cli.start(QStringLiteral(VIDORRA_CLI),
            {QStringLiteral("menu-preview"), QStringLiteral("--project"), project, QStringLiteral("-o"), png,
             QStringLiteral("--page"), QString::number(page)});
  if (!cli.waitForFinished(120000) || cli.exitCode() != 0) {
    qWarning("%s", cli.readAllStandardError().constData());
    return {};
  }
  return QImage(png).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class MenuPreviewTest : public QObject {
  Q_OBJECT
private slots:
  void shapeOfTheTitles() {
    WindowUnderTest w;
    w.startUp();
    w.window->fileAdding().addFiles({clipB()}); // 16:9
    showMenu(w);
    gui::PreviewPanel &preview = w.window->preview();
    QCOMPARE(preview.mode(), gui::PreviewPanel::Mode::Menu);
    QCOMPARE(preview.picture().size(), QSize(720, 406)); // 720 × 9 ÷ 16, rounded up to even

    // One 4:3 title more: most titles are not 16:9 any more, the pages are 4:3.
    w.window->fileAdding().addFiles({clipA()});
    showMenu(w);
    QCOMPARE(preview.picture().size(), QSize(720, 540));
  }

  void scenePagesAndTheCommandLinesPictures() {
    WindowUnderTest w;
    w.startUp();
    w.window->fileAdding().addFiles({clipA(), clipB()});
    TVideo_segments_collection &segments = w.session->segments();
    QCOMPARE(segments.Count(), 2);
    segments.Segments(0)->Chapters()->Clear();
    segments.Segments(0)->Chapters()->AddChapter(1000);
    segments.Segments(0)->Chapters()->AddChapter(2000);
    segments.Segments(1)->Chapters()->Clear();
    showMenu(w);
    gui::PreviewPanel &preview = w.window->preview();
    QSlider *slider = preview.slider();
    // Two titles on one title page, nothing else.
    QCOMPARE(slider->maximum(), 0);
    QVERIFY(!slider->isEnabled());
    const QImage titlePage = preview.picture();

    // Chapter menus: the title with chapters gets its scene-selection page.
    w.session->menu().chapter_menus = true;
    showMenu(w);
    QCOMPARE(slider->maximum(), 1);
    QVERIFY(slider->isEnabled());
    slider->setValue(1);
    QCOMPARE(preview.detailsText(), QStringLiteral("Menu page #2"));
    const QImage scenePage = preview.picture();
    QVERIFY(scenePage != titlePage);
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("menu-preview-scenes")));

    // The command line draws the same pages for the saved project.
    const QString project = w.folder.path() + QStringLiteral("/menu.Vidproj");
    QVERIFY(w.session->projectFile().SaveProject(project));
    int pages = 0;
    const QImage pictures[] = {gui::drawMenuPage(*w.session, 0, &pages),
                               gui::drawMenuPage(*w.session, 1, &pages)};
    QCOMPARE(pages, 2);
    QCOMPARE(pictures[1], scenePage);
    for (int page = 1; page <= 2; ++page) {
      const QImage cli = commandLinePage(project, w.folder.path() + QStringLiteral("/page.png"), page);
      QVERIFY2(!cli.isNull(), "vidorra-cli menu-preview failed");
      QCOMPARE(cli.size(), pictures[page - 1].size());
      QVERIFY2(cli == pictures[page - 1].convertToFormat(QImage::Format_RGB32),
               qPrintable(QStringLiteral("page %1 differs").arg(page)));
    }
  }
};

VIDORRA_GUI_TEST(MenuPreviewTest);
#include "MenuPreview_test.moc"
