// The project edited through the window: two clips dropped on the tree, a title renamed in
// place, chapters added and moved, an audio delay set, a subtitle file dropped on a segment,
// segments moved, removed, and the project saved and loaded again.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/AudioDelayDialog.h"
#include "gui/DiscSpaceBar.h"
#include "gui/InfoPanel.h"
#include "gui/NodeTexts.h"
#include "gui/OptionsDialog.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"
#include "gui/ThumbnailWorker.h"
#include "gui/TimeDialog.h"
#include "gui/WindowActions.h"

#include "model/Project.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

using namespace guitest;
using Kind = gui::SegmentTreeModel::Kind;

namespace {

// Two clips dropped on the empty tree, as from a file manager.
void dropTwoClips(WindowUnderTest &w) {
  gui::SegmentTreeView &tree = w.window->tree();
  dropFiles(tree.viewport(), tree.viewport()->rect().center(), {clipA(), clipB()});
}

QString nodeText(const QModelIndex &i) {
  return i.data(Qt::DisplayRole).toString();
}

// Starts the in-place editor of the node, types the text and presses Enter.
void editInPlace(gui::SegmentTreeView &tree, const QModelIndex &index, const QString &text) {
  tree.scrollTo(index);
  tree.setCurrentIndex(index);
  tree.edit(index);
  QApplication::processEvents();
  QLineEdit *editor = nullptr;
  for (QLineEdit *e : tree.viewport()->findChildren<QLineEdit *>())
    if (e->isVisible())
      editor = e;
  QVERIFY2(editor, qPrintable("no line editor opened on " + index.data().toString()));
  // Del clears the selected text in the editor; it removes no title while an editor is open.
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  QVERIFY(editor->text().isEmpty());
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

void writeSrt(const QString &path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("1\n00:00:00,500 --> 00:00:02,000\nHello from the tree\n\n");
}

} // namespace

class ProjectEditingTest : public QObject {
  Q_OBJECT
private slots:
  void dropRenameChaptersDelaySubtitlesSaveLoad() {
    WindowUnderTest w;
    w.startUp();
    // The menu switched on in the options' Menu page (Settings menu).
    answerNextDialog([](QDialog *d) {
      QCOMPARE(static_cast<gui::OptionsDialog *>(d)->currentPage(), int(gui::OptionsDialog::Menu));
      d->findChild<QCheckBox *>(QStringLiteral("Auth_Integrate_Menu"))->setChecked(true);
      d->findChild<QPushButton *>(QStringLiteral("BtOk"))->click();
    });
    w.window->actions().settingsPages[gui::OptionsDialog::Menu]->trigger();
    QVERIFY(w.session->settings().Auth_Integrate_Menu());
    dropTwoClips(w);
    gui::SegmentTreeModel &model = w.window->treeModel();
    gui::SegmentTreeView &tree = w.window->tree();
    QCOMPARE(w.session->segments().Count(), 2);
    // Menu node first, then one node per clip, named after the files.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.nodeOf(model.index(0, 0)).kind, Kind::Menu);
    QCOMPARE(nodeText(model.segmentIndex(0)), QStringLiteral("gui_a - (~ 1 min.)"));
    QCOMPARE(nodeText(model.groupIndex(0, gui::SegmentTreeModel::AudioGroup)),
             QStringLiteral("Audio (1 stream)"));
    QVERIFY(w.window->statusBar()->currentMessage().startsWith(QStringLiteral("2 video(s), ~ 00:00:0")));
    QVERIFY(w.window->actions().saveProject->isEnabled());
    w.window->resize(900, 600);
    w.window->infoDock()->show();
    w.window->previewDock()->show();
    tree.expand(model.segmentIndex(0));
    tree.setCurrentIndex(model.segmentIndex(0));
    // The title's picture is decoded in the background and shown when it is there.
    QTRY_VERIFY(w.window->preview().pictureCurrent());
    QCOMPARE(w.window->preview().mode(), gui::PreviewPanel::Mode::Segment);
    QVERIFY(!w.window->preview().picture().isNull());
    QVERIFY(w.window->info().detailsText().contains(QStringLiteral("Stream count: 2")));
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("main-two-titles")));
    // Each title shows a picture of its video: the test pattern's colour bars.
    // Asked for by the tree, made in the background.
    (void)model.segmentIndex(1).data(Qt::DecorationRole);
    QTRY_COMPARE(model.thumbnails().pending(), 0);
    const QIcon thumb = model.segmentIndex(1).data(Qt::DecorationRole).value<QIcon>();
    const QImage thumbPicture = thumb.pixmap(QSize(64, 48)).toImage();
    QSet<QRgb> colours;
    for (int x = 0; x < thumbPicture.width(); x += 2)
      colours.insert(thumbPicture.pixel(x, thumbPicture.height() / 2) & 0xF0F0F0);
    QVERIFY2(colours.size() >= 5, qPrintable(QString::number(colours.size())));

