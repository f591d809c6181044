#pragma once

// The update check of the window: the question "Check for update" before connecting, and the
// window's answers to the checker's request, report and failure, for the automatic check at
// start-up and for the Help menu's "Check update".
//
// Nothing is ever sent while the update address is empty (its default): the address and the
// download page are values of the checker's own key ("UpdateAddress", "DownloadPage"), set by
// whoever distributes the program. The automatic check also needs the setting
// Gen_CheckForUpdate.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class TLog;
class TNetUpdater;
class TTextStorage;
class TVidorraSettings;

namespace gui {

class LanguageSwitch;

// "Check for update": may the program connect? Yes / No and "Do not ask again".
class UpdateDialog : public QDialog {
  Q_OBJECT
public:
  explicit UpdateDialog(LanguageSwitch *languages, QWidget *parent = nullptr);
  ~UpdateDialog() override;

  // Shows the question; true for Yes. doNotAskAgain receives the box's state.
  bool askPermission(bool &doNotAskAgain);
  QCheckBox *doNotAskAgainBox() const { return m_doNotAsk; }

  static QStringList messageTexts();

private:
  void retranslate();

  LanguageSwitch *m_languages;
  TTextStorage *m_texts;
  QLabel *m_question;
  QCheckBox *m_doNotAsk;
};

class UpdateCheck : public QObject {
  Q_OBJECT
public:
  // The checker is configured here: its record key, control file, days between checks, and
  // the addresses from its key.
  UpdateCheck(TNetUpdater &updater, TVidorraSettings &settings, TLog &log, LanguageSwitch *languages,
              QWidget *window);
  ~UpdateCheck() override;

  // The record key of the checker (the addresses live there too).
  static QString RecordKey();
  // An address is set: the check can be made at all (the Help menu's item is enabled).
  bool available() const;
  // Start-up: a check when the setting asks for it and one is due.
  bool startAutomatic();
  // The Help menu's "Check update": a check now, its answers shown in boxes; these handlers stay.
  bool checkNow();

  // The boxes of the check (tests answer them). question: Yes/No; tell: information or warning.
  std::function<bool(const QString &text)> question;
  std::function<void(bool warning, const QString &text)> tell;
  // The permission asked before an automatic check (default: the "Check for update" dialog).
  std::function<bool(bool &doNotAskAgain)> askPermission;
  // Opens the download page (default: the desktop's handler, for http and https addresses).
  std::function<void(const QString &address)> openPage;

  static QStringList messageTexts();

private:
  void installAutomatic();
  void installManual();
  void report(bool updateAvailable, bool manual);
  QString ts(const char *english) const;

  TNetUpdater &m_updater;
  TVidorraSettings &m_settings;
  TLog &m_log;
  LanguageSwitch *m_languages;
  TTextStorage *m_texts;
  QPointer<UpdateDialog> m_dialog;
  bool m_manual = false;
};

} // namespace gui
