/*
 * Checks the text ProgressBar writes to a stream: a redrawn line for a terminal, or one line per
 * whole percent for a pipe. Each test injects a clock into the bar's estimator through setClock
 * and moves m_now by hand, so the remaining-time texts are fixed. Output goes to a tmpfile that is
 * read back with streamContents.
 */
#include "cli/Progress.h"

#include "support/TestApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using cli::ProgressBar;

namespace {

class Bar : public ::testing::Test {
protected:
  void SetUp() override {
    m_app = ensureCoreApplication();
    m_file = std::tmpfile();
    ASSERT_NE(m_file, nullptr);
  }
  void TearDown() override { std::fclose(m_file); }
  std::unique_ptr<QCoreApplication> m_app;
  std::FILE *m_file = nullptr;
  qint64 m_now = 0;
};

} // namespace

TEST_F(Bar, TerminalLineShowsTheEstimatorsRemainingText) {
  ProgressBar bar(m_file, true);
  bar.Estimator().setClock([this] { return m_now; });
  bar.update(0.0, "title 1/2");
  EXPECT_EQ(bar.remainingText(), "");
  m_now = 2000; // before the first estimate
  bar.update(0.2, "title 1/2");
  EXPECT_EQ(bar.remainingText(), "");
  m_now = 10 * 60 * 1000; // half-way after ten minutes: about ten minutes left
  bar.update(0.5, "title 2/2");
  EXPECT_EQ(bar.remainingText(), "11 minutes");
  bar.finish();
  const std::string out = streamContents(m_file);
  // The bar is 30 characters wide: 20 % fills 6 of them and 50 % fills 15.
  EXPECT_NE(out.find("\r[######........................]  20%  title 1/2"), std::string::npos) << out;
  EXPECT_NE(out.find("\r[###############...............]  50%  11 minutes remaining  title 2/2"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.back(), '\n');
}

TEST_F(Bar, PipeGetsOneLinePerPercent) {
  ProgressBar bar(m_file, false);
  bar.Estimator().setClock([this] { return m_now; });
  bar.update(0.0);
  // 0.1 % still rounds down to 0 %, so no line is written for it.
  bar.update(0.001);
  m_now = 100 * 1000;
  bar.update(0.01);
  m_now = 200 * 1000;
  bar.update(0.02, "title 1/1"); // 98 % left after 200 s: 9800 s
  bar.finish();
  EXPECT_EQ(streamContents(m_file), "  0%\n  1%  2 hours remaining\n  2%  2 hours remaining  title 1/1\n");
}
