/*
 * Tests the burn sequence over a burning engine that drives a scripted fake burner. Burn keeps a
 * raw pointer to the fake before handing ownership to the engine, resets the settings and builds a
 * folder holding one three-sector VOB. A test sets the fake's media status, free sectors and
 * script of notifications, then Run returns the completion code. Status texts, progress calls, log
 * lines and whether the folder survives are checked.
 */
#include "shell/BurnSequence.h"

#include "burning/BurningEngine.h"
#include "burning/FakeBurner.h"
#include "shell/VidorraSettings.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <optional>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kDvdPlusR = 27;

struct Burn {
  // Owned by engine; valid while engine lives.
  TFakeBurner *burner;
  std::unique_ptr<TBurningEngine> engine;
  TVidorraSettings settings{QStringLiteral("/opt/vidorra/")};
  TShellTexts texts;
  std::unique_ptr<TBurnSequence> sequence;
  QStringList statuses;
  std::vector<std::pair<TSeverity, std::string>> log;
  fs::path folder;

  explicit Burn(const std::string &name) {
    auto fake = std::make_unique<TFakeBurner>();
    burner = fake.get();
    engine = std::make_unique<TBurningEngine>(std::move(fake));
    // Reset brings back the defaults, so a case that leaves deleteAfterBurn unset sees the
    // default.
    settings.Reset();
    sequence = std::make_unique<TBurnSequence>(*engine, settings, texts);
    sequence->OnStatusText = [this](const QString &t) { statuses << t; };
    sequence->OnLog = [this](const void *, TSeverity s, const std::string &fmt, const TLogArgs &args) {
      log.emplace_back(s, FormatLogText(fmt, args));
    };
    folder = fs::path(testing::TempDir()) / ("burnseq_" + name) / "Holiday";
    // Each case gets a folder of its own, emptied first so files left by an earlier run cannot
    // change the result.
    fs::remove_all(folder.parent_path());
    fs::create_directories(folder / "VIDEO_TS");
    // 3 × 2048 = 6144 bytes, three 2048-byte sectors.
    std::ofstream(folder / "VIDEO_TS" / "VTS_01_1.VOB") << std::string(3 * 2048, 'v');
  }
  bool logged(const std::string &text) const {
    for (const auto &l : log)
      if (l.second == text)
        return true;
    return false;
  }
};

} // namespace

TEST(BurnSequence, ASuccessfulBurnReportsEachStepAndRemovesTheFolderWhenAsked) {
  Burn b("success");
  b.burner->status = ms_blank;
  b.burner->type = kDvdPlusR;
  b.burner->freeSectors = 2295104;
  b.burner->multiples = {16.0f, 8.0f, 4.0f};
  b.burner->codes = {22160, 11080, 5540};
  b.burner->script = {{bn_browsing, 0}, {bn_writing, 100}, {bn_writing, 65535}, {bn_finalizing, 65535},
                      {bn_finished, bc_success}};
  // "8x" selects the code at the same position as 8.0 in multiples, so the fake should receive
  // 11080.
  b.settings.setBurn_Speed(QStringLiteral("8x"));
  std::vector<std::pair<int, int>> progress;
  b.sequence->OnProgress = [&](int code, int position) { progress.emplace_back(code, position); };
  int boxes = 0;
  b.sequence->OnInformationBox = [&](const QString &, const QString &text) {
    EXPECT_EQ(text, "Operation complete.");
    ++boxes;
  };
  TBurnSequence::Options o;
  o.deleteAfterBurn = true;
  o.dontEject = true;
  EXPECT_EQ(b.sequence->Run(b.folder, o), bc_success);

  EXPECT_EQ(b.burner->writtenFolder, b.folder.string());
  EXPECT_EQ(b.burner->writtenVolume, "Holiday");
  EXPECT_EQ(b.burner->speedCode, 11080);
  EXPECT_TRUE(b.burner->dontEject);
  // The list opens with an empty status, and each notification of the script adds its own text.
  EXPECT_EQ(b.statuses, (QStringList{"", "Burn sequence started...", "Browsing files...", "Writing...", "Writing...",
                                      "Finalizing...", "Burn completed...", "Writing successfully completed"}));
  // Browsing and the final notification report no progress; only writing and finalizing reach
  // OnProgress.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{
                          {bn_writing, 100}, {bn_writing, 65535}, {bn_finalizing, 65535}}));
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(b.logged("Burned folder: \"" + b.folder.string() + "\""));
  EXPECT_TRUE(b.logged("Media name: \"Holiday\""));
  EXPECT_TRUE(b.logged("Folder " + b.folder.string() + " has been removed"));
  EXPECT_FALSE(fs::exists(b.folder));
  EXPECT_TRUE(b.sequence->FolderRemoved());
  // Polling is off again once Run returns.
  EXPECT_FALSE(b.engine->GetEnablePolling());
}

