#pragma once

// The dialogs the main window opens: the options (from the Settings menu and the tool bar, on
// the page asked for; OK saves the settings and what depends on them follows), the burn
// dialog (a finished build when the settings ask for a burn, and "Burn existing DVD" on a
// folder chosen on disk), the about box and the update check with its question. Each dialog
// is made at its first use and kept; they share the session's language switch, so an open
// dialog changes language with the window.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace gui {

class AboutDialog;
class AppSession;
class BurnDialog;
class MainWindow;
class OptionsDialog;
class UpdateCheck;

class WindowDialogs : public QObject {
  Q_OBJECT
public:
  WindowDialogs(AppSession &session, MainWindow &window);
  ~WindowDialogs() override;

  OptionsDialog &options();
  BurnDialog &burnDialog();
  AboutDialog &about();
  UpdateCheck &updateCheck();

  // The options dialog on `page` (-1: the page shown last); true when OK stored the settings.
  bool showOptions(int page);
  // Burns the disc folder through the burn dialog: the completion code, or -1 when nothing
  // was written (dialog cancelled, no burning engine). fromExisting: a folder chosen on disk,
  // kept after the burn unless the user asks.
  int burnFolder(const QString &folder, bool fromExisting);
  // "Burn existing DVD": asks for a folder holding a video DVD, then burns it.
  void burnExisting();
  // Help, "Check update": a check now, its answer shown.
  void checkForUpdate();
  // At start-up: a check when the settings ask for one and one is due.
  void automaticUpdateCheck();

  // The folder browser of "Burn existing DVD" (title, start folder): the chosen folder, or
  // empty. Tests answer it.
  std::function<QString(const QString &title, const QString &start)> chooseDiscFolder;
  // The writer of the burns by its index (tests: a file writer); -1: the settings' writer.
  int writerIndex = -1;

signals:
  // A burn ended with its completion code.
  void burnFinished(int code);

private:
  AppSession &m_session;
  MainWindow &m_window;
  OptionsDialog *m_options = nullptr;
  BurnDialog *m_burn = nullptr;
  AboutDialog *m_about = nullptr;
  UpdateCheck *m_update = nullptr;
};

} // namespace gui
