#pragma once

// What the desktop application works on, without any widget: the project (segments and menu
// description), the settings, the log, the text stores, the project file, the add-files
// controller, and — once the media libraries are loaded — the conversion engine and the build
// sequence; the language list and its switch, the burning engine and the update checker. The
// main window and the dialogs bind to it; the tests make one with their own log folder.

#include "components/LangPack.h"
#include "components/Logger.h"
#include "components/NetUpdater.h"
#include "components/TextStorage.h"
#include "model/Project.h"
#include "shell/AddFiles.h"
#include "shell/ProjectFile.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include "gui/LanguageSwitch.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class AvConverter;
class TAbstractHeadlessEngine;
class TBuildSequence;

namespace gui {

class AppSession : public QObject {
  Q_OBJECT
public:
  // logFolder: where the log lives (empty: the user's application-data folder);
  // executableFolder: the program's folder (default menu background).
  explicit AppSession(const QString &executableFolder, const QString &logFolder = QString(),
                      QObject *parent = nullptr);
  ~AppSession() override;

  // Reads the stored settings; a store that cannot be read is logged and the defaults used.
  void loadSettings();
  // The settings were changed (the options dialog): what the session keeps of them follows,
  // and settingsApplied() tells the window.
  void settingsChanged();
  // Loads and checks the media libraries and creates the engine and the build sequence;
  // false (with the reason in `message` and the log) when they cannot be used.
  bool startEngine(QString &message);
  bool engineReady() const { return m_engine != nullptr; }

  // A text of the window's store by its English wording.
  QString ts(const QString &english) const;
  QString ts(const char *english) const { return ts(QString::fromUtf8(english)); }

  // Texts asked for that the window's store does not hold (a language file cannot translate
  // them); the GUI tests expect none.
  QStringList textsOutsideStore() const { return m_outside.values(); }

  TShellTexts &texts() { return m_texts; }
  TTextStorage &windowTexts() { return m_windowTexts; }
  TVidorraSettings &settings() { return m_settings; }
  TLog &log() { return m_log; }
  TVideo_segments_collection &segments() { return m_segments; }
  TMenuStorage &menu() { return m_menu; }
  const TMenuStorage &menu() const { return m_menu; }
  const TVideo_segments_collection &segments() const { return m_segments; }
  TProjectFile &projectFile() { return m_projectFile; }
  // The language files beside the program and the switch between them; a switch brings the
  // session's text stores to the new language before languageChanged() is sent.
  LanguageSwitch &languages() { return m_languages; }
  // Scans the language folder and selects the remembered language (or the user's).
  void activateLanguage();
  // The burning engine, started at the first use; null when the burning library cannot be
  // started. Tests hand in their own (a file writer).
  TAbstractHeadlessEngine *burner();
  void setBurner(std::unique_ptr<TAbstractHeadlessEngine> engine);
  TNetUpdater &updater() { return m_updater; }
  TAddFilesController &adder() { return m_adder; }
  // Null until startEngine succeeded.
  AvConverter *engine() { return m_engine.get(); }
  TBuildSequence *buildSequence() { return m_sequence.get(); }

  // The project's segments were added, removed, reordered or replaced; its menu changed.
  void notifyProjectChanged() { emit projectChanged(); }

signals:
  void projectChanged();
  // The language changed: every window text is read again.
  void languageChanged();
  // The settings changed: what shows them (the disc-space bar, the menu preview) follows.
  void settingsApplied();

private:
  TShellTexts m_texts;
  TTextStorage m_windowTexts;
  TVidorraSettings m_settings;
  TLog m_log;
  TVideo_segments_collection m_segments;
  TMenuStorage m_menu;
  TProjectFile m_projectFile;
  TAddFilesController m_adder;
  TLangList m_langList;
  LanguageSwitch m_languages;
  TNetUpdater m_updater;
  std::unique_ptr<TAbstractHeadlessEngine> m_burner;
  bool m_burnerTried = false;
  std::unique_ptr<AvConverter> m_engine;
  std::unique_ptr<TBuildSequence> m_sequence;
  // The "Engine Log" setting as the media libraries' threads read it.
  std::atomic<bool> m_engineMessages{false};
  mutable QSet<QString> m_outside;
};

} // namespace gui