TEST(BurnSequence, AnExistingFolderIsKeptUnlessChosenAndFailuresKeepIt) {
  const struct {
    const char *name;
    bool fromExisting;
    // nullopt leaves the choice to the default, which depends on whether the folder already
    // existed.
    std::optional<bool> deleteAfter;
    int completion;
    bool kept;
  } cases[] = {
      {"existing", true, std::nullopt, bc_success, true},    // off by default for an existing folder
      {"built", false, std::nullopt, bc_success, false},     // Burn_delete_files, on by default
      {"failed", false, true, bc_write_error, true},         // a failed burn keeps the folder
      {"finalize", false, true, bc_finalize_failed, true},
  };
  for (const auto &c : cases) {
    Burn b(c.name);
    b.burner->status = ms_blank;
    b.burner->freeSectors = 2295104;
    b.burner->script = {{bn_browsing, 0}, {bn_finished, c.completion}};
    TBurnSequence::Options o;
    o.fromExisting = c.fromExisting;
    o.deleteAfterBurn = c.deleteAfter;
    EXPECT_EQ(b.sequence->Run(b.folder, o), c.completion) << c.name;
    EXPECT_EQ(fs::exists(b.folder), c.kept) << c.name;
    // Whatever the code, the last status is its completion text.
    EXPECT_EQ(b.statuses.back().toStdString(), BurnCompletionText(c.completion)) << c.name;
  }
}

TEST(BurnSequence, TheMediaCheckEndsTheBurnBeforeItStarts) {
  const struct {
    const char *name;
    TMediaStatus status;
    int64_t freeSectors;
    int completion;
    const char *logged;
  } cases[] = {
      {"nomedium", ms_no_media, 0, bc_media_not_ready, "No media in device"},
      {"closed", ms_not_writable, 0, bc_media_not_ready, ""},
      {"small", ms_blank, 2, bc_too_big,
       "Incorrect media. Use one of these :\nDVD-R, DVD+R, DVD-RW, DVD+RW, Dual Layer DVD-R Sequential, Dual "
       "Layer DVD+R"},
  };
  for (const auto &c : cases) {
    Burn b(c.name);
    b.burner->status = c.status;
    b.burner->type = kDvdPlusR;
    b.burner->freeSectors = c.freeSectors;
    b.burner->script = {{bn_finished, bc_success}};
    EXPECT_EQ(b.sequence->Run(b.folder, {}), c.completion) << c.name;
    // An empty writtenFolder shows that writing never started.
    EXPECT_TRUE(b.burner->writtenFolder.empty()) << c.name; // never started
    // An empty string means that case has no log line to check.
    if (*c.logged) {
      EXPECT_TRUE(b.logged(c.logged)) << c.name;
    }
    EXPECT_EQ(b.statuses.back().toStdString(), BurnCompletionText(c.completion)) << c.name;
    EXPECT_TRUE(fs::exists(b.folder)) << c.name;
  }

  Burn none("nowriter");
  // With no device names or letters, Run fails at device start-up.
  none.burner->names.clear();
  none.burner->letters.clear();
  EXPECT_EQ(none.sequence->Run(none.folder, {}), bc_device_init_failed);
}
