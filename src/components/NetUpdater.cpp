/*
 * Checks a web control file for a newer program version, and writes that file for a release.
 * CheckForUpdate marks a check as running and defers run to the event loop. run asks due whether
 * the stored last check and version call for a check and lets OnUpdateCheckRequest veto it. It
 * then issues the GET whose reply finished parses, records under the registry key and reports.
 * m_running and m_reply are shared by these steps, so one check runs at a time; WriteControlFile
 * reads the local copy of the file and puts this version's line on top.
 */
#include "components/NetUpdater.h"

#include "components/RegistryKey.h"
#include "components/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>

namespace {

// Values under the save key: the time of the last successful check in days, and the program
// version that made it.
const QString kLastCheck = QStringLiteral("NetUpdate_LastCheck");
const QString kLastVersion = QStringLiteral("NetUpdate_LastVersion");

// Date-time as days since 1899-12-30 with the time of day as the fraction (local time).
double toDays(const QDateTime &t) {
  return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}

QString decodeText(const QByteArray &data) {
  // Decodes the whole buffer at once; any invalid UTF-8 switches the whole text to Latin-1, which
  // accepts every byte.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(data);
  return utf8.hasError() ? QString::fromLatin1(data) : text;
}

} // namespace

TNetUpdater::TNetUpdater(QObject *parent) : QObject(parent), m_programVersion(::ProgramVersion()) {
}

TNetUpdater::~TNetUpdater() {
  // A check still running is abandoned: its reply is aborted and no handler is called.
  if (m_reply) {
    // Disconnecting first keeps abort from calling finished on an object being destroyed.
    m_reply->disconnect(this);
    m_reply->abort();
  }
}

QUrl TNetUpdater::ControlFileAddress() const {
  QString address = m_webBase;
  if (!address.endsWith(u'/'))
    address += u'/';
  address += m_controlFile;
  if (!address.contains(QLatin1String("://")))
    address.prepend(QLatin1String("http://"));
  return QUrl(address);
}

QString TNetUpdater::ParseControlFile(const QString &text, QDateTime *stamp) {
  // Reset first, so the stamp stays null unless a valid one is read.
  if (stamp)
    *stamp = QDateTime();
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty())
      continue;
    // A packed version: hexadecimal digits followed by "=".
    static const QRegularExpression packed(QStringLiteral("^([0-9A-Fa-f]{1,8})="));
    const QRegularExpressionMatch m = packed.match(line);
    // The hex digits become an unsigned number, turned into version text by PackedVersionText.
    if (m.hasMatch())
      return PackedVersionText(m.captured(1).toUInt(nullptr, 16));
    // A version text, optionally a tab and "YYYY/MM/DD HH:NN:SS". Only a text that starts with
    // a digit is a version: an error page served as the control file gives none.
    const qsizetype tab = line.indexOf(u'\t');
    const QString version = (tab < 0 ? line : line.left(tab)).trimmed();
    if (version.isEmpty() || !version[0].isDigit())
      return QString();
    if (stamp && tab >= 0) {
      const QString s = line.mid(tab + 1).trimmed().left(20);
      // Only the first 19 characters after the tab are parsed; an unparseable stamp stays null
      // while the version is still returned.
      const QDateTime t = QDateTime::fromString(s.left(19), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
      if (t.isValid())
        *stamp = t;
    }
    return version;
  }
  return QString();
}

bool TNetUpdater::CheckForUpdate(bool force) {
  // Refused while a check runs or when the address or save key is missing; m_running stays set
  // until run or finished clears it.
  if (m_running || m_webBase.isEmpty() || m_controlFile.isEmpty() || m_saveKey.isEmpty())
    return false;
  m_running = true;
  m_force = force;
  // Begins once the event loop is idle, as the request thread waited for an idle program.
  QTimer::singleShot(0, this, &TNetUpdater::run);
  return true;
}

bool TNetUpdater::due() const {
  if (m_force)
    return true;
  const auto key = OpenRegistryKey(m_saveKey);
  bool ok = false;
  const double last = key->value(kLastCheck).toString().toDouble(&ok);
  // A missing or unparseable stored time counts as never checked.
  if (!ok || !std::isfinite(last))
    return m_checkOnFirstLaunch;
  // Whole days elapsed: with a 3-day interval, a check 2.9 days ago is not due by time, one 3.1
  // days ago is.
  if (std::floor(toDays(now()) - last) >= m_daysBetweenCheck)
    return true;
  // Otherwise due only when enabled and the program version differs from the one stored at the
  // last check.
  return m_checkIfVersionChange && key->value(kLastVersion).toString() != m_programVersion;
}

