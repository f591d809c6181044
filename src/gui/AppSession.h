#pragma once

// What the desktop application works on, without any widget: the project (segments and menu
// description), the settings, the log, the text stores, the project file, the add-files
// controller, and — once the media libraries are loaded — the conversion engine and the build
// sequence. The main window and the dialogs bind to it; the tests make one with their own log
// folder.

#include "components/Logger.h"
#include "components/TextStorage.h"
#include "model/Project.h"
#include "shell/AddFiles.h"
#include "shell/ProjectFile.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class AvConverter;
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
  // The settings were changed (the options dialog): what the session keeps of them follows.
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

private:
  TShellTexts m_texts;
  TTextStorage m_windowTexts;
  TVidorraSettings m_settings;
  TLog m_log;
  TVideo_segments_collection m_segments;
  TMenuStorage m_menu;
  TProjectFile m_projectFile;
  TAddFilesController m_adder;
  std::unique_ptr<AvConverter> m_engine;
  std::unique_ptr<TBuildSequence> m_sequence;
  // The "Engine Log" setting as the media libraries' threads read it.
  std::atomic<bool> m_engineMessages{false};
  mutable QSet<QString> m_outside;
};

} // namespace gui
