/*
 * Builds the Yes/No permission dialog with its "Do not ask again" box, and connects an update
 * checker to the window. UpdateCheck configures the checker from its record key, then installs one
 * of two handler sets on the checker's request, report and failure callbacks before each check.
 * The automatic set asks permission (or skips asking, as the settings say) and only logs failures;
 * the manual set allows the connection outright and shows every result in a box. Once checkNow has
 * run, m_manual keeps later startAutomatic calls from replacing the manual handlers. Results reach
 * the user only through the four std::function members, so replacing them reroutes every box.
 */
#include "gui/UpdateDialog.h"

#include "components/Logger.h"
#include "components/NetUpdater.h"
#include "components/RegistryKey.h"
#include "components/TextStorage.h"
#include "gui/LanguageSwitch.h"
#include "shell/VidorraSettings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace gui {

namespace {

// Value names inside the checker's record key; their values, trimmed, become the base address for
// update files and the download page.
constexpr char kAddressValue[] = "UpdateAddress";
constexpr char kDownloadPageValue[] = "DownloadPage";

} // namespace

// The text store gets messageTexts(), and retranslate() looks the question up by that same English
// string, so the two must stay identical.
UpdateDialog::UpdateDialog(LanguageSwitch *languages, QWidget *parent)
    : QDialog(parent), m_languages(languages),
      m_texts(new TTextStorage(QStringLiteral("Frm_AskForUpdate.TsUpdate"), messageTexts())) {
  setObjectName(QStringLiteral("Frm_AskForUpdate"));
  setWindowTitle(QStringLiteral("Check for update"));
  auto *icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  m_question = new QLabel;
  m_question->setObjectName(QStringLiteral("LbQuestion"));
  LanguageSwitch::MarkCodeText(m_question);
  m_question->setWordWrap(true);
  m_question->setMinimumWidth(300);
  m_doNotAsk = new QCheckBox(QStringLiteral("Do not ask again"));
  m_doNotAsk->setObjectName(QStringLiteral("CkDontAskAgain"));
  auto *buttons = new QDialogButtonBox;
  QPushButton *yes = buttons->addButton(QStringLiteral("Yes"), QDialogButtonBox::YesRole);
  yes->setObjectName(QStringLiteral("BtYes"));
  QPushButton *no = buttons->addButton(QStringLiteral("No"), QDialogButtonBox::NoRole);
  no->setObjectName(QStringLiteral("BtNo"));
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  auto *top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(m_question, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_doNotAsk);
  layout->addWidget(buttons);
  // Without a language switch the dialog stays in English, but retranslate() below still runs once
  // to fill the question.
  if (m_languages)
    connect(m_languages, &LanguageSwitch::languageChanged, this, &UpdateDialog::retranslate);
  // This first call gives the label its text; without it the question would stay empty until a
  // language change.
  retranslate();
}

// m_texts has no Qt parent, so it is deleted by hand; the widgets are children of the dialog and
// go with it.
UpdateDialog::~UpdateDialog() {
  delete m_texts;
}

QStringList UpdateDialog::messageTexts() {
  return {QStringLiteral("Do you allow %1 to connect to the internet to search for an update?")};
}

// The language is applied to the dialog and the text store before the lookup, so Lookup returns
// the current wording; %1 is filled with the program name only after lookup, so each translation
// keeps the placeholder.
void UpdateDialog::retranslate() {
  if (m_languages) {
    m_languages->Apply(this);
    m_languages->Apply(*m_texts);
  }
  m_question->setText(
      m_texts->Lookup(QStringLiteral("Do you allow %1 to connect to the internet to search for an update?"))
          .arg(QStringLiteral("Vidorra")));
}

// The box is cleared before each showing so an earlier tick never carries over. exec() blocks
// until an answer; closing the dialog counts as No. The box state is handed back for No as well as
// Yes.
bool UpdateDialog::askPermission(bool &doNotAskAgain) {
  m_doNotAsk->setChecked(false);
  const bool yes = exec() == QDialog::Accepted;
  doNotAskAgain = m_doNotAsk->isChecked();
  return yes;
}

