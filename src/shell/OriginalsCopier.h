#pragma once

// The copier of the original files: measures a folder tree and copies a list of source files
// into a destination folder on a worker thread, keeping their times and permissions, with
// progress, cancellation and a log line for every file.

#include "base/LoggingObject.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One file or folder of the copier's tree; owns its children.
class TFileEntry {
public:
  // Attribute bits: read-only and folder; the source's permissions (QFile::Permissions) are
  // carried in the upper 16 bits.
  static constexpr uint32_t kReadOnly = 0x01;
  static constexpr uint32_t kDirectory = 0x10;
  static constexpr int kPermissionShift = 16;

  explicit TFileEntry(TFileEntry *parent = nullptr) : m_parent(parent) {}

  TFileEntry *Parent() const { return m_parent; }
  TFileEntry *AddChild();
  void ClearChildren() { m_children.clear(); }
  int Count() const { return int(m_children.size()); }
  TFileEntry *Child(int i) const { return m_children.at(size_t(i)).get(); }

  bool IsFolder() const { return (Attributes & kDirectory) != 0; }
  // The source: the source name itself when it was added from a list (it exists by itself)
  // or has no parent, else the parent's full source path + "/" + the source name.
  QString FullSourcePath() const;
  // The parent's full target path + "/" + the target name; the root's target name is the
  // destination folder.
  QString FullTargetPath() const;

  QString SourceName;
  QString TargetName;
  QString ShortName; // the 8.3 alternative name where the file system has one
  uint32_t Attributes = 0;
  QDateTime CreationTime, LastAccessTime, LastWriteTime;
  int64_t Size = 0; // bytes; 0 for folders
  bool Exists = false;

private:
  TFileEntry *m_parent;
  std::vector<std::unique_ptr<TFileEntry>> m_children;
};

class TBrowseTree : public QObject, public TLoggingObject {
  Q_OBJECT
public:
  static constexpr int kBufferSize = 262144;
  static constexpr int kProgressMax = 65535;

  explicit TBrowseTree(QObject *parent = nullptr);
  // Cancels a running copy and waits for it.
  ~TBrowseTree() override;

  // Empties the root and zeroes both byte counters.
  void Clear();
  // Lists a folder into the root (files always, sub-folders only with recurse, then in turn),
  // adding every file size to the total. False while a listing runs.
  bool ListFolder(const QString &folder, bool recurse);
  // Adds one root child per name, numbered "%0*d - name" with as many digits as the count
  // has; names that cannot be opened are dropped. True when at least one exists.
  bool SetSources(const QStringList &names);
  // Starts the copy thread into destination. False when the root is empty or a copy runs.
  bool StartCopy(const QString &destination);
  // While copying: asks the copy to stop and, unless dontWait, waits until the thread has
  // ended. False when no copy was running or it was already asked to stop.
  bool Cancel(bool dontWait = false);

  bool Copying() const { return m_copying.load(); }
  bool Listing() const { return m_listing; }
  int64_t TotalBytes() const { return m_totalBytes; }
  int64_t CopiedBytes() const { return m_copiedBytes.load(); }
  const TFileEntry &Root() const { return m_root; }
  // Copied bytes × 65535 / total bytes.
  int Position() const;
  // Result of the last copy: every file was copied.
  bool Succeeded() const { return m_succeeded.load(); }

  // Events on the thread that owns the copier.
  std::function<void(TBrowseTree *)> OnStart;
  std::function<void(TBrowseTree *)> OnDone;
  std::function<void(TBrowseTree *, int position, const TFileEntry *current)> OnProgress;
  std::function<void(TBrowseTree *)> OnListStart;
  std::function<void(TBrowseTree *)> OnListEnd;
  // Interval of the progress event while copying (100 ms).
  QTimer &ProgressTimer() { return m_progressTimer; }

private:
  void listInto(TFileEntry &entry, const QString &path, bool recurse);
  void run();
  bool copyChildren(const TFileEntry &entry);
  bool copyFile(const TFileEntry &entry);
  void threadEnded();
  void progressTick();

  TFileEntry m_root;
  std::atomic<bool> m_copying{false};
  bool m_listing = false;
  int64_t m_totalBytes = 0;
  std::atomic<int64_t> m_copiedBytes{0};
  std::atomic<const TFileEntry *> m_current{nullptr};
  std::atomic<bool> m_succeeded{false};
  std::vector<char> m_buffer;
  QTimer m_progressTimer;
  std::thread m_thread;
  // Cancel and done events.
  std::mutex m_mutex;
  std::condition_variable m_doneChanged;
  bool m_cancelSet = false;
  bool m_doneSet = false;
  std::atomic<bool> m_cancelFlag{false};
};
