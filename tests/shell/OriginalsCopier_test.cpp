/*
 * Tests TBrowseTree, which lists files or a folder tree into TFileEntry nodes under Root and
 * copies them. SetSources drops names that do not exist, numbers each target with as many digits
 * as the count of names, and sums TotalBytes. StartCopy runs the copy in the background;
 * CopiedBytes can be read while it runs, Cancel stops it, and OnDone is raised, which the tests
 * wait for by running the Qt event loop. ListFolder measures a folder, with or without subfolders.
 */
#include "shell/OriginalsCopier.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// QCoreApplication keeps references to argc and argv, so they outlive it here.
int g_argc = 1;
char g_name[] = "test_shell";
char *g_argv[] = {g_name, nullptr};

class Copier : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QCoreApplication::instance())
      m_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(src());
    // The mutex matters because log lines may arrive while the copy runs and the test reads them.
    m_tree.OnLog = [this](const void *, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
      std::lock_guard lock(m_logMutex);
      m_log.push_back({sev, FormatLogText(fmt, args)});
    };
    m_tree.OnDone = [this](TBrowseTree *) { ++m_doneCount; };
  }
  QString src() const { return m_dir.filePath("src"); }
  // Not created in advance; the copy makes it.
  QString dst() const { return m_dir.filePath("out/ORIGINAL"); }
  QString makeFile(const QString &name, const QByteArray &content) {
    QString path = src() + "/" + name;
    // The file closes when f goes out of scope, so its content is on disk when the path is
    // returned.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  // Runs the event loop until the copier has raised its done event.
  void waitDone() {
    QElapsedTimer t;
    t.start();
    while (m_doneCount == 0 && t.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(m_doneCount, 1);
    EXPECT_FALSE(m_tree.Copying());
  }
  bool logged(TSeverity sev, const std::string &text) {
    std::lock_guard lock(m_logMutex);
    for (const auto &[s, t] : m_log)
      if (s == sev && t == text)
        return true;
    return false;
  }

  std::unique_ptr<QCoreApplication> m_app;
  QTemporaryDir m_dir;
  TBrowseTree m_tree;
  std::mutex m_logMutex;
  std::vector<std::pair<TSeverity, std::string>> m_log;
  int m_doneCount = 0;
};

} // namespace

TEST_F(Copier, TargetNamesAreNumberedWithTheDigitsOfTheCount) {
  struct Case {
    int count;
    QString first, last;
  };
  for (const Case &c :
       {Case{1, "1 - f1.avi", "1 - f1.avi"}, Case{9, "1 - f1.avi", "9 - f9.avi"},
        Case{12, "01 - f1.avi", "12 - f12.avi"}, Case{100, "001 - f1.avi", "100 - f100.avi"}}) {
    QStringList names;
    for (int i = 1; i <= c.count; ++i)
      names << makeFile(QStringLiteral("f%1.avi").arg(i), "x");
    m_tree.Clear();
    ASSERT_TRUE(m_tree.SetSources(names));
    ASSERT_EQ(m_tree.Root().Count(), c.count);
    EXPECT_EQ(m_tree.Root().Child(0)->TargetName, c.first) << c.count;
    EXPECT_EQ(m_tree.Root().Child(c.count - 1)->TargetName, c.last) << c.count;
    // Each file holds the single byte "x", so the total equals the count.
    EXPECT_EQ(m_tree.TotalBytes(), c.count);
  }
}

