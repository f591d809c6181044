/*
 * Brings files into the project from the window's open dialog, from drops on the window or a
 * segment, from the command line and from the subtitle dialog. The adding itself is done by the
 * session's add-files controller. This code feeds the controller file lists and emits
 * projectChanged when anything changed. The constructor sets the controller's warning and duration
 * callbacks to the window's prompts and the duration dialog, so it has to run before any adding.
 * parseStartArguments only builds a file list and a flag; the caller decides what to do with them.
 */
#include "gui/FileAdding.h"

#include "gui/AppSession.h"
#include "gui/MovieDurationDialog.h"
#include "gui/Prompts.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextStream>

namespace gui {

QString qtDialogFilter(const QString &filter) {
  const QStringList parts = filter.split(u'|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return out.join(QStringLiteral(";;"));
}

StartArguments parseStartArguments(const QStringList &arguments) {
  // Items: empty ones dropped, "name=value" split after its first character, one leading
  // "-", "/" or "=" removed.
  QStringList items;
  for (const QString &a : arguments) {
    const QString t = a.trimmed();
    if (t.isEmpty())
      continue;
    // The search starts at position 1, so a leading "=" never splits. "-file=a.mp4" gives "-file"
    // and "a.mp4", while "=x" stays one item. indexOf returns -1 when there is no "=", which fails
    // the test below.
    const int eq = int(t.indexOf(u'=', 1));
    if (eq > 0) {
      items << t.left(eq) << t.mid(eq + 1);
    } else {
      items << t;
    }
  }
  // An item that names an existing file or folder as it stands keeps its first character: on
  // this system an absolute path starts with "/" too.
  for (QString &item : items)
    if ((item.startsWith(u'-') || item.startsWith(u'/') || item.startsWith(u'=')) && !QFileInfo::exists(item))
      item.remove(0, 1);
  // Returns the item after the first case-insensitive match of the name. A name that is the last
  // item counts as present with an empty value, so for items ["file", "a.mp4"], "file" gives
  // "a.mp4".
  auto valueOf = [&](const char *name, bool *present) {
    for (int i = 0; i < items.size(); ++i)
      if (items[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
        *present = true;
        return i + 1 < items.size() ? items[i + 1] : QString();
      }
    *present = false;
    return QString();
  };
  StartArguments start;
  bool hasFile = false, hasList = false, hasAuto = false;
  const QString file = valueOf("file", &hasFile);
  const QString list = valueOf("fl", &hasList);
  const QString autoValue = valueOf("auto", &hasAuto);
  // Only a value equal to TRUE in any case turns autoAdd on, so "auto" alone or "auto no" leaves
  // it false.
  start.autoAdd = hasAuto && autoValue.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
  // A "file" name with nothing after it marks the file as present but adds nothing, and it still
  // blocks the plain-name scan below.
  if (hasFile && !file.isEmpty())
    start.files << file;
  if (hasList) {
    QFile f(list);
    // A list file that can't be opened adds no files and raises no message. Blank lines and
    // surrounding spaces are dropped.
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
      QTextStream in(&f);
      while (!in.atEnd())
        if (const QString line = in.readLine().trimmed(); !line.isEmpty())
          start.files << line;
    }
  }
  if (!hasFile && !hasList) {
    // Plain names, taken from the original arguments so that a name holding "=" stays whole.
    for (const QString &a : arguments)
      if (!a.trimmed().isEmpty() && QFileInfo::exists(a.trimmed()))
        start.files << a.trimmed();
  }
  return start;
}

// The window is the QObject parent, so this object goes away with the window.
FileAdding::FileAdding(AppSession &session, Prompts &prompts, QWidget *window)
    : QObject(window), m_session(session), m_prompts(prompts), m_window(window) {
  TAddFilesController &adder = m_session.adder();
  adder.OnWarningBox = [this](const QString &caption, const QString &text) {
    m_prompts.warning(caption, text);
  };
  // The project file reports its warnings through the same prompt as the controller.
  m_session.projectFile().OnWarningBox = adder.OnWarningBox;
  // A file whose duration is unknown: the user gives it or has it measured.
  adder.OnDurationRequest = [this](TAv_input_file &input, const QString &fileName) -> int64_t {
    // The dialog's result is handed straight back to the controller as the duration.
    return MovieDurationDialog::ask(m_session, input, fileName, m_window);
  };
}

void FileAdding::addWithDialog() {
  const QStringList files =
      QFileDialog::getOpenFileNames(m_window, TAddFilesController::AddFileDialogTitle(), QString(),
                                    qtDialogFilter(m_session.adder().VideoDialogFilter()));
  // A cancelled dialog returns an empty list, and nothing is added.
  if (!files.isEmpty())
    addFiles(files);
}

int FileAdding::addFiles(const QStringList &files) {
  TAddFilesController &adder = m_session.adder();
  // The controller adds whatever PendingFiles holds, so the list is set before AddPendingFiles
  // runs.
  adder.PendingFiles = files;
  const int added = adder.AddPendingFiles();
  // Opening a project file may add no segments, yet it still changes the project, so that case
  // also emits the signal.
  if (added > 0 || adder.LastLoadedProject())
    emit projectChanged();
  return added;
}

int FileAdding::dropFiles(const QStringList &files, int segment) {
  // Any index outside the segment range, -1 included, gives a null target, meaning the drop landed
  // on no segment.
  TVideoSegmentstorage *target = segment >= 0 && segment < m_session.segments().Count()
                                     ? m_session.segments().Segments(segment)
                                     : nullptr;
  // The count is taken before the drop so that a drop which only attaches subtitles still emits
  // projectChanged.
  const int subtitlesBefore = target ? target->External_Subts()->Count() : 0;
  const int added = m_session.adder().DropFiles(files, target);
  if (added > 0 || m_session.adder().LastLoadedProject() ||
      (target && target->External_Subts()->Count() != subtitlesBefore))
    emit projectChanged();
  return added;
}

void FileAdding::addSubtitlesWithDialog(TVideoSegmentstorage &segment) {
  // The dialog opens in the folder of the segment's first file.
  const QStringList files = QFileDialog::getOpenFileNames(
      m_window, m_session.ts("Add subtitle file"), QFileInfo(segment.FirstFileName()).absolutePath(),
      qtDialogFilter(m_session.adder().SubtitleDialogFilter()));
  if (!files.isEmpty())
    addSubtitles(segment, files);
}

int FileAdding::addSubtitles(TVideoSegmentstorage &segment, const QStringList &files) {
  int attached = 0;
  // Files the subtitle filter rejects, or that the controller fails to attach, are skipped
  // silently and are not counted.
  for (const QString &f : files)
    if (m_session.adder().SubtitleFilter().Matches(f) && m_session.adder().AddSubtitleFile(segment, f))
      ++attached;
  if (attached > 0)
    emit projectChanged();
  return attached;
}

} // namespace gui
