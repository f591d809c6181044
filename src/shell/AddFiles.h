#pragma once

// Adding media files to the project without any window: the pending file list is checked,
// analysed and turned into segments (streams, automatic chapters, aspect ratio, subtitle files
// lying beside the video); refused files are logged one line each and summed up in one
// warning. The command line uses it now, the main window later.

#include "components/FontDesc.h"
#include "base/LoggingObject.h"
#include "shell/ExtensionFilter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TAv_input_file;
class TMenuStorage;
class TProjectFile;
class TVidorraSettings;
class TVideoSegmentstorage;
class TVideo_segments_collection;

class TAddFilesController : public TLoggingObject {
public:
  // Asked for a file whose duration is unknown: returns the duration in µs, or <= 0 when the
  // user gives none. The caller may measure it with input.ScanDuration() (its OnProgress
  // reports the bytes read) or ask the user.
  using TDurationRequest = std::function<int64_t(TAv_input_file &input, const QString &fileName)>;
  // (caption, text): a warning box.
  using TWarningBox = std::function<void(const QString &caption, const QString &text)>;

  TAddFilesController(TVideo_segments_collection &segments, TMenuStorage &menu,
                      const TVidorraSettings &settings, TProjectFile &projectFile);

  // Names waiting to be added.
  QStringList PendingFiles;
  // Codec names (or parts of them) that are refused.
  QStringList UnsupportedCodecs;

  // Adds every pending file (sorted by name) to the project; clears the list. Returns the
  // number of segments added. A "Vidproj" name loads that project and ends the operation.
  int AddPendingFiles();
  // A segment from an opened, analysed input file.
  TVideoSegmentstorage *AddInputFile(TAv_input_file &input);
  // Adds a file that continues the segment's title after its files so far (a further file
  // cluster, played without a gap); false, with the reason logged, when it cannot be added
  // or its streams do not match the segment's first file. Automatic chapters are placed
  // again over the whole title; the file's own chapter marks follow the earlier files'.
  bool JoinFile(TVideoSegmentstorage &segment, const QString &fileName);
  // Attaches the subtitle files found next to the segment's first file (movie*.srt, ...).
  void AttachSiblingSubtitles(TVideoSegmentstorage &segment);
  // Adds one subtitle file; false (nothing added) when it cannot be read.
  bool AddSubtitleFile(TVideoSegmentstorage &segment, const QString &fileName);

  // Files dropped on the project: onto a segment (target), subtitle names are attached to it
  // (or logged when it already has them); every other name is added with AddPendingFiles.
  // Returns the number of segments added.
  int DropFiles(const QStringList &names, TVideoSegmentstorage *target);

  // Line-break length for a subtitle font: 3300 / pixel width of "none" drawn in it, 60 when
  // that width is below 1.
  std::function<int(const TFontDesc &font)> LineBreakForFont;

  const TExtensionFilter &VideoFilter() const { return m_video; }
  const TExtensionFilter &SubtitleFilter() const { return m_subtitles; }
  // Dialog strings: "Select a multimedia file" with the video filter, and the subtitle filter.
  static QString AddFileDialogTitle();
  QString VideoDialogFilter() const { return m_video.DialogFilter(true, Ts); }
  QString SubtitleDialogFilter() const { return m_subtitles.DialogFilter(false, Ts); }

  // Whether the last AddPendingFiles refused a file or loaded a project.
  bool LastHadFailure() const { return m_failed; }
  bool LastLoadedProject() const { return m_loadedProject; }

  TDurationRequest OnDurationRequest;
  // Translation of box texts and dialog captions by their English wording (identity when empty).
  TExtensionFilter::TTranslate Ts;
  TWarningBox OnWarningBox;

private:
  bool addOne(const QString &fileName);

  TVideo_segments_collection &m_segments;
  TMenuStorage &m_menu;
  const TVidorraSettings &m_settings;
  TProjectFile &m_projectFile;
  TExtensionFilter m_video;
  TExtensionFilter m_subtitles;
  bool m_failed = false;
  bool m_loadedProject = false;
};
