// The window's update check against a local HTTP stub (no other network): nothing is sent
// while the update address is empty or the setting is off, the permission question and its
// "Do not ask again", the report of a newer version and of a failure.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "components/Logger.h"
#include "components/NetUpdater.h"
#include "components/RegistryKey.h"
#include "gui/UpdateDialog.h"
#include "gui/WindowDialogs.h"
#include "shell/VidorraSettings.h"

#include <QAction>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using gui::UpdateCheck;

namespace {

// Answers every request with one reply and remembers the request lines.
class HttpStub : public QObject {
public:
  QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n2.1.0.12\t2026/01/01 00:00:00\r\n";
  QStringList requests;
  HttpStub() {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      QTcpSocket *s = m_server.nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        m_pending += s->readAll();
        if (!m_pending.contains("\r\n\r\n"))
          return;
        requests << QString::fromLatin1(m_pending.left(m_pending.indexOf("\r\n")));
        m_pending.clear();
        s->write(reply);
        s->disconnectFromHost();
      });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    });
  }
  QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
  QTcpServer m_server;
  QByteArray m_pending;
};

// The addresses as the distributor sets them, the records of earlier checks cleared.
void setAddresses(const QString &update, const QString &download) {
  const auto key = OpenRegistryKey(UpdateCheck::RecordKey());
  key->remove(QString());
  if (!update.isEmpty())
    key->setValue(QStringLiteral("UpdateAddress"), update);
  if (!download.isEmpty())
    key->setValue(QStringLiteral("DownloadPage"), download);
}

struct Check {
  QTemporaryDir dir;
  TLog log{dir.path()};
  TVidorraSettings settings{QStringLiteral("/opt/vidorra")};
  TNetUpdater updater;
  std::unique_ptr<UpdateCheck> check;
  QStringList questions, told, opened;
  int permissionAsked = 0;
  bool permission = true, doNotAskAgain = false;

  Check() {
    log.SetAutosave(false);
    settings.Reset();
    updater.setProgramVersion(QStringLiteral("2.1.0.0"));
    check = std::make_unique<UpdateCheck>(updater, settings, log, nullptr, nullptr);
    check->question = [this](const QString &text) {
      questions << text;
      return true;
    };
    check->tell = [this](bool warning, const QString &text) {
      told << (warning ? "warning: " : "info: ") + text;
    };
    check->askPermission = [this](bool &dontAsk) {
      ++permissionAsked;
      dontAsk = doNotAskAgain;
      return permission;
    };
    check->openPage = [this](const QString &address) { opened << address; };
  }
  QStringList logTexts() const {
    QStringList t;
    for (int i = 0; i < log.Count(); ++i)
      t << QString::fromStdString(log.Events(i).Text);
    return t;
  }
};

} // namespace

class UpdateDialogTest : public QObject {
  Q_OBJECT
private slots:
  void nothingIsSentWithoutAnAddress() {
    HttpStub stub;
    setAddresses(QString(), QString());
    Check c;
    QVERIFY(!c.check->available());
    QVERIFY(!c.check->checkNow());
    QVERIFY(!c.check->startAutomatic());
    QTest::qWait(200);
    QVERIFY(stub.requests.isEmpty());
    QCOMPARE(c.permissionAsked, 0);
  }

  void nothingIsSentWhileTheSettingIsOff() {
    HttpStub stub;
    setAddresses(stub.address(), QString());
    Check c;
    c.settings.setGen_CheckForUpdate(false);
    QVERIFY(c.check->available());
    QVERIFY(!c.check->startAutomatic());
    QTest::qWait(200);
    QVERIFY(stub.requests.isEmpty());
  }

