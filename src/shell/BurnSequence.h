#pragma once

// A burn without a window: the disc folder's size, the check of the writer and its medium
// (waiting for a writable medium large enough, without the dialog's countdown), the speed
// from the settings, the start, the progress and status texts of each notification, the
// result report, and the removal of the folder after a successful burn when that was chosen.
// It runs on the calling thread; the engine's notifications reach it through a queue. The
// command line drives it after a build ("build --burn") and for a folder on disk
// ("vidorra-cli burn"); the window draws the same steps later.

#include "base/LoggingObject.h"
#include "shell/ShellTexts.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TAbstractHeadlessEngine;
class TVidorraSettings;

// A folder that "Burn existing DVD" accepts: it holds VIDEO_TS.IFO or VIDEO_TS/VIDEO_TS.IFO.
bool IsDiscFolder(const std::filesystem::path &folder);

class TBurnSequence : public TLoggingObject {
public:
  TBurnSequence(TAbstractHeadlessEngine &engine, TVidorraSettings &settings, TShellTexts &texts);

  struct Options {
    bool fromExisting = false;           // "Burn existing DVD": the folder is not deleted by default
    std::string volumeName;              // empty: the default name of the folder
    std::optional<bool> dontEject;       // unset: Burn_Dont_Eject_At_Completion
    std::optional<bool> deleteAfterBurn; // unset: off for an existing folder, else Burn_delete_files
    std::optional<std::string> speed;    // unset: Burn_Speed ("8x", "Max", "")
    bool simulate = false;
    int writer = -1;          // the writer chosen by its index; -1: the setting Burn_Writer, else the first
    int mediaWaitSeconds = 0; // how long to wait for a writable medium
    // The burn dialog has checked the writer and its medium and set the speed: the write
    // starts at once.
    bool mediaChecked = false;
    std::vector<std::filesystem::path> inputs; // the build's inputs: a folder holding one is kept
  };

  // Burns `folder` and returns the completion code (bc_success when the disc is written).
  // The checks before the write end with their code too: no writer or one that cannot be
  // opened bc_device_init_failed, no ready medium in time bc_media_not_ready, a medium too
  // small bc_too_big; an interruption before the write bc_write_error.
  int Run(const std::filesystem::path &folder, const Options &options);

  // Polled while the sequence waits: true aborts the burn.
  std::function<bool()> Interrupted;
  // The status bar text.
  std::function<void(const QString &text)> OnStatusText;
  // Progress of a phase (bn_erasing, bn_formatting, bn_writing, bn_finalizing), 0-65535.
  std::function<void(int code, int position)> OnProgress;
  std::function<void(const QString &caption, const QString &text)> OnInformationBox;

  // After Run: the volume name written, and whether the folder was removed.
  const std::string &VolumeName() const { return m_volumeName; }
  bool FolderRemoved() const { return m_removed; }

private:
  int checkMedia(int64_t requiredSectors, const Options &options);
  void resultReport(int code, const std::filesystem::path &folder, bool deleteAfter, const Options &options);
  void status(const QString &text);
  QString ts(const char *english) const { return m_texts.Ts(QString::fromUtf8(english)); }
  template <typename... A> void logFmt(TSeverity sev, const char *fmt, A &&...args) {
    LogFmt(sev, ts(fmt).toStdString(), std::forward<A>(args)...);
  }
  bool interrupted() const { return Interrupted && Interrupted(); }

  TAbstractHeadlessEngine &m_engine;
  TVidorraSettings &m_settings;
  TShellTexts &m_texts;
  std::string m_volumeName;
  bool m_removed = false;
};