void TNetUpdater::run() {
  // Every early return clears m_running so a later CheckForUpdate can start.
  if (!due()) {
    m_running = false;
    return;
  }
  bool canUpdate = true;
  if (OnUpdateCheckRequest)
    OnUpdateCheckRequest(this, canUpdate);
  if (!canUpdate) {
    m_running = false;
    return;
  }
  if (!m_net)
    m_net = new QNetworkAccessManager(this);
  QNetworkRequest request(ControlFileAddress());
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Cookies are neither sent nor stored and the cache is bypassed, so each check fetches the file
  // fresh; the transfer timeout ends a stalled request.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(m_timeoutMs);
  m_reply = m_net->get(request);
  m_tooLarge = false;
  connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
    if (received > kMaxControlFileSize && m_reply) {
      // The flag tells finished that this abort came from the size limit, so a reply with status
      // 200 is reported as irrelevant data.
      m_tooLarge = true;
      m_reply->abort();
    }
  });
  connect(m_reply, &QNetworkReply::finished, this, &TNetUpdater::finished);
}

void TNetUpdater::fail(const QString &reason, int code) {
  if (OnUpdateCheckFailure)
    OnUpdateCheckFailure(this, reason, code);
}

void TNetUpdater::finished() {
  QNetworkReply *reply = m_reply;
  // The reply and running flag are cleared before any handler runs, so a handler may start a new
  // check.
  m_reply = nullptr;
  m_running = false;
  if (!reply)
    return;
  reply->deleteLater();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No HTTP status means no response arrived: the network error is reported with code 0.
  if (!status.isValid()) {
    fail(reply->errorString(), 0);
    return;
  }
  const int code = status.toInt();
  if (code != 200) {
    fail(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), code);
    return;
  }
  // A reply larger than any control file is not one, however it starts.
  if (m_tooLarge || reply->bytesAvailable() > kMaxControlFileSize) {
    fail(QStringLiteral("Tx error: Irrelevant update data"), 100);
    return;
  }
  if (reply->error() != QNetworkReply::NoError) { // cut short while reading
    fail(reply->errorString(), 0);
    return;
  }
  // At most one byte over the limit is read before parsing.
  const QString latest = ParseControlFile(decodeText(reply->read(kMaxControlFileSize + 1)));
  if (latest.isEmpty()) {
    fail(QStringLiteral("Tx error: Irrelevant update data"), 100);
    return;
  }
  m_latestVersion = latest;
  {
    // Stored only after a usable reply, so a failed check leaves the next call as due as before.
    const auto key = OpenRegistryKey(m_saveKey);
    key->setValue(kLastCheck, QString::number(toDays(now()), 'f', 8));
    key->setValue(kLastVersion, m_programVersion);
  }
  // Only a strictly newer published version counts as an update.
  m_updateAvailable = CompareVersions(latest, m_programVersion) > 0;
  if (OnUpdateCheckReport)
    OnUpdateCheckReport(this, m_updateAvailable);
}

bool TNetUpdater::WriteControlFile(QString *message) {
  const QString folder = m_appFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_appFolder;
  // The control file name may use backslashes; it is resolved against m_appFolder, or the
  // application's folder when that is empty.
  const QString fileName = QDir(folder).filePath(QString(m_controlFile).replace(u'\\', u'/'));
  QString existing;
  QFile in(fileName);
  if (in.exists()) {
    if (!in.open(QIODevice::ReadOnly)) {
      if (message)
        *message = in.errorString();
      return false;
    }
    // Only the first part of a large existing file is read, and that part is kept below the new
    // line.
    existing = decodeText(in.read(kMaxControlFileSize * 16));
    in.close();
  }
  const QString latest = ParseControlFile(existing);
  // A file that is absent, empty or unparseable gives no version and is overwritten; otherwise
  // this version must be strictly newer.
  if (!latest.isEmpty() && CompareVersions(m_programVersion, latest) <= 0) {
    const QString text =
        QStringLiteral("Current version (%1) is lower or equal to the latest version stored in the "
                       "update file (%2) - Update file not modified")
            .arg(m_programVersion, latest);
    Log(EVT_WARNING, text.toStdString());
    if (message)
      *message = text;
    return false;
  }
  // The version-tab-stamp form ParseControlFile reads; placed above the old text, it becomes the
  // first line that checks find.
  const QString line = m_programVersion + u'\t' + now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
                       QStringLiteral("\r\n");
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QFile out(fileName);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write((line + existing).toUtf8()) < 0 ||
      !out.flush()) {
    if (message)
      *message = out.errorString();
    return false;
  }
  return true;
}
