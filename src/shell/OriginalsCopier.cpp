/*
 * Lists a folder, or takes a list of source files, into a tree of TFileEntry nodes and copies that
 * tree into a destination on a worker thread. StartCopy resets the shared flags and counters and
 * starts run. run creates the destination, copies entry by entry, signals m_doneChanged for Cancel
 * and queues threadEnded to the object's thread, where OnDone fires and m_copying clears.
 * Meanwhile m_progressTimer samples the atomic byte counter and the current entry for OnProgress.
 */
#include "shell/OriginalsCopier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The owner, group and others bits; the "user" bits describe the current user's access and
// are derived from them.
constexpr uint32_t kStoredPermissions = 0x7077;

// The masked permissions go to the upper bits; an entry is read-only when its owner cannot write,
// and a folder's size is 0.
void readInfo(TFileEntry &e, const QFileInfo &fi) {
  const uint32_t perms = uint32_t(fi.permissions()) & kStoredPermissions;
  e.Attributes = perms << TFileEntry::kPermissionShift;
  if (fi.isDir())
    e.Attributes |= TFileEntry::kDirectory;
  if (!(fi.permissions() & QFileDevice::WriteOwner))
    e.Attributes |= TFileEntry::kReadOnly;
  e.CreationTime = fi.birthTime();
  e.LastAccessTime = fi.lastRead();
  e.LastWriteTime = fi.lastModified();
  e.Size = fi.isDir() ? 0 : fi.size();
}

// "out//" becomes "out"; a lone "/" is kept.
QString withoutTrailingSeparator(QString path) {
  while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
    path.chop(1);
  return path;
}

} // namespace

TFileEntry *TFileEntry::AddChild() {
  m_children.push_back(std::make_unique<TFileEntry>(this));
  return m_children.back().get();
}

// Entries from SetSources hold absolute paths and set Exists, which ends the climb; listed entries
// join their names onto the root's folder.
QString TFileEntry::FullSourcePath() const {
  if (Exists || !m_parent)
    return SourceName;
  return m_parent->FullSourcePath() + u'/' + SourceName;
}

QString TFileEntry::FullTargetPath() const {
  if (!m_parent)
    return TargetName;
  return m_parent->FullTargetPath() + u'/' + TargetName;
}

TBrowseTree::TBrowseTree(QObject *parent) : QObject(parent) {
  m_progressTimer.setInterval(100);
  connect(&m_progressTimer, &QTimer::timeout, this, [this] { progressTick(); });
}

TBrowseTree::~TBrowseTree() {
  Cancel(false);
  if (m_thread.joinable())
    m_thread.join();
}

void TBrowseTree::Clear() {
  m_root.ClearChildren();
  m_totalBytes = 0;
  m_copiedBytes.store(0);
}

void TBrowseTree::listInto(TFileEntry &entry, const QString &path, bool recurse) {
  const QDir dir(path);
  const QFileInfoList list =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &fi : list) {
    if (fi.isDir() && !recurse)
      continue;
    TFileEntry *child = entry.AddChild();
    child->SourceName = fi.fileName();
    child->TargetName = fi.fileName();
    readInfo(*child, fi);
    m_totalBytes += child->Size;
    if (fi.isDir())
      listInto(*child, fi.filePath(), recurse);
  }
}

// m_listing turns away a call made from OnListStart or OnListEnd; sizes add to m_totalBytes, which
// only Clear resets.
bool TBrowseTree::ListFolder(const QString &folder, bool recurse) {
  if (m_listing)
    return false;
  m_listing = true;
  m_root.ClearChildren();
  m_root.SourceName = withoutTrailingSeparator(folder);
  m_root.Exists = false;
  if (OnListStart)
    OnListStart(this);
  listInto(m_root, m_root.SourceName, recurse);
  if (OnListEnd)
    OnListEnd(this);
  m_listing = false;
  return true;
}

bool TBrowseTree::SetSources(const QStringList &names) {
  const int n = int(names.size());
  // 9 names give 1 digit, 12 give 2 ("01 - a.mkv"), 100 give 3; numbers follow the position in
  // names, so a dropped name leaves a gap.
  const int digits = n > 0 ? int(std::trunc(std::log10(double(n)))) + 1 : 1;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const QString &name = names[i];
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
      continue; // a name that cannot be opened is dropped
    const QFileInfo fi(name);
    TFileEntry *e = m_root.AddChild();
    e->SourceName = fi.absoluteFilePath();
    e->TargetName = QStringLiteral("%1 - %2").arg(i + 1, digits, 10, QLatin1Char('0')).arg(fi.fileName());
    e->Exists = true;
    readInfo(*e, fi);
    // The folder then counts as a file of size 0, so copyChildren hands it to copyFile instead of
    // descending into it.
    if (fi.isDir()) { // a folder is not a source file
      e->Attributes &= ~TFileEntry::kDirectory;
      e->Size = 0;
    }
    if (e->Size == 0 && !fi.isDir())
      e->Size = f.size();
    m_totalBytes += e->Size;
    any = true;
  }
  return any;
}

