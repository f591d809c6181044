#pragma once

#include "base/LoggingObject.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Finds out whether a newer version of the program exists by fetching a small control file
// over HTTP, at most once every few days, and tells the owner. It only reads a version text
// from the reply: nothing downloaded is ever stored or run.
//
// An empty base address (the default) means no check is ever made.
//
// The check runs on the calling thread's event loop: it starts once the loop is idle, and
// every handler (request, report, failure) is called on that thread.
class TNetUpdater : public QObject, public TLoggingObject {
  Q_OBJECT
  Q_PROPERTY(bool CheckOnFirstLaunch READ CheckOnFirstLaunch WRITE setCheckOnFirstLaunch)
  Q_PROPERTY(bool CheckIfVersionChange READ CheckIfVersionChange WRITE setCheckIfVersionChange)
  Q_PROPERTY(bool SimpleUpdate READ SimpleUpdate WRITE setSimpleUpdate)
  Q_PROPERTY(QString DownloadPage READ DownloadPage WRITE setDownloadPage)
  Q_PROPERTY(QString WebBaseForUpdateFiles READ WebBaseForUpdateFiles WRITE setWebBaseForUpdateFiles)
  Q_PROPERTY(QString ControlFile READ ControlFile WRITE setControlFile)
  Q_PROPERTY(int DaysBetweenCheck READ DaysBetweenCheck WRITE setDaysBetweenCheck)
  Q_PROPERTY(QString SaveKey READ SaveKey WRITE setSaveKey)
  Q_PROPERTY(QString VersionFileName READ VersionFileName WRITE setVersionFileName)

public:
  explicit TNetUpdater(QObject *parent = nullptr);
  ~TNetUpdater() override;

  // Asked before connecting; an unassigned handler allows the check (the window asks the user).
  std::function<void(TNetUpdater *, bool &canUpdate)> OnUpdateCheckRequest;
  // Told the result of a successful check.
  std::function<void(TNetUpdater *, bool updateAvail)> OnUpdateCheckReport;
  // Told a failure: the reason and a code (the HTTP status, 100 for an unusable control file,
  // 0 for a connection or reading error).
  std::function<void(TNetUpdater *, const QString &reason, int code)> OnUpdateCheckFailure;

  // Starts a check unless one runs or the base address, the control file or the record key is
  // empty; force skips the day and version tests. True when a check was started (it may still
  // decide that no connection is due).
  bool CheckForUpdate(bool force);
  bool Checking() const { return m_running; }

  // Puts the program's version at the top of the local control file (program folder +
  // ControlFile) with the current time, unless the file already names the same or a newer
  // version. False, with the reason in message, when the file was not changed.
  bool WriteControlFile(QString *message = nullptr);

  // The address of the control file: base + "/" + ControlFile, with "http://" in front when
  // the address names no scheme.
  QUrl ControlFileAddress() const;
  // The latest version named by a control file's text (its first non-empty line), or empty.
  // stamp receives the optional time stamp after the version.
  static QString ParseControlFile(const QString &text, QDateTime *stamp = nullptr);

  // The program's own version (default: the compiled-in version).
  QString ProgramVersion() const { return m_programVersion; }
  void setProgramVersion(const QString &v) { m_programVersion = v; }
  QString LatestVersion() const { return m_latestVersion; }
  bool UpdateAvailable() const { return m_updateAvailable; }

  // The program's folder for WriteControlFile (default: the running program's folder).
  void setApplicationFolder(const QString &folder) { m_appFolder = folder; }
  // The clock for the day count (tests set their own).
  void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
  // Longest wait for the reply, milliseconds.
  void setTimeout(int ms) { m_timeoutMs = ms; }

  bool CheckOnFirstLaunch() const { return m_checkOnFirstLaunch; }
  void setCheckOnFirstLaunch(bool v) { m_checkOnFirstLaunch = v; }
  bool CheckIfVersionChange() const { return m_checkIfVersionChange; }
  void setCheckIfVersionChange(bool v) { m_checkIfVersionChange = v; }
  bool SimpleUpdate() const { return m_simpleUpdate; }
  void setSimpleUpdate(bool v) { m_simpleUpdate = v; }
  QString DownloadPage() const { return m_downloadPage; }
  void setDownloadPage(const QString &v) { m_downloadPage = v; }
  QString WebBaseForUpdateFiles() const { return m_webBase; }
  void setWebBaseForUpdateFiles(const QString &v) { m_webBase = v; }
  QString ControlFile() const { return m_controlFile; }
  void setControlFile(const QString &v) { m_controlFile = v; }
  int DaysBetweenCheck() const { return m_daysBetweenCheck; }
  void setDaysBetweenCheck(int v) { m_daysBetweenCheck = v; }
  QString SaveKey() const { return m_saveKey; }
  void setSaveKey(const QString &v) { m_saveKey = v; }
  QString VersionFileName() const { return m_versionFileName; }
  void setVersionFileName(const QString &v) { m_versionFileName = v; }

  // A control file larger than this is not a control file.
  static constexpr qint64 kMaxControlFileSize = 64 * 1024;

private:
  void run();
  bool due() const;
  void finished();
  void fail(const QString &reason, int code);
  QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

  bool m_checkOnFirstLaunch = true;
  bool m_checkIfVersionChange = true;
  bool m_simpleUpdate = true;
  QString m_downloadPage;
  QString m_webBase;
  QString m_controlFile = QStringLiteral("appname.htm");
  int m_daysBetweenCheck = 3;
  QString m_saveKey = QStringLiteral("Software\\Qiv\\appname\\");
  QString m_versionFileName;

  QString m_programVersion;
  QString m_latestVersion;
  bool m_updateAvailable = false;
  bool m_force = false;
  bool m_running = false;
  bool m_tooLarge = false;
  QString m_appFolder;
  int m_timeoutMs = 30000;
  std::function<QDateTime()> m_now;
  QNetworkAccessManager *m_net = nullptr;
  QPointer<QNetworkReply> m_reply;
};
