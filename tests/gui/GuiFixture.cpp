/*
 * Sets up the window tests: generated clips, a main window over a fresh session whose prompts
 * record their boxes, and helpers that drop files, answer the next modal dialog and save
 * screenshots. A test constructs a WindowUnderTest, calls startUp, then drives the window's
 * actions and reads what was asked or shown in boxes. Its destructor closes the window and fails
 * the test if any text it showed lay outside the store.
 */
#include "GuiFixture.h"

#include "burning/BurningEngine.h"
#include "burning/FakeBurner.h"
#include "support/GeneratedClips.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace guitest {

namespace {

// Each clip is a file name plus ffmpeg-style lavfi arguments: a synthetic picture and tone,
// encoded into different codecs and containers.
const testclips::Clip kClipA("gui_a.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                                          "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
                                          "-c:v mpeg4 -q:v 5 -c:a mp2 -b:a 128k");
const testclips::Clip kClipB("gui_b.mkv", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=3 "
                                          "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=3 "
                                          "-c:v libx264 -preset ultrafast -c:a aac");

// Long enough that a build of it is still running while a test pauses and cancels it.
const testclips::Clip kLongClip("gui_long.avi",
                                "-f lavfi -i testsrc2=size=320x240:rate=25:duration=30 "
                                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 "
                                "-c:v mpeg4 -q:v 8 -c:a mp2 -b:a 96k");

} // namespace

QString clipLong() {
  return QString::fromStdString(kLongClip.path().string());
}

QString screensFolder() {
  return QStringLiteral(VIDORRA_SCREENS_DIR);
}

bool saveScreenshot(QWidget &widget, const QString &name) {
  QDir().mkpath(screensFolder());
  // Pending layout and paint events run first, so the grab shows the current state.
  QApplication::processEvents();
  return widget.grab().save(screensFolder() + u'/' + name + QStringLiteral(".png"));
}

QString clipA() {
  return QString::fromStdString(kClipA.path().string());
}
QString clipB() {
  return QString::fromStdString(kClipB.path().string());
}

void dropFiles(QWidget *target, const QPoint &at, const QStringList &files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString &f : files)
    urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  // Enter, move and drop are sent synchronously in that order, since a view normally takes a drop
  // only after it has accepted the drag. The final processEvents runs any work the drop queued.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QApplication::processEvents();
}

void answerNextDialog(std::function<void(QDialog *)> answer) {
  // The function sits behind a shared pointer so that the lambda can reschedule itself every 10 ms
  // until a modal dialog is active. It then answers that dialog once and stops. It keeps polling
  // with no time limit.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, poll] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      answer(dialog);
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  // The first check waits for the event loop, so it finds a dialog the caller opens right after
  // this call, for example through exec().
  QTimer::singleShot(0, *poll);
}

WindowUnderTest::WindowUnderTest() {
  session = std::make_unique<gui::AppSession>(QApplication::applicationDirPath(), folder.path() + "/log");
  session->loadSettings();
  TVidorraSettings &settings = session->settings();
  settings.setGen_Workingfolder(folder.path() + "/discs");
  // Burning after a build is off, so a build ends without the burn dialog unless a test turns it
  // on.
  settings.setBurn_On_Dvd(false);
  settings.setAuth_Integrate_Menu(false);
  QString message;
  if (!session->startEngine(message))
    qFatal("the media libraries cannot be used: %s", qPrintable(message));
  // A writer without a medium: the dialogs list it, nothing touches the machine's drives.
  session->setBurner(std::make_unique<TBurningEngine>(std::make_unique<TFakeBurner>()));
  window = std::make_unique<gui::MainWindow>(*session);
  gui::Prompts &p = window->prompts();
  // Each yes/no prompt is recorded as "caption: text" and answered with answerYes, which a test
  // sets before the prompt appears.
  p.askYesNo = [this](const QString &caption, const QString &text) {
    boxes << caption + QStringLiteral(": ") + text;
    return answerYes;
  };
  p.warning = p.information = p.critical = [this](const QString &caption, const QString &text) {
    boxes << caption + QStringLiteral(": ") + text;
  };
  window->show();
  (void)QTest::qWaitForWindowExposed(window.get());
}

void WindowUnderTest::startUp(const QStringList &arguments) {
  window->startUp(arguments);
  QApplication::processEvents();
}

WindowUnderTest::~WindowUnderTest() {
  if (window)
    window->close();
  // Every text the window showed is one a language file can translate.
  if (session && !session->textsOutsideStore().isEmpty())
    QTest::qFail(qPrintable("texts outside the window's store: " + session->textsOutsideStore().join(" | ")),
                 __FILE__, __LINE__);
  // The window was built on *session, so it is destroyed first.
  window.reset();
  session.reset();
}

} // namespace guitest