  void checkNowReportsANewerVersion() {
    HttpStub stub;
    setAddresses(stub.address(), QStringLiteral("https://example.org/download"));
    Check c;
    QVERIFY(c.check->checkNow());
    QTRY_COMPARE(c.questions.size(), 1);
    QCOMPARE(stub.requests.size(), 1);
    QVERIFY2(stub.requests[0].startsWith(QStringLiteral("GET /update/vidorra.htm HTTP/")),
             qPrintable(stub.requests[0]));
    QCOMPARE(c.questions[0], QStringLiteral("Update is available.\nDo you want to open the update site."));
    QCOMPARE(c.opened, QStringList{QStringLiteral("https://example.org/download")});
    QVERIFY(c.logTexts().contains(QStringLiteral("Newer version (2.1.0.12) is available on internet")));
    QCOMPARE(c.permissionAsked, 0); // the menu's check does not ask

    // The same version: the box says so.
    c.updater.setProgramVersion(QStringLiteral("2.1.0.12"));
    QVERIFY(c.check->checkNow());
    QTRY_COMPARE(c.told.size(), 1);
    QCOMPARE(c.told[0], QStringLiteral("info: Your version is up to date."));
    QCOMPARE(c.logTexts().first(), QStringLiteral("Version is up to date"));
  }

  void failureIsLoggedAndShown() {
    HttpStub stub;
    stub.reply = "HTTP/1.0 404 Not Found\r\n\r\n";
    setAddresses(stub.address(), QString());
    Check c;
    QVERIFY(c.check->checkNow());
    QTRY_COMPARE(c.told.size(), 1);
    QCOMPARE(c.told[0],
             QStringLiteral("warning: Check for update failed, Internet access might be unavailable.\n"
                            "See the log for more details."));
    QCOMPARE(c.logTexts().first(), QStringLiteral("Unable to reach the Internet update site (Not Found)"));
    QCOMPARE(c.log.Events(0).Severity, EVT_WARNING);
  }

  void automaticCheckAsksFirst() {
    HttpStub stub;
    setAddresses(stub.address(), QString());
    {
      // "No" with "Do not ask again": no request now, and no automatic check any more.
      Check c;
      c.permission = false;
      c.doNotAskAgain = true;
      QVERIFY(c.check->startAutomatic());
      QTRY_COMPARE(c.permissionAsked, 1);
      QTest::qWait(100);
      QVERIFY(stub.requests.isEmpty());
      QVERIFY(!c.settings.Gen_CheckForUpdate());
      QVERIFY(!c.settings.Gen_BypassPromptForUpdateDialog());
      QVERIFY(!c.check->startAutomatic());
    }
    {
      // "Yes" with "Do not ask again": checks from now on without asking.
      Check c;
      c.doNotAskAgain = true;
      QVERIFY(c.check->startAutomatic());
      QTRY_COMPARE(stub.requests.size(), 1);
      QCOMPARE(c.permissionAsked, 1);
      QVERIFY(c.settings.Gen_BypassPromptForUpdateDialog());
      QTRY_VERIFY(c.logTexts().contains(QStringLiteral("Newer version (2.1.0.12) is available on internet")));
      QVERIFY(c.told.isEmpty());
    }
  }

  // The Help menu's "Check update": off while no address is set, and nothing is sent even when
  // asked; with an address it asks the site at once and the window shows the answer.
  void helpMenuChecksNow() {
    HttpStub stub;
    setAddresses(QString(), QString());
    {
      guitest::WindowUnderTest w;
      auto *item = w.window->findChild<QAction *>(QStringLiteral("ActCheckUpdate"));
      QVERIFY(item);
      QVERIFY(!item->isEnabled());
      w.window->dialogs().checkForUpdate();
      QTest::qWait(200);
      QVERIFY(stub.requests.isEmpty());
    }
    setAddresses(stub.address(), QString());
    guitest::WindowUnderTest w;
    w.session->updater().setProgramVersion(QStringLiteral("2.1.0.0"));
    auto *item = w.window->findChild<QAction *>(QStringLiteral("ActCheckUpdate"));
    QVERIFY(item->isEnabled());
    item->trigger();
    QTRY_COMPARE(stub.requests.size(), 1);
    QTRY_VERIFY(w.boxes.contains(
        QStringLiteral("Vidorra: Update is available.\nDo you want to open the update site.")));
    setAddresses(QString(), QString());
  }
};

VIDORRA_GUI_TEST(UpdateDialogTest);
#include "UpdateDialog_test.moc"