// The window is the QObject parent, so this object dies with the window; the dialog is parented to
// the window too, which is why m_dialog is a QPointer that can turn null.
UpdateCheck::UpdateCheck(TNetUpdater &updater, TVidorraSettings &settings, TLog &log,
                         LanguageSwitch *languages, QWidget *window)
    : QObject(window), m_updater(updater), m_settings(settings), m_log(log), m_languages(languages),
      m_texts(new TTextStorage(QStringLiteral("Frm_VidorraMain.TsUpdate"), messageTexts())),
      m_dialog(new UpdateDialog(languages, window)) {
  // The checker checks on first launch and after a version change, with 5 days between checks, and
  // keeps its records under RecordKey().
  m_updater.setCheckOnFirstLaunch(true);
  m_updater.setCheckIfVersionChange(true);
  m_updater.setSimpleUpdate(true);
  m_updater.setControlFile(QStringLiteral("update/vidorra.htm"));
  m_updater.setDaysBetweenCheck(5);
  m_updater.setSaveKey(RecordKey());
  {
    // The key lives only in this scope, for the two reads. An empty address leaves available()
    // false, so no check is ever started.
    const auto key = OpenRegistryKey(RecordKey());
    m_updater.setWebBaseForUpdateFiles(key->value(QLatin1String(kAddressValue)).toString().trimmed());
    m_updater.setDownloadPage(key->value(QLatin1String(kDownloadPageValue)).toString().trimmed());
  }
  m_updater.OnLog = m_log.Handler();
  // Default boxes on the window; WindowDialogs replaces question and tell with the window's
  // prompts.
  question = [window](const QString &text) {
    return QMessageBox::question(window, QStringLiteral("Vidorra"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  tell = [window](bool warning, const QString &text) {
    if (warning)
      QMessageBox::warning(window, QStringLiteral("Vidorra"), text);
    else
      QMessageBox::information(window, QStringLiteral("Vidorra"), text);
  };
  // Once the window has deleted the dialog, m_dialog is null and permission is refused, so no
  // automatic check connects.
  askPermission = [this](bool &doNotAskAgain) { return m_dialog && m_dialog->askPermission(doNotAskAgain); };
  // Only http and https addresses are opened; any other scheme, or text that parses to no scheme,
  // does nothing.
  openPage = [](const QString &address) {
    const QUrl url(address);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
      QDesktopServices::openUrl(url);
  };
  // The checker's messages follow the language on their own connection; the dialog follows through
  // its own.
  if (m_languages)
    connect(m_languages, &LanguageSwitch::languageChanged, this, [this] { m_languages->Apply(*m_texts); });
}

// The handlers capture this, so they are cleared first; otherwise the checker could later call
// into a destroyed UpdateCheck.
UpdateCheck::~UpdateCheck() {
  m_updater.OnUpdateCheckRequest = nullptr;
  m_updater.OnUpdateCheckReport = nullptr;
  m_updater.OnUpdateCheckFailure = nullptr;
  delete m_dialog; // null when the window took it along already
  delete m_texts;
}

QString UpdateCheck::RecordKey() {
  return QStringLiteral("Software\\Qiv\\Vidorra\\NetUpdate");
}

QStringList UpdateCheck::messageTexts() {
  return {QStringLiteral("Newer version (%s) is available on internet"),
          QStringLiteral("Update is available."),
          QStringLiteral("Do you want to open the update site."),
          QStringLiteral("Version is up to date"),
          QStringLiteral("Your version is up to date."),
          QStringLiteral("Unable to reach the Internet update site (%s)"),
          QStringLiteral("Check for update failed, Internet access might be unavailable."),
          QStringLiteral("See the log for more details.")};
}

// Looks a message up by its English text, which has to be one of messageTexts().
QString UpdateCheck::ts(const char *english) const {
  return m_texts->Lookup(QString::fromUtf8(english));
}

bool UpdateCheck::available() const {
  return !m_updater.WebBaseForUpdateFiles().isEmpty();
}

// No address or the setting turned off: false, and nothing is checked. After a manual check
// m_manual stays true, so the automatic check keeps the manual handlers, asks no permission and
// reports in boxes.
bool UpdateCheck::startAutomatic() {
  if (!available() || !m_settings.Gen_CheckForUpdate())
    return false;
  if (!m_manual)
    installAutomatic();
  return m_updater.CheckForUpdate(false);
}

// The manual handlers are installed again before every check.
bool UpdateCheck::checkNow() {
  if (!available())
    return false;
  installManual();
  return m_updater.CheckForUpdate(true);
}

void UpdateCheck::installAutomatic() {
  // The settings are read when the checker asks, not at installation, so a change made in the
  // options in between counts. Setting off: refused; bypass set: allowed without asking; otherwise
  // the user is asked.
  m_updater.OnUpdateCheckRequest = [this](TNetUpdater *, bool &canUpdate) {
    if (!m_settings.Gen_CheckForUpdate()) {
      canUpdate = false;
      return;
    }
    if (m_settings.Gen_BypassPromptForUpdateDialog()) {
      canUpdate = true;
      return;
    }
    bool doNotAskAgain = false;
    // A missing askPermission counts as No.
    canUpdate = askPermission && askPermission(doNotAskAgain);
    // "Do not ask again" keeps the answer given: checks without asking after a Yes, no
    // automatic checks after a No (never a connection the user refused).
    if (doNotAskAgain) {
      if (canUpdate)
        m_settings.setGen_BypassPromptForUpdateDialog(true);
      else
        m_settings.setGen_CheckForUpdate(false);
      m_settings.Save();
    }
  };
  // manual false: an up-to-date result is only logged, never shown.
  m_updater.OnUpdateCheckReport = [this](TNetUpdater *, bool available) { report(available, false); };
  // An automatic failure reaches the log only; the user sees no box. The int argument is ignored.
  m_updater.OnUpdateCheckFailure = [this](TNetUpdater *, const QString &reason, int) {
    m_log.WarningFmt(ts("Unable to reach the Internet update site (%s)").toStdString(), reason.toStdString());
  };
}

void UpdateCheck::installManual() {
  m_manual = true;
  // A manual check never asks permission; choosing the menu item is the consent.
  m_updater.OnUpdateCheckRequest = [](TNetUpdater *, bool &canUpdate) { canUpdate = true; };
  m_updater.OnUpdateCheckReport = [this](TNetUpdater *, bool available) { report(available, true); };
  m_updater.OnUpdateCheckFailure = [this](TNetUpdater *, const QString &reason, int) {
    m_log.WarningFmt(ts("Unable to reach the Internet update site (%s)").toStdString(), reason.toStdString());
    // Unlike the automatic path, the failure is also shown as a warning, with both lines in one
    // box.
    if (tell)
      tell(true, ts("Check for update failed, Internet access might be unavailable.") + u'\n' +
                     ts("See the log for more details."));
  };
}

// An available update is logged with the checker's latest version and offered in both modes; the
// site opens only after Yes and only when a download page is set. Example: Yes with DownloadPage
// empty opens nothing. Up to date is always logged and shown only for a manual check.
void UpdateCheck::report(bool updateAvailable, bool manual) {
  if (updateAvailable) {
    m_log.InfoFmt(ts("Newer version (%s) is available on internet").toStdString(),
                  m_updater.LatestVersion().toStdString());
    if (question &&
        question(ts("Update is available.") + u'\n' + ts("Do you want to open the update site.")) &&
        openPage && !m_updater.DownloadPage().isEmpty())
      openPage(m_updater.DownloadPage());
    return;
  }
  m_log.Info(ts("Version is up to date").toStdString());
  if (manual && tell)
    tell(false, ts("Your version is up to date."));
}

} // namespace gui
