/*
 * Tests the update checker against a real HTTP server on the loopback interface that gives one
 * canned reply. The fixture sends QSettings to a temporary folder so check records stay out of
 * real settings, replaces the clock with m_now so that day counts are fixed, and records what the
 * request, report and failure callbacks receive. A check runs asynchronously: CheckForUpdate
 * starts it and waitForCheck pumps the event loop until Checking() turns false. Further tests
 * cover how the control file is parsed, how its address is built from the base and file name, and
 * how it is written.
 */
#include "components/NetUpdater.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

static void PrintTo(const QString &s, std::ostream *os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so they cannot be locals
// of SetUp.
int g_argc = 1;
char g_name[] = "test_components";
char *g_argv[] = {g_name, nullptr};

// A real HTTP server on the loopback interface that answers every request with one canned
// response and remembers the request lines.
class CannedServer {
public:
  // The server listens on a port the system picks. For each connection it buffers input until the
  // blank line that ends the headers, stores the request line and headers, sends the whole canned
  // response and disconnects; bodies are never read.
  explicit CannedServer(QByteArray response) : m_response(std::move(response)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *s = m_server.nextPendingConnection()) {
        // The buffer is shared so that every copy of the lambda below uses one buffer per
        // connection, kept alive as long as the connection.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
          *buffer += s->readAll();
          const qsizetype end = buffer->indexOf("\r\n\r\n");
          if (end < 0)
            return;
          m_requests.append(buffer->left(end));
          s->write(m_response);
          s->disconnectFromHost();
        });
        // Each socket deletes itself once the client has gone.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }
  QString base() const { return QStringLiteral("127.0.0.1:%1/").arg(m_server.serverPort()); }
  const QList<QByteArray> &requests() const { return m_requests; }

private:
  QTcpServer m_server;
  QByteArray m_response;
  QList<QByteArray> m_requests;
};

// The exact Content-Length tells the client where the body ends.
QByteArray ok200(const QByteArray &body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\n\r\n" + body;
}

class UpdateCheck : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QCoreApplication::instance())
      m_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
    ASSERT_TRUE(m_dir.isValid());
    // The loopback server is reached directly whatever proxy the machine names.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Both formats are redirected, user and system scope alike, so every setting the updater
    // touches lands in the temporary folder.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, m_dir.filePath("user"));
      QSettings::setPath(format, QSettings::SystemScope, m_dir.filePath("system"));
    }
    m_up.setControlFile("update/vidorra.htm");
    m_up.setDaysBetweenCheck(5);
    m_up.setSaveKey("Software\\Qiv\\Vidorra\\NetUpdate");
    m_up.setProgramVersion("2.1.0.11");
    m_up.setTimeout(10000);
    // Every time the updater reads comes from m_now, which the tests move forward by hand.
    m_up.setClock([this] { return m_now; });
    // Counts how often the owner is asked and answers with m_allow; m_report stays -1 when no
    // report arrives, and m_failCode stays -1 when no failure arrives.
    m_up.OnUpdateCheckRequest = [this](TNetUpdater *, bool &can) {
      ++m_asked;
      can = m_allow;
    };
    m_up.OnUpdateCheckReport = [this](TNetUpdater *, bool avail) { m_report = avail ? 1 : 0; };
    m_up.OnUpdateCheckFailure = [this](TNetUpdater *, const QString &reason, int code) {
      m_failReason = reason;
      m_failCode = code;
    };
  }
  // Runs the event loop until the check has ended (bounded, in case it hangs).
  void waitForCheck() {
    // The 20-second bound is above the 10-second timeout set in SetUp, so a stuck check fails the
    // test instead of hanging it.
    QDeadlineTimer deadline(20000);
    while (m_up.Checking() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(m_up.Checking()) << "the check did not end";
  }
  // The test expects the last part of the save key to become the NetUpdate group under
  // organisation Qiv and application Vidorra.
  QSettings records() { return QSettings(QSettings::UserScope, "Qiv", "Vidorra"); }

  std::unique_ptr<QCoreApplication> m_app;
  QTemporaryDir m_dir;
  TNetUpdater m_up;
  QDateTime m_now = QDateTime(QDate(2026, 12, 12), QTime(12, 0));
  int m_asked = 0;
  bool m_allow = true;
  int m_report = -1;
  QString m_failReason;
  int m_failCode = -1;
};

} // namespace

