// The realisation on a real display (a private Xvfb): changes made to the components reach the
// widgets at the next idle, a memo shows appended lines scrolled to the newest, and the widget
// tree the tests read holds what the widgets hold.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"

extern char** environ;

namespace qor {
namespace {

namespace fs = std::filesystem;

class Realisation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only a display this test starts itself: never draw on the user's screen.
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "800x600x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const bool started =
        posix_spawnp(&xvfb, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) == 0;
    if (started) std::atexit(StopXvfb);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string number;
    char c;
    while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    tree = (fs::temp_directory_path() / ("qor_tree_" + std::to_string(::getpid()))).string();
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QOR_UI_TREE", tree.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (!tree.empty()) fs::remove(tree);
  }
  // The display stays up until the process ends: the toolkit, once loaded, keeps its connection
  // watched on the application's loop, which later tests of this binary still run.
  static void StopXvfb() {
    if (xvfb > 0) ::kill(xvfb, SIGTERM), ::waitpid(xvfb, nullptr, 0);
  }
  void SetUp() override {
    if (tree.empty() || !DisplayAvailable()) GTEST_SKIP() << "no Xvfb";
  }
  void TearDown() override { Application().Reset(); }

  // Runs the loop (with its idle handlers) until the tree holds text, or 5 s.
  static std::string TreeWith(const std::string& text) {
    std::string t;
    for (int i = 0; i < 500; ++i) {
      Application().ProcessMessages();
      std::ifstream f(tree);
      std::stringstream s;
      s << f.rdbuf();
      t = s.str();
      if (t.find(text) != std::string::npos) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the tree never held \"" << text << "\":\n" << t;
    return t;
  }

  static inline pid_t xvfb = 0;
  static inline std::string tree;
};

TEST_F(Realisation, ComponentChangesReachTheWidgetsAndTheMemoShowsItsNewestLine) {
  TForm form(&Application(), "frmTest");
  form.Caption = "Test";
  form.Left = 10, form.Top = 20, form.Width = 300, form.Height = 200;
  TGroupBox grp(&form, "grp");
  grp.Caption = "Process log";
  grp.Left = 8, grp.Top = 8, grp.Width = 280, grp.Height = 120;
  TMemo memo(&form, "memo");
  memo.Parent = &grp;
  memo.Left = 8, memo.Top = 16, memo.Width = 260, memo.Height = 60;
  memo.ReadOnly = true;
  TProgressBar bar(&form, "bar");
  bar.Left = 8, bar.Top = 140, bar.Width = 200, bar.Height = 16;
  TEdit edit(&form, "edit");
  edit.Left = 8, edit.Top = 160, edit.Width = 100, edit.Height = 21;
  form.Show();
  TreeWith("frmTest\tform\t10,20,300,200\t10,20\tTest");
  EXPECT_NE(TreeWith("memo\tmemo").find("memo\tmemo\t8,16,260,60\t26,44\t"), std::string::npos);

  for (int i = 1; i <= 30; ++i) memo.Lines.Add("line " + std::to_string(i));
  bar.Max = 30, bar.Position = 12;
  edit.Text = "caf\xe9";  // the ANSI code page's e acute arrives as UTF-8
  std::string t = TreeWith("line 30");
  EXPECT_NE(t.find("\tline 1\tline 2\t"), std::string::npos);
  EXPECT_NE(t.find("bar\tprogressbar\t8,140,200,16\t18,160\t\t12\t0\t30\n"), std::string::npos);
  EXPECT_NE(t.find("edit\tedit\t8,160,100,21\t18,180\t\tcaf\xc3\xa9\n"), std::string::npos);
  // Scrolled to the newest: the top line is well past the start of 30 lines in 60 pixels.
  const std::size_t at = t.find("memo\tmemo\t");
  const std::size_t value = t.find('\t', t.find('\t', t.find('\t', t.find('\t', at) + 1) + 1) + 1);
  EXPECT_GT(std::atoi(t.c_str() + value + 1), 20);

  // A memo whose known lines change is sent again whole.
  memo.Lines.Clear();
  memo.Lines.Add("fresh");
  t = TreeWith("\tfresh\n");
  EXPECT_EQ(t.find("line 30"), std::string::npos);
  form.Close();
  EXPECT_EQ(TreeWith("").find("frmTest"), std::string::npos);
}

}  // namespace
}  // namespace qor
