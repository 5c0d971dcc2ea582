// The password command: what it returns, and how each failure is named without its output.
#include <gtest/gtest.h>

#include <chrono>

#include "common/PasswordCommand.h"

using namespace qor;

TEST(PasswordCommand, TheFirstLineOfStandardOutputIsThePassword) {
  // Just the line end is cut off, here CR and LF together, while leading blanks, quotes and the
  // characters ; # = stay. Standard error is not mixed in, and a closed standard input does no
  // harm.
  const struct {
    const char* command;
    const char* password;
  } cases[] = {
      {"echo 'S3cret pw!'", "S3cret pw!"},
      {"printf ' lead \"q\" ;#=\\r\\nsecond line\\n'", " lead \"q\" ;#="},
      {"printf 'no line end'", "no line end"},
      {"echo token >&1; echo noise >&2", "token"},
      {"exec 0<&-; echo closed-stdin", "closed-stdin"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunPasswordCommand(c.command, 10), c.password) << c.command;
}

TEST(PasswordCommand, FailuresAreNamedWithoutTheOutput) {
  // The exact comparison below also proves that the word leaked does not reach the message. An
  // empty first line counts as nothing printed, even with text after it. Status 127 is the shell's
  // answer for a program it cannot find.
  const struct {
    const char* command;
    const char* named;
  } cases[] = {
      {"echo leaked; exit 3", "PasswordCommand exited with status 3"},
      {"printf '\\n'; echo leaked", "PasswordCommand printed nothing"},
      {"true", "PasswordCommand printed nothing"},
      {"echo leaked; kill -9 $$", "PasswordCommand was killed by signal 9"},
      {"/no/such/program-leaked", "PasswordCommand exited with status 127"},
  };
  for (const auto& c : cases) {
    try {
      RunPasswordCommand(c.command, 10);
      ADD_FAILURE() << c.command;
    } catch (const EPasswordCommandError& e) {
      EXPECT_EQ(std::string(e.what()), c.named) << c.command;
    }
  }
}

TEST(PasswordCommand, ACommandThatHangsIsEndedAtTheTimeLimit) {
  // The commands hang after printing, after closing standard output, and in silence, so neither a
  // finished line nor an early end of output may end the wait for the process.
  for (const char* command : {"echo leaked; sleep 30", "exec >&-; sleep 30", "sleep 30"}) {
    const auto start = std::chrono::steady_clock::now();
    try {
      RunPasswordCommand(command, 1);
      ADD_FAILURE() << command;
    } catch (const EPasswordCommandError& e) {
      EXPECT_EQ(std::string(e.what()), "PasswordCommand timed out after 1 s") << command;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << command;
  }
}