TEST_F(UpdateCheck, NewerVersionOnTheSiteIsReportedAndRecorded) {
  CannedServer server(ok200("\r\n  2.1.0.12\t2026/12/01 10:00:00\r\n2.1.0.11\t2026/11/01 10:00:00\r\n"));
  m_up.setWebBaseForUpdateFiles(server.base());
  ASSERT_TRUE(m_up.CheckForUpdate(false)); // no record yet: first launch checks
  EXPECT_FALSE(m_up.CheckForUpdate(true)); // one check at a time
  waitForCheck();
  EXPECT_EQ(m_asked, 1);
  EXPECT_EQ(m_report, 1);
  EXPECT_EQ(m_failCode, -1) << m_failReason.toStdString();
  EXPECT_EQ(m_up.LatestVersion(), "2.1.0.12");
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(server.requests()[0].startsWith("GET /update/vidorra.htm HTTP/1."));
  EXPECT_FALSE(server.requests()[0].contains("Cookie"));
  QSettings r = records();
  // The record holds the program's own version, not the one read from the site.
  EXPECT_EQ(r.value("NetUpdate/NetUpdate_LastVersion").toString(), "2.1.0.11");
  // Days since 1899-12-30 with the time as a fraction: 2026-12-12 12:00.
  EXPECT_DOUBLE_EQ(r.value("NetUpdate/NetUpdate_LastCheck").toString().toDouble(),
                   double(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 12))) + 0.5);
}

