#pragma once

// "Build DVD" without a window: the checks before the start, one title set per segment with
// the user's choices, the size check and the project-size lines, the engine's reports moved
// onto the owner's thread, the end of the conversion, the copy of the original files and the
// hand-over to burning. The command line drives it now and the main window later; questions
// and boxes are callbacks.

#include "base/LoggingObject.h"
#include "engine/ConversionOptions.h"
#include "shell/OriginalsCopier.h"
#include "shell/ShellTexts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

struct AVFrame;
class AvConverter;
class TMenuStorage;
class TVideo_segments_collection;
class TVidorraSettings;

class TBuildSequence : public QObject, public TLoggingObject {
  Q_OBJECT
public:
  enum class State { Idle, Building, Copying, Burning };
  // How a sequence ended.
  enum class Outcome {
    None,              // still running or never started
    Refused,           // the overwrite question was answered No, or the folder may not be replaced
    PreparationFailed, // a segment could not be prepared; nothing was converted
    Failed,            // the conversion failed
    Cancelled,         // the conversion was cancelled
    Incomplete,        // the target size was used up: the disc holds the titles before LeftOutTitles()
    Completed,         // the disc folder is complete (and the originals copied when asked)
    OriginalsSkipped   // the disc is complete; the originals did not fit and were not copied
  };

  TBuildSequence(AvConverter &engine, TVidorraSettings &settings, TVideo_segments_collection &segments,
                 TMenuStorage &menu, TShellTexts &texts, QObject *parent = nullptr);
  ~TBuildSequence() override;

  // Steps 4-10 of "Build DVD": false when the sequence stopped before the conversion started
  // (empty project, folder refused, a segment that cannot be prepared, the engine busy).
  bool Start();
  // Cancels the conversion or the copy (the end events follow).
  void Cancel();

  // The disc folder for this run instead of the working folder + the output name.
  void SetOutputFolderOverride(const QString &folder) { m_outputOverride = folder; }
  // Picture width of this run (the command line's --resolution); automatic by default.
  void SetResolution(e_resolution r) { m_resolution = r; }
  // The titles the last conversion left out, as "number: name" pairs (after Incomplete).
  std::vector<std::pair<int, QString>> LeftOutTitles() const;
  // Input files of the build (never inside a folder that gets emptied).
  QString OutputName() const { return m_outputName; }
  QString OutputFolder() const { return m_outputFolder; }
  // Output folder + "/VIDEO_TS".
  QString OutputPath() const { return m_outputPath; }

  State CurrentState() const { return m_state; }
  Outcome LastOutcome() const { return m_outcome; }
  int CurrentTitle() const { return m_currentTitle.load(); }
  // Progress of the current phase, 0-65535.
  int Position() const { return m_position.load(); }
  // The phase text of the state ("Converting", "Copying original files", "Burning", "").
  QString PhaseText() const;
  // Figures of the last start (bytes).
  int64_t OriginalsSize() const { return m_originalsSize; }
  int64_t ElapsedMs() const { return m_elapsedMs; }
  // What the titles of the last conversion add up to, from the statistics each title
  // reported when it was done.
  struct Totals {
    int titles = 0;
    int64_t videoBytes = 0;
    int64_t playedDuration = 0; // 90 kHz
  };
  Totals ConversionTotals() const;
  TBrowseTree &Copier() { return m_copier; }

  // Questions and boxes. OnAskOverwrite(caption, text): Yes = true; unset means No.
  std::function<bool(const QString &caption, const QString &text)> OnAskOverwrite;
  std::function<void(const QString &caption, const QString &text)> OnWarningBox;
  std::function<void(const QString &caption, const QString &text)> OnInformationBox;
  // The status bar text.
  std::function<void(const QString &text)> OnStatusText;
  std::function<void(State state)> OnStateChanged;
  // The hand-over to burning (output folder): only when the settings ask for a burn.
  std::function<void(const QString &outputFolder)> OnBurnRequested;
  // The whole sequence has ended (after the copy when there is one).
  std::function<void(Outcome outcome)> OnFinished;
  // The pictures the engine converts, called on the worker thread with a picture that is
  // valid during the call only (planar YUV 4:2:0 of the output size). The engine sends
  // pictures only while this is set when the conversion starts; a window copies what it
  // shows and hands the copy to its own thread.
  std::function<void(const AVFrame *picture)> OnPreviewPicture;

private:
  bool prepareOutput();
  bool prepareSegments();
  void sizeCheck();
  void conversionStarted();
  void conversionDone(bool succeeded);
  void startOriginalsCopy();
  void copyDone();
  void finish(Outcome outcome);
  void setState(State s);
  void status(const QString &text);
  QString ts(const char *english) const { return m_texts.Ts(QString::fromUtf8(english)); }
  template <typename... A> void logFmt(TSeverity sev, const char *fmt, A &&...args) {
    LogFmt(sev, ts(fmt).toStdString(), std::forward<A>(args)...);
  }

  AvConverter &m_engine;
  TVidorraSettings &m_settings;
  TVideo_segments_collection &m_segments;
  TMenuStorage &m_menu;
  TShellTexts &m_texts;
  TBrowseTree m_copier;

  QString m_outputOverride;
  e_resolution m_resolution = res_automatic;
  QString m_outputName, m_outputFolder, m_outputPath;
  State m_state = State::Idle;
  Outcome m_outcome = Outcome::None;
  bool m_copyOriginals = false;
  bool m_cancelRequested = false;
  int64_t m_originalsSize = 0;
  int64_t m_elapsedMs = 0;
  QElapsedTimer m_clock;
  std::atomic<int> m_currentTitle{0};
  std::atomic<int> m_position{0};
  mutable std::mutex m_totalsMutex; // the worker adds a title, the owner reads
  Totals m_totals;
};
