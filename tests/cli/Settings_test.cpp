/*
 * Drives the settings subcommand through cli::runSettings against a settings store kept in a
 * temporary folder. The fixture redirects both user and system QSettings paths and turns on
 * QStandardPaths test mode, so only files under m_dir are read or written. run captures the exit
 * code and both output streams through tmpfiles, and stored reads a raw value back from the
 * settings/ group. The tests check set, get, list and reset for their output and for what lands in
 * the store, and expect exit code 1 for refused values and 2 for usage errors.
 */
#include "cli/Settings.h"

#include "shell/VidorraSettings.h"

#include "support/TestApp.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// `vidorra-cli settings` on a real settings file in a temporary folder.
class SettingsCommand : public ::testing::Test {
protected:
  void SetUp() override {
    m_app = ensureCoreApplication();
    QCoreApplication::setOrganizationName("Qiv");
    QCoreApplication::setApplicationName("Vidorra");
    ASSERT_TRUE(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, m_dir.filePath("user"));
      QSettings::setPath(format, QSettings::SystemScope, m_dir.filePath("system"));
    }
  }
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }

  struct Result {
    int code;
    std::string out, err;
  };
  // Each call gets fresh temporary streams, so output from one command never leaks into the next
  // result.
  Result run(const std::vector<std::string> &args) {
    std::FILE *out = std::tmpfile(), *err = std::tmpfile();
    Result r{cli::runSettings(args, out, err), streamContents(out), streamContents(err)};
    std::fclose(out);
    std::fclose(err);
    return r;
  }
  QVariant stored(const QString &name) {
    return QSettings(QSettings::UserScope, "Qiv", "Vidorra").value("settings/" + name);
  }

  std::unique_ptr<QCoreApplication> m_app;
  QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsCommand, SetWritesTheStoredFormAndGetReadsIt) {
  struct Case {
    std::string name, value, kept;
    QString storedAs;
  };
  // The kept column is what set echoes and get prints, and it may differ from the value given: yes
  // is kept as TRUE, 5000 ms as 15000 and 25 entries as 10.
  for (const Case &c :
       {Case{"Gen_AddOriginalFilesToDvd", "yes", "TRUE", "TRUE"},
        Case{"TvFmt_Video_Standard", "vs_forcentsc", "vs_forcentsc", "vs_forcentsc"},
        Case{"Chap_Duration_Ms", "5000", "15000", "15000"}, Case{"Menu_Entries_Per_Pages", "25", "10", "10"},
        Case{"enc_log_engine_messages", "TRUE", "TRUE", "TRUE"},
        Case{"Gen_Workingfolder", "/discs/é", "/discs/é", "/discs/é"}}) {
    Result set = run({"set", c.name, c.value});
    EXPECT_EQ(set.code, 0) << c.name << set.err;
    EXPECT_EQ(set.out, c.name + "=" + c.kept + "\n");
    Result get = run({"get", c.name});
    EXPECT_EQ(get.code, 0);
    EXPECT_EQ(get.out, c.kept + "\n");
  }
  EXPECT_EQ(stored("Gen_AddOriginalFilesToDvd").toString(), "TRUE");
  EXPECT_EQ(stored("Chap_Duration_Ms").toString(), "15000");
  EXPECT_EQ(stored("Gen_Workingfolder").toString(), "/discs/é");

  // Another instance (a restart) sees the stored values.
  TVidorraSettings restarted("/opt/vidorra");
  // A separate TVidorraSettings loaded from the same store sees what set wrote, including the
  // enumerated video standard and the replaced page size.
  ASSERT_TRUE(restarted.Load());
  EXPECT_TRUE(restarted.Gen_AddOriginalFilesToDvd());
  EXPECT_EQ(restarted.TvFmt_Video_Standard(), vs_forcentsc);
  EXPECT_EQ(restarted.Menu_Entries_Per_Pages(), 10);
}

TEST_F(SettingsCommand, ListShowsEveryValueAndResetRestoresTheDefaults) {
  ASSERT_EQ(run({"set", "Enc_target_size", "8000"}).code, 0);
  Result list = run({"list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("Enc_target_size=8000\n"), std::string::npos);
  EXPECT_NE(list.out.find("Menu_Font.Style.fsBold=TRUE\n"), std::string::npos);
  EXPECT_NE(list.out.find("TvFmt_TV_Screen=tvs_automatic\n"), std::string::npos);
  EXPECT_EQ(run({}).out, list.out) << "list is the default";

  // reset puts every setting back to its default, which for Enc_target_size is 4400, both in get
  // output and in the store.
  ASSERT_EQ(run({"reset"}).code, 0);
  EXPECT_EQ(run({"get", "Enc_target_size"}).out, "4400\n");
  EXPECT_EQ(stored("Enc_target_size").toInt(), 4400);
}

TEST_F(SettingsCommand, BadValuesAndUsageErrors) {
  // A value the setting refuses: exit 1, naming the setting and the reason; nothing stored.
  for (const auto &[name, value] : std::vector<std::pair<std::string, std::string>>{
           {"TvFmt_TV_Screen", "tvs_round"}, {"Chap_Duration_Ms", "five"}, {"Gen_CheckForUpdate", "maybe"}}) {
    Result r = run({"set", name, value});
    EXPECT_EQ(r.code, 1) << name;
    // rfind at position 0 is a prefix test: the error must begin with the setting's name and must
    // also contain the refused value.
    EXPECT_EQ(r.err.rfind("vidorra-cli: setting " + name + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(value), std::string::npos) << r.err;
    EXPECT_FALSE(stored(QString::fromStdString(name)).isValid());
  }
  // Usage errors: exit 2.
  for (const auto &args : std::vector<std::vector<std::string>>{{"get"},
                                                                {"get", "NoSuchSetting"},
                                                                {"set", "NoSuchSetting", "1"},
                                                                {"set", "Enc_target_size"},
                                                                {"list", "extra"},
                                                                {"frobnicate"}}) {
    Result r = run(args);
    // A missing or unknown name, a missing value, extra words and an unknown command all exit with
    // 2 and print the usage text.
    EXPECT_EQ(r.code, 2) << args.front();
    EXPECT_NE(r.err.find("usage: vidorra-cli settings"), std::string::npos);
  }
}

TEST_F(SettingsCommand, AStoredValueThatDoesNotConvertFallsBackToTheDefaults) {
  // One stored value that does not convert makes the whole load fall back to defaults: get still
  // succeeds with the default 4400, and the reset notice goes to standard error.
  QSettings(QSettings::UserScope, "Qiv", "Vidorra").setValue("settings/TvFmt_Video_Standard", "vs_martian");
  Result r = run({"get", "Enc_target_size"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "4400\n");
  EXPECT_NE(r.err.find("Load settings error. Reset to defaults."), std::string::npos);
}