// Code 100 marks a reply that holds no usable version. A failed HTTP status passes on its code and
// reason phrase, and a broken transfer gives code 0.
TEST_F(UpdateCheck, RepliesAndTheirOutcome) {
  struct Case {
    const char *what;
    QByteArray response;
    int report;
    int failCode;
    const char *latestOrReason;
  } cases[] = {
      {"packed version", ok200("20100C0D=\r\n"), 1, -1, "32.16.3.13"},
      {"same version", ok200("2.1.0.11\r\n"), 0, -1, "2.1.0.11"},
      {"older version, bad stamp", ok200("2.1\tnot a date\r\n"), 0, -1, "2.1"},
      {"error page", ok200("<html><body>Welcome</body></html>"), -1, 100, "Tx error: Irrelevant update data"},
      {"empty file", ok200(""), -1, 100, "Tx error: Irrelevant update data"},
      {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found", -1, 404, "Not Found"},
      {"server error", "HTTP/1.0 503 Busy Now\r\nContent-Length: 0\r\n\r\n", -1, 503, "Busy Now"},
      {"cut short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n2.2", -1, 0, ""},
      {"too large", ok200("9.9.9.9\r\n" + QByteArray(TNetUpdater::kMaxControlFileSize + 10, 'x')), -1, 100,
       "Tx error: Irrelevant update data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m_report = -1;
    m_failCode = -1;
    m_failReason.clear();
    // Clearing the record makes each case independent of the one before it and lets the record
    // check below start from nothing.
    records().remove("NetUpdate");
    CannedServer server(c.response);
    m_up.setWebBaseForUpdateFiles(server.base());
    ASSERT_TRUE(m_up.CheckForUpdate(true));
    waitForCheck();
    EXPECT_EQ(m_report, c.report);
    EXPECT_EQ(m_failCode, c.failCode) << m_failReason.toStdString();
    // Code 0 comes from the network layer, whose message is not pinned down here; it only has to
    // be present.
    if (c.failCode < 0)
      EXPECT_EQ(m_up.LatestVersion(), QLatin1String(c.latestOrReason));
    else if (c.failCode > 0)
      EXPECT_EQ(m_failReason, QLatin1String(c.latestOrReason));
    else
      EXPECT_FALSE(m_failReason.isEmpty());
    // Only a version read records the check.
    EXPECT_EQ(records().contains("NetUpdate/NetUpdate_LastCheck"), c.failCode < 0);
  }
}

TEST_F(UpdateCheck, UnreachableSiteFailsWithCodeZero) {
  // Reserves a free port and closes it at once, so a connection to that port is refused.
  quint16 port;
  {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    port = closed.serverPort();
  }
  m_up.setWebBaseForUpdateFiles(QStringLiteral("http://127.0.0.1:%1").arg(port));
  ASSERT_TRUE(m_up.CheckForUpdate(true));
  waitForCheck();
  EXPECT_EQ(m_failCode, 0);
  EXPECT_FALSE(m_failReason.isEmpty());
  EXPECT_EQ(m_report, -1);
}

TEST_F(UpdateCheck, DaysAndVersionDecideWhetherToConnect) {
  CannedServer server(ok200("2.1.0.11\r\n"));
  m_up.setWebBaseForUpdateFiles(server.base());
  // A check four days ago by the same version: not due with 5 days between checks.
  QSettings r = records();
  const double today = double(QDate(1899, 12, 30).daysTo(m_now.date())) + 0.5;
  // 4.2 days ago is less than the 5 days set in SetUp, so no check is due.
  r.setValue("NetUpdate/NetUpdate_LastCheck", QString::number(today - 4.2));
  r.setValue("NetUpdate/NetUpdate_LastVersion", "2.1.0.11");
  r.sync();
  // CheckForUpdate still returns true, but the check ends without asking the owner or sending a
  // request.
  ASSERT_TRUE(m_up.CheckForUpdate(false));
  waitForCheck();
  EXPECT_EQ(m_asked, 0);
  EXPECT_TRUE(server.requests().isEmpty());

  // Another version installed since: due at once, unless that test is off.
  m_up.setProgramVersion("2.1.0.12");
  m_up.setCheckIfVersionChange(false);
  ASSERT_TRUE(m_up.CheckForUpdate(false));
  waitForCheck();
  EXPECT_TRUE(server.requests().isEmpty());
  m_up.setCheckIfVersionChange(true);
  // With the version test on, the changed version makes a check due at once, and that check
  // records the current time.
  ASSERT_TRUE(m_up.CheckForUpdate(false));
  waitForCheck();
  EXPECT_EQ(server.requests().size(), 1);

  // Five whole days after the last check: due again (the check above recorded today).
  m_now = m_now.addDays(4);
  ASSERT_TRUE(m_up.CheckForUpdate(false));
  waitForCheck();
  EXPECT_EQ(server.requests().size(), 1);
  m_now = m_now.addDays(1);
  ASSERT_TRUE(m_up.CheckForUpdate(false));
  waitForCheck();
  EXPECT_EQ(server.requests().size(), 2);

  // The owner can refuse; without a record and CheckOnFirstLaunch off nothing is due.
  m_allow = false;
  // Even a forced check sends nothing when the owner answers false.
  ASSERT_TRUE(m_up.CheckForUpdate(true));
  waitForCheck();
  EXPECT_EQ(server.requests().size(), 2);
  m_allow = true;
  records().remove("NetUpdate");
  m_up.setCheckOnFirstLaunch(false);
  const int asked = m_asked;
  // Without a record, and with checking on first launch turned off, the owner is not even asked.
  ASSERT_TRUE(m_up.CheckForUpdate(false));
  waitForCheck();
  EXPECT_EQ(m_asked, asked);
  EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(UpdateCheck, EmptyAddressMeansNoCheck) {
  TNetUpdater fresh;
  EXPECT_TRUE(fresh.WebBaseForUpdateFiles().isEmpty());
  // With no base address set, or with an empty save key, CheckForUpdate refuses to start and
  // returns false.
  EXPECT_FALSE(fresh.CheckForUpdate(true));
  m_up.setWebBaseForUpdateFiles("127.0.0.1:9");
  m_up.setSaveKey("");
  EXPECT_FALSE(m_up.CheckForUpdate(true));
}

TEST(UpdateCheckText, AddressAndControlFile) {
  TNetUpdater up;
  up.setControlFile("update/vidorra.htm");
  up.setWebBaseForUpdateFiles("example.org/dl");
  // A scheme is added only when the base has none, and exactly one slash joins the base to the
  // control file.
  EXPECT_EQ(up.ControlFileAddress().toString(), "http://example.org/dl/update/vidorra.htm");
  up.setWebBaseForUpdateFiles("example.org/dl/");
  EXPECT_EQ(up.ControlFileAddress().toString(), "http://example.org/dl/update/vidorra.htm");
  up.setWebBaseForUpdateFiles("https://example.org");
  EXPECT_EQ(up.ControlFileAddress().toString(), "https://example.org/update/vidorra.htm");

  QDateTime stamp;
  // Blank lines are skipped and trailing spaces ignored. A tab separates the version from a stamp
  // in yyyy/MM/dd hh:mm:ss form.
  EXPECT_EQ(TNetUpdater::ParseControlFile("\n \n2.1.0.12\t2026/12/01 10:20:30   \n1.0", &stamp), "2.1.0.12");
  EXPECT_EQ(stamp, QDateTime(QDate(2026, 12, 1), QTime(10, 20, 30)));
  // An impossible stamp still yields the version, but the stamp comes back invalid.
  EXPECT_EQ(TNetUpdater::ParseControlFile("2.1.0.12\t2026/13/45 99:00:00", &stamp), "2.1.0.12");
  EXPECT_FALSE(stamp.isValid());
  // A line of hex digits ending in "=" is read as a packed version, in lower case as well as upper
  // case.
  EXPECT_EQ(TNetUpdater::ParseControlFile("20100c0d=whatever"), "32.16.3.13");
  // More than 32 bits is no packed version: the line is read as a version text.
  EXPECT_EQ(TNetUpdater::ParseControlFile("123456789=x"), "123456789=x");
  EXPECT_EQ(TNetUpdater::ParseControlFile(""), "");
}

TEST_F(UpdateCheck, WriteControlFilePutsANewerVersionFirst) {
  m_up.setApplicationFolder(m_dir.filePath("app"));
  // The backslash in the name still leads to a nested update folder under the application folder,
  // as the path checked below shows.
  m_up.setControlFile("update\\vidorra.htm");
  const QString file = m_dir.filePath("app/update/vidorra.htm");

  ASSERT_TRUE(m_up.WriteControlFile());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The first write creates the folder and the file: the version, a tab, the clock's time in
  // yyyy/MM/dd hh:mm:ss form, then CR LF.
  EXPECT_EQ(f.readAll(), "2.1.0.11\t2026/12/12 12:00:00\r\n");
  f.close();

  QString message;
  EXPECT_FALSE(m_up.WriteControlFile(&message)); // the same version again
  EXPECT_EQ(message,
            "Current version (2.1.0.11) is lower or equal to the latest version stored in the update "
            "file (2.1.0.11) - Update file not modified");

  m_up.setProgramVersion("2.1.0.12");
  m_now = m_now.addDays(1);
  ASSERT_TRUE(m_up.WriteControlFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A higher version goes on a new first line, and the earlier lines stay below it.
  EXPECT_EQ(f.readAll(), "2.1.0.12\t2026/12/13 12:00:00\r\n2.1.0.11\t2026/12/12 12:00:00\r\n");
}