    // The menu node shows the title menu's page; with one title a page (set in the options,
    // where it acts on the project at once), the slider turns pages.
    answerNextDialog([](QDialog *d) {
      d->findChild<QSpinBox *>(QStringLiteral("Menu_Entries_Per_Pages"))->setValue(1);
      d->findChild<QPushButton *>(QStringLiteral("BtOk"))->click();
    });
    w.window->actions().settings->trigger(); // the page shown last: Menu
    QCOMPARE(int(w.session->menu().entries_per_pages()), 1);
    tree.setCurrentIndex(model.menuIndex());
    QApplication::processEvents();
    gui::PreviewPanel &preview = w.window->preview();
    QCOMPARE(preview.mode(), gui::PreviewPanel::Mode::Menu);
    QVERIFY(!preview.picture().isNull());
    QCOMPARE(preview.detailsText(), QStringLiteral("Menu page #1"));
    QVERIFY(preview.slider()->isEnabled());
    QCOMPARE(preview.slider()->maximum(), 1);
    const QImage firstPage = preview.picture();
    preview.slider()->setValue(1);
    QCOMPARE(preview.detailsText(), QStringLiteral("Menu page #2"));
    QVERIFY(preview.picture() != firstPage);
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("menu-preview")));
    w.session->menu().setEntries_per_pages(4);

    // Rename the first title in place: its node, its menu text and the project follow.
    editInPlace(tree, model.segmentIndex(0), QStringLiteral("Holiday"));
    QCOMPARE(w.session->segments().Count(), 2);
    QCOMPARE(w.session->segments().Segments(0)->friendly_name, QStringLiteral("Holiday"));
    QCOMPARE(nodeText(model.groupIndex(0, gui::SegmentTreeModel::MenuTextGroup)),
             QStringLiteral("Menu text: \"Holiday\""));

    // Two chapters through the chapter dialog (the first one proposed at the interval).
    TChapter_collection *chapters = w.session->segments().Segments(0)->Chapters();
    chapters->Clear();
    tree.setCurrentIndex(model.segmentIndex(0));
    QString proposed;
    answerNextDialog([&](QDialog *d) {
      auto *time = qobject_cast<gui::TimeDialog *>(d);
      proposed = time->edit()->text();
      time->edit()->setText(QStringLiteral("1:40"));
      d->accept();
    });
    w.window->actions().addChapter->trigger();
    QCOMPARE(proposed, gui::chapterTimeText(w.session->settings().Chap_Duration_Ms() / 1000));
    answerNextDialog([](QDialog *d) {
      qobject_cast<gui::TimeDialog *>(d)->edit()->setText(QStringLiteral("0:30"));
      d->accept();
    });
    tree.setCurrentIndex(model.segmentIndex(0));
    w.window->actions().addChapter->trigger();
    QCOMPARE(chapters->SortedCount(), 2);
    QCOMPARE(chapters->Sorted(0)->start(), 30000);
    QCOMPARE(chapters->Sorted(1)->start(), 100000);
    const QModelIndex group = model.groupIndex(0, gui::SegmentTreeModel::ChapterGroup);
    QCOMPARE(nodeText(group), QStringLiteral("Chapter (2 entries)"));
    QCOMPARE(nodeText(model.index(1, 0, group)), QStringLiteral("#02 - 1:40"));
    // A dialog cancelled changes nothing.
    answerNextDialog([](QDialog *d) { d->reject(); });
    tree.setCurrentIndex(model.segmentIndex(0));
    w.window->actions().addChapter->trigger();
    QCOMPARE(chapters->SortedCount(), 2);

    // Move the first chapter past the second in place: "2:05" is 125 s; the list re-sorts.
    editInPlace(tree, model.index(0, 0, group), QStringLiteral("2:05"));
    QCOMPARE(chapters->Sorted(0)->start(), 100000);
    QCOMPARE(chapters->Sorted(1)->start(), 125000);
    QCOMPARE(nodeText(model.index(1, 0, group)), QStringLiteral("#02 - 2:05"));
    // Below the editor's 15 seconds: refused, the chapter stays.
    editInPlace(tree, model.index(0, 0, group), QStringLiteral("0:10"));
    QCOMPARE(chapters->Sorted(0)->start(), 100000);

    // The audio delay of the second title's stream.
    const QModelIndex audio = model.index(0, 0, model.groupIndex(1, gui::SegmentTreeModel::AudioGroup));
    QCOMPARE(model.nodeOf(audio).kind, Kind::AudioStream);
    tree.setCurrentIndex(audio);
    answerNextDialog([](QDialog *d) {
      qobject_cast<gui::AudioDelayDialog *>(d)->spin()->setValue(-250);
      d->accept();
    });
    w.window->actions().audioDelay->trigger();
    QCOMPARE(w.session->segments().Segments(1)->AudioStream(0)->delay, -250000);
    // Its check box leaves the stream out.
    QVERIFY(model.setData(audio, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(w.session->segments().Segments(1)->AudioStream(0)->discard);
    QVERIFY(model.setData(audio, Qt::Checked, Qt::CheckStateRole));

    // A subtitle file dropped on the second title's node is attached to it.
    const QString srt = w.folder.filePath("dialogue.en.srt");
    writeSrt(srt);
    tree.scrollTo(model.segmentIndex(1));
    const QRect row = tree.visualRect(model.segmentIndex(1));
    dropFiles(tree.viewport(), row.center(), {srt});
    QCOMPARE(w.session->segments().Count(), 2);
    QCOMPARE(w.session->segments().Segments(1)->External_Subts()->Count(), 1);
    const QModelIndex subtitles = model.groupIndex(1, gui::SegmentTreeModel::SubtitleGroup);
    QCOMPARE(nodeText(subtitles), QStringLiteral("Subtitle (1 stream)"));
    QVERIFY(nodeText(model.index(0, 0, subtitles)).endsWith(QStringLiteral("dialogue.en")));

    // Saved, then loaded into a fresh window: everything comes back.
    const QString project = w.folder.filePath("trip.Vidproj");
    QVERIFY(w.window->saveProject(project));
    WindowUnderTest other;
    other.startUp();
    QVERIFY(other.window->loadProject(project));
    TVideo_segments_collection &loaded = other.session->segments();
    QCOMPARE(loaded.Count(), 2);
    QCOMPARE(loaded.Segments(0)->friendly_name, QStringLiteral("Holiday"));
    QCOMPARE(loaded.Segments(0)->Chapters()->SortedCount(), 2);
    QCOMPARE(loaded.Segments(0)->Chapters()->Sorted(1)->start(), 125000);
    QCOMPARE(loaded.Segments(1)->AudioStream(0)->delay, -250000);
    QCOMPARE(loaded.Segments(1)->External_Subts()->Count(), 1);
    QCOMPARE(other.window->treeModel().rowCount(), 3);

    // A project file named on the command line opens that project.
    WindowUnderTest third;
    third.startUp({project});
    QCOMPARE(third.session->segments().Count(), 2);
    QCOMPARE(third.session->segments().Segments(0)->friendly_name, QStringLiteral("Holiday"));
    // The next tests start from the default settings again.
    third.session->settings().Reset();
    third.session->settings().Save();
  }

  void moveAndRemoveSegments() {
    WindowUnderTest w;
    w.startUp();
    w.session->settings().setAuth_Integrate_Menu(true);
    dropTwoClips(w);
    dropFiles(w.window.get(), w.window->rect().center(), {clipA()}); // on the window: a third title
    gui::SegmentTreeModel &model = w.window->treeModel();
    gui::SegmentTreeView &tree = w.window->tree();
    QCOMPARE(w.session->segments().Count(), 3);
    auto names = [&] {
      QStringList n;
      for (int i = 0; i < w.session->segments().Count(); ++i)
        n << QFileInfo(w.session->segments().Segments(i)->FirstFileName()).fileName();
      return n;
    };
    QCOMPARE(names(), (QStringList{"gui_a.avi", "gui_b.mkv", "gui_a.avi"}));

    // The first title cannot go up past the menu; down it goes.
    tree.setCurrentIndex(model.segmentIndex(0));
    w.window->actions().up->trigger();
    QCOMPARE(names(), (QStringList{"gui_a.avi", "gui_b.mkv", "gui_a.avi"}));
    w.window->actions().down->trigger();
    QCOMPARE(names(), (QStringList{"gui_b.mkv", "gui_a.avi", "gui_a.avi"}));
    QCOMPARE(model.nodeOf(tree.currentIndex()).segment, 1);

    // The menu node is not dragged; segments dropped onto a later segment go after it.
    QVERIFY(!(model.flags(model.menuIndex()) & Qt::ItemIsDragEnabled));
    std::unique_ptr<QMimeData> drag(model.mimeData({model.segmentIndex(0)}));
    QVERIFY(model.dropMimeData(drag.get(), Qt::MoveAction, -1, 0, model.segmentIndex(2)) == false);
    QCOMPARE(names(), (QStringList{"gui_a.avi", "gui_a.avi", "gui_b.mkv"}));

    // Del removes the selected titles; removing the menu node too empties the tree.
    tree.setCurrentIndex(model.segmentIndex(2));
    QTest::keyClick(&tree, Qt::Key_Delete);
    QCOMPARE(w.session->segments().Count(), 2);
    tree.selectAll();
    w.window->actions().removeSegment->trigger();
    QCOMPARE(w.session->segments().Count(), 0);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!w.window->actions().saveProject->isEnabled());
  }

  // The gauge under the tree follows the titles and the target size.
  void discSpaceBar() {
    WindowUnderTest w;
    w.startUp();
    gui::DiscSpaceBar &bar = *w.window->discSpace();
    QCOMPARE(bar.estimate().quality, gui::DiscSpaceEstimate::Quality::Empty);
    QCOMPARE(bar.value(), 0);
    dropTwoClips(w); // 6 s with two sound streams
    const gui::DiscSpaceEstimate &e = bar.estimate();
    QVERIFY(qAbs(e.durationUs - 6000000) < 100000);
    // A whole disc for six seconds: the video rate stops at the DVD's maximum.
    QCOMPARE(e.quality, gui::DiscSpaceEstimate::Quality::Comfortable);
    QCOMPARE(e.videoRate, 8500000);
    QVERIFY(e.usedBytes < e.targetBytes && bar.value() < 10);
    QVERIFY(bar.text().contains(QStringLiteral("video ~8500 kbit/s")));
    struct Case {
      int targetMb;
      gui::DiscSpaceEstimate::Quality quality;
    };
    // 2 MB: (16.8 Mbit - 1.15 Mbit of sound) / 6 s = 2.6 Mbit/s; 1 MB: 1.2 Mbit/s.
    for (const Case &c : {Case{2, gui::DiscSpaceEstimate::Quality::Reduced},
                          Case{1, gui::DiscSpaceEstimate::Quality::Poor}}) {
      w.session->settings().setEnc_target_size(c.targetMb);
      w.window->updateSummary();
      QCOMPARE(bar.estimate().quality, c.quality);
      QVERIFY(bar.value() >= 999); // the whole disc
    }
    // A stream left out gives its share to the video.
    const qint64 before = bar.estimate().videoRate;
    w.session->segments().Segments(0)->AudioStream(0)->discard = true;
    w.window->updateSummary();
    QVERIFY(bar.estimate().videoRate > before);
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("main-disc-space-poor")));
  }

  void nodeTexts() {
    WindowUnderTest w;
    // Frame-rate targets.
    QCOMPARE(gui::frameRateTarget(*w.session, 23.976),
             QStringLiteral("Target: Ntsc 29.97 Fps, pulldown required"));
    QCOMPARE(gui::frameRateTarget(*w.session, 25.0),
             QStringLiteral("Target: Pal 25 Fps, no pulldown required"));
    QCOMPARE(gui::frameRateTarget(*w.session, 15.0),
             QStringLiteral("Target: Ntsc 29.97 Fps, by Frame duplication"));
    QCOMPARE(gui::frameRateTarget(*w.session, 29.97),
             QStringLiteral("Target: Ntsc 29.97 Fps, no pulldown required"));
    // Aspect fractions with terms up to 100.
    QCOMPARE(gui::aspectFraction(16.0 / 9.0).num, 16);
    QCOMPARE(gui::aspectFraction(16.0 / 9.0).den, 9);
    QCOMPARE(gui::aspectFraction(2.35).num, 47);
    QCOMPARE(gui::aspectFraction(2.35).den, 20);
    // The third chapter at 754300 ms.
    Tchapter c;
    c.setStart(754300);
    QCOMPARE(c.DisplayText(2), QStringLiteral("#03 - 12:34"));
    // Chapter times as typed: minutes without a colon.
    QCOMPARE(gui::parseChapterTime("90"), 5400);
    QCOMPARE(gui::parseChapterTime("1:30"), 90);
    QCOMPARE(gui::parseChapterTime("0:10"), 10);
    QCOMPARE(gui::parseChapterTime("x"), -1);
    QCOMPARE(gui::chapterTimeText(754), QStringLiteral("12:34"));
  }
};

VIDORRA_GUI_TEST(ProjectEditingTest);
#include "ProjectEditing_test.moc"
