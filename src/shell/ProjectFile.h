#pragma once

// Project files (*.Vidproj): the menu description and the segment list written as XML, one
// element per stored property, and read back with version checks, the segment limit and the
// removal of segments whose media changed since saving.
//
// The file is UTF-8 and says so in its XML declaration; reading takes whatever encoding the
// declaration names. Saving writes a temporary file beside the target and renames it over
// the old file, so a failed save never loses the previous project.

#include "base/LoggingObject.h"

#include <QString>

#include <functional>

class TMenuStorage;
class TVideo_segments_collection;
class QIODevice;

// Version that wrote the oldest project files still read.
inline constexpr const char *kProjectMinVersion = "2.0.0.95";
inline constexpr const char *kProjectAppName = "Vidorra";
inline constexpr const char *kProjectExtension = "Vidproj";

class TProjectFile : public TLoggingObject {
public:
  // (caption, text): a warning box the user sees; the command line prints the text.
  using TWarningBox = std::function<void(const QString &caption, const QString &text)>;

  TProjectFile(TVideo_segments_collection &segments, TMenuStorage &menu);

  // Writes the project to fileName with its extension replaced by ".Vidproj" and names the
  // project after that file. Nothing happens (false) when the project has no segment.
  // savedName receives the name written. False, with a logged error, when writing fails; the
  // old file is then untouched.
  bool SaveProject(const QString &fileName, QString *savedName = nullptr);

  // Replaces the project by the file's content; true when at least one segment was loaded.
  // A file that is not a project or is too old leaves the current project as it was.
  bool LoadProject(const QString &fileName);

  // The program version written into files and compared with theirs ("2.1.0.0" by default).
  void SetProgramVersion(const QString &v) { m_programVersion = v; }
  const QString &ProgramVersionText() const { return m_programVersion; }

  // Writes the XML of the project to a device (used by SaveProject and the tests).
  bool WriteXml(QIODevice &device) const;

  // The dialogs' filter, default extension and proposed file name.
  static QString DialogFilter();    // "Vidorra projects|*.Vidproj|Any file|*.*"
  QString ProposedFileName() const; // the project name + ".Vidproj"

  TWarningBox OnWarningBox;
  // Translation of the box texts by their English wording (identity when empty).
  std::function<QString(const QString &)> Ts;

private:
  TVideo_segments_collection &m_segments;
  TMenuStorage &m_menu;
  QString m_programVersion;
};