TEST_F(Copier, CopiesKeepContentTimesAndReadOnlyAttribute) {
  QStringList names;
  for (int i = 1; i <= 12; ++i)
    names << makeFile(QStringLiteral("clip %1.mkv").arg(i), QByteArray(1000 * i + 7, char('a' + i)));
  // A read-only source with an old modification time.
  const QDateTime old = QDateTime::currentDateTime().addDays(-400).addMSecs(-123);
  {
    QFile f(names[4]);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(QFile::setPermissions(names[4], QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  // A name that does not exist is dropped.
  names.insert(2, src() + "/missing.avi");

  ASSERT_TRUE(m_tree.SetSources(names));
  EXPECT_EQ(m_tree.Root().Count(), 12);
  // Thirteen names: two digits; the dropped name keeps its number free.
  EXPECT_EQ(m_tree.Root().Child(2)->TargetName, "04 - clip 3.mkv");
  ASSERT_TRUE(m_tree.StartCopy(dst() + "/"));
  // A second StartCopy while one runs returns false.
  EXPECT_FALSE(m_tree.StartCopy(dst())) << "a second copy while one runs";
  waitDone();
  EXPECT_TRUE(m_tree.Succeeded());
  EXPECT_EQ(m_tree.CopiedBytes(), m_tree.TotalBytes());

  for (int i = 0; i < m_tree.Root().Count(); ++i) {
    const TFileEntry &e = *m_tree.Root().Child(i);
    const QString target = dst() + "/" + e.TargetName;
    QFile a(e.SourceName), b(target);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << target.toStdString();
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(e.SourceName).lastModified());
    // Leaves out the current-user bits and compares owner, group and others.
    const auto ownerGroupOthers = QFileDevice::Permissions(0x7077);
    EXPECT_EQ(QFileInfo(target).permissions() & ownerGroupOthers,
              QFileInfo(e.SourceName).permissions() & ownerGroupOthers);
    EXPECT_TRUE(logged(EVT_INFO,
                       "Copying \"" + e.SourceName.toStdString() + "\" -> \"" + target.toStdString() + "\""));
  }
  // clip 5 was names[4], the sixth name after the insertion, hence 06.
  const QString readOnlyCopy = dst() + "/06 - clip 5.mkv";
  EXPECT_EQ(QFileInfo(readOnlyCopy).lastModified(), old);
  EXPECT_FALSE(QFileInfo(readOnlyCopy).permissions() & QFileDevice::WriteOwner);
  // clip 12 is the thirteenth name.
  EXPECT_TRUE(QFileInfo::exists(dst() + "/13 - clip 12.mkv"));
}

TEST_F(Copier, SourceGoneAfterListingFailsAloneAndTheOthersAreCopied) {
  QStringList names{makeFile("a.avi", "aaaa"), makeFile("b.avi", "bbbb"), makeFile("c.avi", "cccc")};
  ASSERT_TRUE(m_tree.SetSources(names));
  // Removed after listing, so the tree still holds it and the copy has to fail on it.
  ASSERT_TRUE(QFile::remove(names[1]));
  ASSERT_TRUE(m_tree.StartCopy(dst()));
  waitDone();
  EXPECT_FALSE(m_tree.Succeeded());
  // Only that file fails; the copy goes on to c.avi.
  EXPECT_TRUE(logged(EVT_ERROR, "COPY ORIGINAL: Can't open File \"" + names[1].toStdString() + "\""));
  EXPECT_TRUE(QFileInfo::exists(dst() + "/1 - a.avi"));
  EXPECT_FALSE(QFileInfo::exists(dst() + "/2 - b.avi"));
  EXPECT_TRUE(QFileInfo::exists(dst() + "/3 - c.avi"));
}

TEST_F(Copier, CancelDuringALargeFileLeavesNoPartialFile) {
  const QString big = makeFile("big.ts", {});
  {
    QFile f(big);
    // Resizing makes a 256 MiB file without writing its content, large enough for the cancel to
    // land mid-copy.
    ASSERT_TRUE(f.resize(256ll << 20));
  }
  const QString after = makeFile("small.ts", "after");
  ASSERT_TRUE(m_tree.SetSources({big, after}));
  int progressEvents = 0;
  m_tree.OnProgress = [&](TBrowseTree *, int position, const TFileEntry *) {
    EXPECT_GE(position, 0);
    EXPECT_LE(position, 65535);
    ++progressEvents;
  };
  ASSERT_TRUE(m_tree.StartCopy(dst()));
  // Cancel once the first buffers of the large file are written, and wait for the thread.
  while (m_tree.CopiedBytes() == 0 && !m_tree.Succeeded())
    std::this_thread::yield();
  // If the whole copy finished before the loop saw it, the cancel below would test nothing.
  ASSERT_LT(m_tree.CopiedBytes(), m_tree.TotalBytes()) << "the copy ended before it could be cancelled";
  EXPECT_TRUE(m_tree.Cancel(false));
  // The first Cancel has already asked the copy to stop, so there is nothing left to ask.
  EXPECT_FALSE(m_tree.Cancel(false)) << "a second cancel has nothing to ask";
  waitDone();
  EXPECT_FALSE(m_tree.Succeeded());
  EXPECT_FALSE(QFileInfo::exists(dst() + "/1 - big.ts"));
  EXPECT_FALSE(QFileInfo::exists(dst() + "/2 - small.ts"));
  // Neither the partly copied file nor the one after it remains.
  EXPECT_TRUE(QDir(dst()).isEmpty());
}

TEST_F(Copier, ListFolderMeasuresAFolderTree) {
  makeFile("VTS_01_1.VOB", QByteArray(5000, 'v'));
  makeFile("VTS_01_0.IFO", QByteArray(2048, 'i'));
  QDir().mkpath(src() + "/sub");
  QFile f(src() + "/sub/deep.bin");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(300, 'd'));
  f.close();
  int starts = 0, ends = 0;
  m_tree.OnListStart = [&](TBrowseTree *) { ++starts; };
  m_tree.OnListEnd = [&](TBrowseTree *) { ++ends; };

  ASSERT_TRUE(m_tree.ListFolder(src() + "/", false));
  // Without subfolders only the two files count: 5000 + 2048 = 7048 bytes.
  EXPECT_EQ(m_tree.TotalBytes(), 7048);
  EXPECT_EQ(m_tree.Root().Count(), 2);
  m_tree.Clear();
  ASSERT_TRUE(m_tree.ListFolder(src(), true));
  // With subfolders the 300 bytes of deep.bin are added: 7348.
  EXPECT_EQ(m_tree.TotalBytes(), 7348);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(ends, 2);
  const TFileEntry *sub =
      m_tree.Root().Child(0)->IsFolder() ? m_tree.Root().Child(0) : m_tree.Root().Child(2);
  ASSERT_TRUE(sub->IsFolder());
  EXPECT_EQ(sub->Child(0)->FullSourcePath(), src() + "/sub/deep.bin");
}