bool TBrowseTree::StartCopy(const QString &destination) {
  if (m_root.Count() == 0 || m_copying.load())
    return false;
  if (m_thread.joinable())
    m_thread.join();
  m_buffer.resize(kBufferSize);
  m_root.TargetName = withoutTrailingSeparator(destination);
  m_copying.store(true);
  {
    std::lock_guard lock(m_mutex);
    m_cancelSet = false;
    m_doneSet = false;
  }
  m_cancelFlag.store(false);
  m_succeeded.store(false);
  m_current.store(nullptr);
  m_copiedBytes.store(0);
  if (OnStart)
    OnStart(this);
  m_thread = std::thread([this] { run(); });
  // Started only if OnProgress is set at this moment.
  if (OnProgress)
    m_progressTimer.start();
  return true;
}

bool TBrowseTree::Cancel(bool dontWait) {
  if (!m_copying.load())
    return false;
  {
    // run sets m_doneSet under the same mutex before it queues threadEnded, so this wait on the
    // owner's thread ends without needing that thread's event loop.
    std::unique_lock lock(m_mutex);
    if (m_cancelSet)
      return false;
    m_cancelSet = true;
    m_cancelFlag.store(true);
    if (!dontWait)
      m_doneChanged.wait(lock, [this] { return m_doneSet; });
  }
  return true;
}

int TBrowseTree::Position() const {
  const int64_t total = m_totalBytes;
  if (total <= 0)
    return 0;
  // 1,000 of 4,000 bytes give 1,000 × 65,535 / 4,000 = 16,383; the minimum caps the value if more
  // bytes were copied than counted.
  return int(std::min<int64_t>(kProgressMax, m_copiedBytes.load() * kProgressMax / total));
}

void TBrowseTree::run() {
  bool ok = QDir().mkpath(m_root.TargetName);
  if (!ok)
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't create destination File \"%s\"", m_root.TargetName.toStdString());
  else
    ok = copyChildren(m_root);
  m_succeeded.store(ok);
  {
    std::lock_guard lock(m_mutex);
    m_doneSet = true;
  }
  m_doneChanged.notify_all();
  // The end event runs on the copier's own thread.
  QMetaObject::invokeMethod(
      this, [this] { threadEnded(); }, Qt::QueuedConnection);
}

void TBrowseTree::threadEnded() {
  if (m_thread.joinable())
    m_thread.join();
  m_progressTimer.stop();
  if (OnDone)
    OnDone(this);
  // Cleared after OnDone, so inside OnDone Copying() is still true and StartCopy returns false.
  m_copying.store(false);
}

void TBrowseTree::progressTick() {
  if (OnProgress && m_copying.load())
    OnProgress(this, Position(), m_current.load());
}

// A failure clears the result, but the other children are still copied; a folder that cannot be
// created skips its own children.
bool TBrowseTree::copyChildren(const TFileEntry &entry) {
  bool ok = true;
  for (int i = 0; i < entry.Count(); ++i) {
    const TFileEntry &child = *entry.Child(i);
    if (child.IsFolder()) {
      if (!QDir().mkpath(child.FullTargetPath()) || !copyChildren(child))
        ok = false;
    } else if (!copyFile(child)) {
      ok = false;
    }
  }
  return ok;
}

bool TBrowseTree::copyFile(const TFileEntry &entry) {
  m_current.store(&entry);
  const QString source = entry.FullSourcePath();
  const QString target = entry.FullTargetPath();
  LogFmt(EVT_INFO, "Copying \"%s\" -> \"%s\"", source.toStdString(), target.toStdString());
  // The target is replaced, then the file is copied in kBufferSize chunks, with the cancel flag
  // checked before each chunk.
  if (QFileInfo::exists(target))
    QFile::remove(target);

  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't open File \"%s\"", source.toStdString());
    return false;
  }
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't create destination File \"%s\"", target.toStdString());
    return false;
  }
  const int64_t size = in.size();
  int64_t copied = 0;
  bool failed = false;
  while (copied < size) {
    if (m_cancelFlag.load()) {
      failed = true;
      break;
    }
    const qint64 got = in.read(m_buffer.data(), kBufferSize);
    if (got <= 0)
      break;
    const qint64 put = out.write(m_buffer.data(), got);
    if (put > 0) {
      copied += put;
      m_copiedBytes.fetch_add(put);
    }
    // A short write ends the loop; copied then falls short of size, so ok is false.
    if (put != got)
      break;
  }
  const bool ok = !failed && copied == size && out.flush();
  bool timesSet = true;
  if (ok && entry.LastAccessTime.isValid())
    timesSet = out.setFileTime(entry.LastAccessTime, QFileDevice::FileAccessTime);
  in.close();
  out.close();
  if (!ok) {
    // A failed or cancelled copy leaves no partial target behind.
    QFile::remove(target);
    return false;
  }
  // The modification time to the file system's full precision (the birth time cannot be set
  // on every file system).
  std::error_code ec;
  const fs::path sourcePath(source.toStdString()), targetPath(target.toStdString());
  // The time is taken from the source file itself; failing to set times or permissions only logs a
  // warning, and the file still counts as copied.
  const auto written = fs::last_write_time(sourcePath, ec);
  if (!ec)
    fs::last_write_time(targetPath, written, ec);
  if (ec || !timesSet)
    LogFmt(EVT_WARNING, "COPY ORIGINAL: Can't set file time to file \"%s\"", target.toStdString());
  // Only the bits masked by readInfo are restored.
  if (!QFile::setPermissions(target,
                             QFileDevice::Permissions(int(entry.Attributes >> TFileEntry::kPermissionShift))))
    LogFmt(EVT_WARNING, "COPY ORIGINAL: Can't set file attributes to file \"%s\"", target.toStdString());
  return true;
}
