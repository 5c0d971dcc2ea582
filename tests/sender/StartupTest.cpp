#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "sender/FrmSendEMail.h"

using namespace qor;

namespace {

void SetArgs(std::vector<std::string> args) {
  // Static, because SetParams receives pointers into these strings and they have to outlive this
  // call. The next call replaces them.
  static std::vector<std::string> store;
  store = std::move(args);
  store.insert(store.begin(), "qorSendM");
  static std::vector<char*> argv;
  // The pointers are gathered only after the program name has been inserted, since the insertion
  // moves the strings and may move their characters with them.
  argv.clear();
  for (auto& s : store) argv.push_back(s.data());
  SetParams(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(ParseCommandLine, Switches) {
  const std::string dir = ProgramDir();
  struct Case {
    std::vector<std::string> args;
    // The flags stand in the order DeleteCommandFile, ShowErrors, ShowStatus, SendErrorReport. A
    // bare command file name gives true, true, false, false.
    bool del, errors, stat, report;
    std::string log, address, save, cfg;
  } cases[] = {
      {{"cmd.txt"}, true, true, false, false, "", "", "", dir + "/qorEmail.dat"},
      {{"cmd.txt", "/nodel", "/stat"}, false, true, true, false, "", "", "", dir + "/qorEmail.dat"},
      {{"c", "/NOERROR"}, true, false, false, false, "", "", "", dir + "/qorEmail.dat"},
      {{"c", "/NoErrors"}, true, false, false, false, "", "", "", dir + "/qorEmail.dat"},
      {{"c", "/NOERRORES"}, true, false, false, false, "", "", "", dir + "/qorEmail.dat"},
      // Another leading character or a trailing colon matches nothing.
      {{"c", "-STAT", "/STAT:", "\\NODEL"},
       true,
       true,
       false,
       false,
       "",
       "",
       "",
       dir + "/qorEmail.dat"},
      {{"c", "/LOG"}, true, true, false, false, "", "", "", dir + "/qorEmail.dat"},
      // A switch's value is examined as a switch too.
      {{"c", "/LOG", "/STAT"}, true, true, true, false, "/STAT", "", "", dir + "/qorEmail.dat"},
      {{"/NODEL", "c"}, false, true, false, false, "", "", "", dir + "/qorEmail.dat"},
      {{"c", "/LOGEMAIL", "Ops@Example.com", "/SAVE", "Out.htm", "/CFG", "other"},
       true,
       true,
       false,
       true,
       "",
       "Ops@Example.com",
       "Out.htm",
       dir + "/other.dat"},
      {{"c", "/LOGEMAIL"}, true, true, false, true, "", "", "", dir + "/qorEmail.dat"},
  };
  for (auto& c : cases) {
    SetArgs(c.args);
    TfrmSendEMail f(nullptr);
    // Has to be set before parsing, because the configuration path is built from it: "/CFG other"
    // becomes other.dat in this directory.
    f.Run.ProgramDir = dir;
    f.Run.ParseCommandLine();
    std::string what = c.args.size() > 1 ? c.args[1] : c.args[0];
    EXPECT_EQ(f.Run.DeleteCommandFile, c.del) << what;
    EXPECT_EQ(f.Run.ShowErrors, c.errors) << what;
    EXPECT_EQ(f.Run.ShowStatus, c.stat) << what;
    EXPECT_EQ(f.Run.SendErrorReport, c.report) << what;
    EXPECT_EQ(f.Run.LogFileArg, c.log) << what;
    EXPECT_EQ(f.Run.ErrorReportAddress, c.address) << what;
    EXPECT_EQ(f.Run.SavePath, c.save) << what;
    EXPECT_EQ(f.Run.ConfigPath, c.cfg) << what;
  }
  // Leaves only the program name, so later tests do not see the last row's switches.
  SetArgs({});
}

TEST(ProcessLog, LineFormat) {
  SetNowForTests([] {
    TDateTime d;
    d.Year = 2026, d.Month = 3, d.Day = 7, d.Hour = 9, d.Minute = 5, d.Second = 4;
    return d;
  });
  // The day comes first and the year has two digits. The month's name depends on the locale, so
  // the expected text asks the same function for it.
  EXPECT_EQ(TProcessLog::FormatLogLine("Hello"),
            "[07/" + LocaleShortMonthName(3) + "/26 09:05:04] Hello");
  SetNowForTests({});
  // Without a locale the month is the C locale's abbreviation.
  EXPECT_EQ(LocaleShortMonthName(12).empty(), false);
}

TEST(ProcessLog, MemoKeepsLast201AndFileKeepsAll) {
  namespace fs = std::filesystem;
  fs::path log = fs::temp_directory_path() / ("plog_" + std::to_string(::getpid()) + ".log");
  std::ofstream(log, std::ios::binary) << "old line\r\n";
  TfrmSendEMail f(nullptr);
  f.Run.LogFileArg = log.string();
  f.Run.OpenLogFile();
  ASSERT_TRUE(f.Run.Log.LogOpen);
  for (int i = 1; i <= 250; ++i) f.Run.LogMessage("line " + std::to_string(i));
  f.Run.CloseLogFile();
  EXPECT_FALSE(f.Run.Log.LogOpen);
  ASSERT_EQ(f.DisplayMemo.Lines.Count(), 201u);
  EXPECT_NE(f.DisplayMemo.Lines[0].find("] line 50"), std::string::npos);
  EXPECT_NE(f.DisplayMemo.Lines[200].find("] line 250"), std::string::npos);
  TStringList onDisk;
  onDisk.LoadFromFile(log.string());
  ASSERT_EQ(onDisk.Count(), 251u);
  EXPECT_EQ(onDisk[0], "old line");
  // The file's line names the run after the time; otherwise it is the memo's.
  std::string named = f.DisplayMemo.Lines[200];
  named.insert(named.find("] "), " " + f.Run.Log.RunId());
  EXPECT_EQ(onDisk[250], named);
  EXPECT_EQ(f.Run.Log.RunId(), std::to_string(::getpid()));
  std::ifstream raw(log, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(raw)), {});
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  fs::remove(log);
}

TEST(ProcessLog, OpenFailureAndWriteFailure) {
  TfrmSendEMail f(nullptr);
  f.Run.LogFileArg = "/nonexistent-dir/x.log";
  f.Run.OpenLogFile();
  EXPECT_FALSE(f.Run.Log.LogOpen);
  ASSERT_EQ(f.DisplayMemo.Lines.Count(), 1u);
  EXPECT_NE(f.DisplayMemo.Lines[0].find("] *** Unable to open log file ***"), std::string::npos);

  // A full disk: each line is tried, the failure shows in the memo only, the run goes on. The
  // file may grow by 10 bytes more: the first line is written in part, then refused.
  namespace fs = std::filesystem;
  const fs::path log = fs::temp_directory_path() / ("full_" + std::to_string(::getpid()) + ".log");
  std::ofstream(log, std::ios::binary) << "old line\r\n";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = saved;
  full.rlim_cur = fs::file_size(log) + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  TfrmSendEMail g(nullptr);
  g.Run.LogFileArg = log.string();
  g.Run.OpenLogFile();
  ASSERT_TRUE(g.Run.Log.LogOpen);
  g.Run.LogMessage("a");
  g.Run.LogMessage("b");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(g.DisplayMemo.Lines.Count(), 4u);
  EXPECT_EQ(g.DisplayMemo.Lines[1].rfind("*** ExceptionEInOutError: ", 0), 0u);
  EXPECT_NE(g.DisplayMemo.Lines[1].find(" writing to log file ***"), std::string::npos);
  EXPECT_TRUE(g.Run.Log.LogOpen);
  g.Run.CloseLogFile();
  EXPECT_EQ(fs::file_size(log), full.rlim_cur);
  fs::remove(log);
}

TEST(ProcessLog, ReportProblemWithoutErrorBoxesIsALogLine) {
  TfrmSendEMail f(nullptr);
  // With ShowErrors off the problem becomes an ordinary stamped line, and the memo receives it
  // even though no log file is open.
  f.Run.ShowErrors = false;
  f.Run.ReportProblem("File: x Does not exist");
  ASSERT_EQ(f.DisplayMemo.Lines.Count(), 1u);
  EXPECT_NE(f.DisplayMemo.Lines[0].find("] File: x Does not exist"), std::string::npos);
}
