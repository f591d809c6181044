#pragma once

// How files enter the project from the window: the open dialog (native, with the video
// filter in Qt's syntax), files dropped on the window or the tree, the command line's
// arguments, and subtitle files added to a segment. The adding itself is the shell's
// add-files controller; this side gives it the window's boxes and the movie-duration
// dialog.

#include <QObject>
#include <QStringList>

class TVideoSegmentstorage;

namespace gui {

class AppSession;
struct Prompts;

// "caption|*.a;*.b|caption|*.c" as Qt's "caption (*.a *.b);;caption (*.c)".
QString qtDialogFilter(const QString &filter);

// What the command line asks for: the files to add, and whether to open the add dialog when
// none is given ("-auto=TRUE").
struct StartArguments {
  QStringList files;
  bool autoAdd = false;
};
// Arguments after the program name: "file X" (also "/file=X", "-file=X"), "fl LIST" (one file
// name a line), "auto TRUE"; without file or fl, every argument naming an existing file or
// folder.
StartArguments parseStartArguments(const QStringList &arguments);

class FileAdding : public QObject {
  Q_OBJECT
public:
  FileAdding(AppSession &session, Prompts &prompts, QWidget *window);

  // The open dialog; the chosen files are added.
  void addWithDialog();
  // Adds the files (a project file opens that project); returns the segments added.
  int addFiles(const QStringList &files);
  // Files dropped on a segment (subtitles attach to it) or elsewhere (-1).
  int dropFiles(const QStringList &files, int segment);
  // The subtitle dialog for a segment; the chosen subtitle files are attached.
  void addSubtitlesWithDialog(TVideoSegmentstorage &segment);
  // Attaches subtitle files the subtitle filter matches; returns how many were attached.
  int addSubtitles(TVideoSegmentstorage &segment, const QStringList &files);

signals:
  // Segments were added or a project was loaded.
  void projectChanged();

private:
  AppSession &m_session;
  Prompts &m_prompts;
  QWidget *m_window;
};

} // namespace gui
