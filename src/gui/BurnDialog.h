#pragma once

// The burn dialog, shown before every burn: the writer choice, the wait for a writable medium
// large enough for the disc folder, the speeds of that medium, the volume name and two
// options, and the automatic start 15 seconds after a suitable medium is present (the check
// itself is burning/MediaCheck). Once started, the same dialog shows the write: the phase, its
// progress and the completion text; Cancel then aborts the write. The write runs on a thread
// of its own through the burn sequence (shell/BurnSequence); its reports reach the dialog
// through queued calls.

#include "base/LoggingObject.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TAbstractHeadlessEngine;
class TMediaCheck;
class TShellTexts;
class TTextStorage;
class TVidorraSettings;

namespace gui {

class LanguageSwitch;

class BurnDialog : public QDialog {
  Q_OBJECT
public:
  // texts: the shell's stores (the check's texts are TsBurn); languages may be null.
  BurnDialog(TShellTexts &texts, LanguageSwitch *languages, QWidget *parent = nullptr);
  ~BurnDialog() override;

  struct Request {
    std::filesystem::path folder;
    bool fromExisting = false;                 // "Burn existing DVD": the folder is kept by default
    std::vector<std::filesystem::path> inputs; // the build's inputs: a folder holding one is kept
    TLogEvent log;                             // where the burn's messages go
    int writerIndex = -1; // a writer chosen by its index (a file writer); -1: the settings' letter
  };

  // Shows the dialog modally, checks the medium, burns the folder and returns the completion
  // code (bc_success for a written disc), or -1 when the dialog was cancelled before the write.
  int burn(TAbstractHeadlessEngine &engine, TVidorraSettings &settings, const Request &request);
  // The steps of burn before the dialog is shown; the tests show it themselves and wait for
  // finished().
  void start(TAbstractHeadlessEngine &engine, TVidorraSettings &settings, const Request &request);

  // After the dialog: the options as the user left them.
  QString volumeName() const;
  bool deleteFolder() const;
  bool dontEject() const;
  int completionCode() const { return m_result; }
  bool writing() const { return m_thread.joinable(); }
  // Aborts a running write and waits for the sequence to end (the session ends and nobody
  // can be asked); the dialog then shows the completion as after Cancel.
  void abortWrite();
  // The length of one second of the countdown (tests shorten it).
  void setCountdownInterval(int ms);

  // The box "Operation complete." after a successful burn (default: an information box).
  std::function<void(const QString &caption, const QString &text)> inform;

  // The dialog's texts in English, in the order of its text store.
  static QStringList messageTexts();

signals:
  // The write started (true) or ended (false): the window shows its burning state.
  void burningChanged(bool on);
  // Progress of a phase, 0-65535.
  void progressChanged(int code, int position);
  // The write ended with this completion code (or -1: cancelled before it started).
  void finished(int code);

protected:
  void reject() override;
  void closeEvent(QCloseEvent *event) override;

private:
  void buildForm();
  void retranslate();
  QString ts(const char *english) const;
  void writerChosen(int index);
  void refreshCheck();
  void countdownTick();
  void startWrite();
  void writeEnded(int code);

  TShellTexts &m_texts;
  LanguageSwitch *m_languages;
  std::unique_ptr<TTextStorage> m_store;
  TAbstractHeadlessEngine *m_engine = nullptr;
  TVidorraSettings *m_settings = nullptr;
  Request m_request;
  std::unique_ptr<TMediaCheck> m_check;
  std::thread m_thread;
  std::atomic<bool> m_abort{false};
  int m_result = -1;
  bool m_ended = false;
  QString m_phase;

  QLabel *m_title = nullptr;
  QComboBox *m_writers = nullptr;
  QComboBox *m_speeds = nullptr;
  QCheckBox *m_deleteFolder = nullptr;
  QCheckBox *m_dontEject = nullptr;
  QLabel *m_volumeLabel = nullptr;
  QLineEdit *m_volume = nullptr;
  QProgressBar *m_progress = nullptr;
  QPushButton *m_burn = nullptr;
  QPushButton *m_cancel = nullptr;
  QStatusBar *m_status = nullptr;
  QLabel *m_statusText = nullptr;
  QTimer *m_countdown = nullptr;
};

} // namespace gui
