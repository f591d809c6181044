// A file without a known duration (a raw video stream) added to the window: the
// movie-duration dialog asks for it; typed, measured by "Automatic" (with its progress, the
// buttons off and the window not closable while it reads), a measure stopped by Cancel, and
// a cancelled dialog that leaves the file out.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/FileAdding.h"
#include "gui/MinSecSpinBox.h"
#include "gui/MovieDurationDialog.h"

#include "model/Project.h"
#include "support/GeneratedClips.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace guitest;

namespace {

// 12 s of raw motion JPEG: no container, so no duration; 300 pictures, three times as many
// as the dialog's progress steps.
const testclips::Clip kRawClip("gui_raw.mjpeg",
                               "-f lavfi -i testsrc=size=64x48:rate=25 -t 12 -c:v mjpeg -q:v 10 -f mjpeg");

QString rawClip() {
  return QString::fromStdString(kRawClip.path().string());
}

int64_t addedDuration(WindowUnderTest &w) {
  const TVideo_segments_collection &segments = w.session->segments();
  return segments.Count() == 1 ? segments.Segments(0)->FileSet()->Items(0)->duration_from_user : -1;
}

bool hasLabel(QDialog *d, const QString &text) {
  for (QLabel *l : d->findChildren<QLabel *>())
    if (l->text() == text)
      return true;
  return false;
}

} // namespace

class MovieDurationTest : public QObject {
  Q_OBJECT
private slots:
  void typedDuration() {
    WindowUnderTest w;
    w.startUp();
    bool checked = false;
    answerNextDialog([&](QDialog *d) {
      auto *dialog = qobject_cast<gui::MovieDurationDialog *>(d);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Determine movie duration"));
      QVERIFY(hasLabel(d, QStringLiteral("gui_raw.mjpeg")));
      QVERIFY(hasLabel(d, QStringLiteral("The duration of this movie is required but can't be determined")));
      QVERIFY(hasLabel(d, QStringLiteral("M:S")));
      QVERIFY(!dialog->progressBar()->isVisible());
      // Typed as the chapter times are: "1:30" is 90 s; the arrows step 15 s.
      gui::MinSecSpinBox *field = dialog->field();
      auto *typed = field->findChild<QLineEdit *>();
      typed->selectAll();
      QTest::keyClicks(typed, QStringLiteral("1:30"));
      field->interpretText();
      QCOMPARE(field->value(), 90);
      field->stepBy(1);
      QCOMPARE(field->text(), QStringLiteral("1:45"));
      QVERIFY(saveScreenshot(*d, QStringLiteral("movie-duration-dialog")));
      checked = true;
      dialog->okButton()->click();
    });
    QCOMPARE(w.window->fileAdding().addFiles({rawClip()}), 1);
    QVERIFY(checked);
    QCOMPARE(addedDuration(w), int64_t(105) * 1000000);
  }

  void cancelledLeavesTheFileOut() {
    WindowUnderTest w;
    w.startUp();
    answerNextDialog(
        [](QDialog *d) { qobject_cast<gui::MovieDurationDialog *>(d)->cancelButton()->click(); });
    QCOMPARE(w.window->fileAdding().addFiles({rawClip()}), 0);
    QCOMPARE(w.session->segments().Count(), 0);
    QVERIFY2(w.boxes.join(u'|').contains(QStringLiteral("At least one file can't be converted.")),
             qPrintable(w.boxes.join(u'|')));
  }

  void automaticMeasure() {
    WindowUnderTest w;
    w.startUp();
    int updates = 0;
    bool stayedOpen = false, buttonsOff = false;
    answerNextDialog([&](QDialog *d) {
      auto *dialog = qobject_cast<gui::MovieDurationDialog *>(d);
      connect(dialog->progressBar(), &QProgressBar::valueChanged, dialog, [&, dialog](int value) {
        if (value == 0)
          return; // the bar set back at the start
        ++updates;
        QVERIFY(value <= 1000);
        buttonsOff = !dialog->okButton()->isEnabled() && !dialog->automaticButton()->isEnabled() &&
                     dialog->progressBar()->isVisible();
        // The window cannot be closed while it reads.
        dialog->close();
        stayedOpen = dialog->isVisible() && dialog->scanning();
      });
      dialog->automaticButton()->click();
    });
    QCOMPARE(w.window->fileAdding().addFiles({rawClip()}), 1);
    // One update every 100 pictures.
    QCOMPARE(updates, 3);
    QVERIFY(buttonsOff);
    QVERIFY(stayedOpen);
    // The measured duration itself, not rounded to the field's seconds.
    QVERIFY2(std::abs(addedDuration(w) - int64_t(12000000)) <= 40000,
             qPrintable(QString::number(addedDuration(w))));
  }

  void measureStoppedByCancel() {
    WindowUnderTest w;
    w.startUp();
    bool stillOpen = false;
    int reached = -1;
    answerNextDialog([&](QDialog *d) {
      auto *dialog = qobject_cast<gui::MovieDurationDialog *>(d);
      connect(dialog->progressBar(), &QProgressBar::valueChanged, dialog, [dialog](int value) {
        if (value > 0)
          dialog->cancelButton()->click();
      });
      dialog->automaticButton()->click();
      // The measure stopped at its first progress step; the dialog waits for an answer with
      // the time reached so far.
      stillOpen = dialog->isVisible() && !dialog->scanning() && dialog->okButton()->isEnabled() &&
                  !dialog->progressBar()->isVisible();
      reached = dialog->field()->value();
      dialog->field()->setValue(60);
      dialog->okButton()->click();
    });
    QCOMPARE(w.window->fileAdding().addFiles({rawClip()}), 1);
    QVERIFY(stillOpen);
    QCOMPARE(reached, 4); // 100 pictures at 25 a second
    QCOMPARE(addedDuration(w), int64_t(60) * 1000000);
  }
};

VIDORRA_GUI_TEST(MovieDurationTest);
#include "MovieDuration_test.moc"
