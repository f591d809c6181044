// The pictures the window decodes in the background: the segment nodes' thumbnails and the
// idle preview. Adding files never waits for them, they reach the right nodes after moves and
// removals (also while they are still being decoded), and the preview shows the answer to
// the latest question only.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/FileAdding.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentEditing.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"
#include "gui/ThumbnailWorker.h"

#include "model/Project.h"

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTest>

using namespace guitest;

namespace {

// Links with names of their own to clips A (4:3) and B (16:9), alternately: each is a file the
// window has not seen.
QStringList linkedClips(const QString &folder, const QString &prefix, int count) {
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString source = i % 2 ? clipB() : clipA();
    const QString link = folder + u'/' + prefix + QString::number(i) + u'.' + QFileInfo(source).suffix();
    if (!QFile::link(source, link))
      return {};
    files << link;
  }
  return files;
}

// What a node shows: nothing yet (the plain picture), a 4:3 picture filling the box, or a 16:9
// one with black bands above and below.
enum class Thumb { None, Full, Banded };

Thumb thumbOf(const gui::SegmentTreeModel &model, int segment) {
  const QIcon icon = model.segmentIndex(segment).data(Qt::DecorationRole).value<QIcon>();
  const QImage picture = icon.pixmap(QSize(64, 48)).toImage().convertToFormat(QImage::Format_RGB32);
  if (picture.size() != QSize(64, 48))
    return Thumb::None;
  // The test pattern has many colours across its middle; the plain picture does not.
  QSet<QRgb> colours;
  for (int x = 0; x < picture.width(); x += 2)
    colours.insert(picture.pixel(x, picture.height() / 2) & 0xF0F0F0);
  if (colours.size() < 5)
    return Thumb::None;
  int lit = 0;
  for (int x = 0; x < picture.width(); ++x)
    lit += qGray(picture.pixel(x, 1)) > 24;
  return lit == 0 ? Thumb::Banded : Thumb::Full;
}

Thumb expectedThumb(const TVideoSegmentstorage &segment) {
  return QFileInfo(segment.FirstFileName()).canonicalFilePath() == QFileInfo(clipB()).canonicalFilePath()
             ? Thumb::Banded
             : Thumb::Full;
}

int thumbsShown(const gui::SegmentTreeModel &model) {
  int n = 0;
  for (int i = 0; i < model.segmentCount(); ++i)
    n += thumbOf(model, i) != Thumb::None;
  return n;
}

} // namespace

class BackgroundPicturesTest : public QObject {
  Q_OBJECT
private slots:
  void thumbnailsArriveAfterAddingAndFollowTheirSegments() {
    WindowUnderTest w;
    w.startUp();
    gui::SegmentTreeModel &model = w.window->treeModel();
    const QStringList ten = linkedClips(w.folder.path(), QStringLiteral("clip"), 10);
    QCOMPARE(ten.size(), 10);
    w.window->fileAdding().addFiles(ten);
    QCOMPARE(model.segmentCount(), 10);
    // Adding has returned; the tree answers at once with the plain picture and asks the worker.
    QCOMPARE(thumbsShown(model), 0);
    QVERIFY(model.thumbnails().pending() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(thumbsShown(model), 10, 30000);
    for (int i = 0; i < 10; ++i)
      QCOMPARE(thumbOf(model, i), expectedThumb(*w.session->segments().Segments(i)));

    // Ten more, and while their pictures are being made, every other one is removed and the
    // last one moved to the top: the pictures land on the nodes of their files.
    const QStringList more = linkedClips(w.folder.path(), QStringLiteral("more"), 10);
    w.window->fileAdding().addFiles(more);
    QCOMPARE(model.segmentCount(), 20);
    QCOMPARE(thumbsShown(model), 10);
    gui::SegmentTreeView &tree = w.window->tree();
    tree.selectionModel()->clearSelection();
    for (int i = 10; i < 20; i += 2)
      tree.selectionModel()->select(model.segmentIndex(i), QItemSelectionModel::Select);
    w.window->editing().removeSelected();
    QCOMPARE(model.segmentCount(), 15);
    model.moveSegments({14}, 0);
    QTRY_COMPARE_WITH_TIMEOUT(model.thumbnails().pending(), 0, 30000);
    QApplication::processEvents();
    QCOMPARE(thumbsShown(model), 15);
    for (int i = 0; i < 15; ++i)
      QCOMPARE(thumbOf(model, i), expectedThumb(*w.session->segments().Segments(i)));

    // The window may go while pictures are still being made.
    w.window->fileAdding().addFiles(linkedClips(w.folder.path(), QStringLiteral("last"), 6));
    (void)thumbsShown(model);
    QVERIFY(model.thumbnails().pending() > 0);
  }

  void previewShowsTheLatestSecondOnly() {
    WindowUnderTest w;
    w.startUp();
    w.window->resize(900, 600);
    w.window->previewDock()->show();
    gui::SegmentTreeModel &model = w.window->treeModel();
    gui::SegmentTreeView &tree = w.window->tree();
    w.window->fileAdding().addFiles({clipLong()});
    gui::PreviewPanel &preview = w.window->preview();
    tree.setCurrentIndex(model.segmentIndex(0));
    // Selecting returns before the picture is decoded; it is shown when it comes.
    QCOMPARE(preview.mode(), gui::PreviewPanel::Mode::Segment);
    QVERIFY(!preview.pictureCurrent());
    QTRY_VERIFY(preview.pictureCurrent());
    QCOMPARE(preview.slider()->value(), 15);
    QCOMPARE(preview.detailsText(), QStringLiteral("Preview time: 00:00:15.000"));

    // The slider dragged over the whole file and left at 7 s: the picture of 7 s stays.
    for (int second = 0; second <= 29; ++second)
      preview.slider()->setValue(second);
    preview.slider()->setValue(7);
    QTRY_VERIFY(preview.pictureCurrent());
    QCOMPARE(preview.detailsText(), QStringLiteral("Preview time: 00:00:07.000"));
    QTest::qWait(200);
    QCOMPARE(preview.detailsText(), QStringLiteral("Preview time: 00:00:07.000"));
    QVERIFY(!preview.picture().isNull());

    // A picture still on its way when the panel turns to something else is dropped.
    preview.slider()->setValue(20);
    preview.showLogo();
    const QImage logo = preview.picture();
    QTest::qWait(300);
    QCOMPARE(preview.mode(), gui::PreviewPanel::Mode::Logo);
    QCOMPARE(preview.picture(), logo);

    // A file that cannot be opened: logged, and the logo again.
    preview.showSegment(w.folder.path() + QStringLiteral("/gone.avi"), 5000000);
    QTRY_COMPARE(preview.mode(), gui::PreviewPanel::Mode::Logo);
    bool logged = false;
    for (int i = 0; i < w.session->log().Count(); ++i)
      logged |= w.session->log().Events(i).Text ==
                "Video decoding error. This video format might not be supported.";
    QVERIFY(logged);
  }
};

VIDORRA_GUI_TEST(BackgroundPicturesTest);
#include "BackgroundPictures_test.moc"
