#pragma once
// The PasswordCommand setting: a command run through /bin/sh -c whose first line of standard
// output is the password (or OAuth token). Its standard input and standard error are the
// caller's (a keyring or a password manager may ask or complain there); its output is never
// logged, shown or put into an error text.
#include <cstddef>
#include <string>

#include "platform/Exception.h"

namespace qor {

// The text names the command's failure ("exited with status 1", "timed out after 5 s", "printed
// nothing", "was killed by signal 9", "could not be started: ..."), never its output.
QOR_EXCEPTION(EPasswordCommandError, Exception);

// How long a command may run when Timeout is 0 ("wait for ever", which is meant for the server):
// long enough for a person to unlock a keyring at a prompt, short enough that a run from cron
// always ends.
constexpr int kPasswordCommandLongestWait = 300;
// A first line longer than this is no password; one that is longer is refused, never cut.
constexpr std::size_t kPasswordLineLimit = std::size_t{64} * 1024;
// What a command may print in all, first line included, before it is ended as a runaway.
constexpr std::size_t kPasswordOutputLimit = std::size_t{1024} * 1024;

// The seconds a command may run: timeoutSeconds, or kPasswordCommandLongestWait when that is 0
// (or less).
int PasswordCommandTimeLimit(int timeoutSeconds);

// Runs command and returns the first line of its standard output without its line end (LF or
// CR LF). The command has succeeded once the shell has exited with status 0 and that line has
// arrived; what the shell left running in the background is not waited for.
//
// The command is ended (SIGKILL to its process group, or to the shell alone when standard input
// is a terminal and the command stays in the caller's group to ask there) when it runs past
// PasswordCommandTimeLimit(timeoutSeconds), prints a first line longer than kPasswordLineLimit
// or more than kPasswordOutputLimit in all, or when SIGTERM, SIGINT or SIGHUP arrives for the
// caller. Such a signal is left pending for the caller, held if it was held, else delivered as
// soon as the call returns; the caller's other threads must keep those signals blocked. A helper
// process ends the command as well when the caller dies by any other means (SIGKILL, a crash).
//
// Throws EPasswordCommandError when the command cannot be started, is ended as above, ends with
// a status other than 0 or by a signal, or prints an empty first line.
std::string RunPasswordCommand(const std::string& command, int timeoutSeconds);

}  // namespace qor
