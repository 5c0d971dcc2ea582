#pragma once
// The PasswordCommand setting: a command run through /bin/sh -c whose first line of standard
// output is the password (or OAuth token). Its standard input and standard error are the
// caller's (a keyring or a password manager may ask or complain there); its output is never
// logged, shown or put into an error text.
#include <string>

#include "platform/Exception.h"

namespace qor {

// The text names the command's failure ("exited with status 1", "timed out after 5 s", "printed
// nothing", "was killed by signal 9", "could not be started: ..."), never its output.
QOR_EXCEPTION(EPasswordCommandError, Exception);

// Runs command and returns the first line of its standard output without its line end (LF or
// CR LF). Waits at most timeoutSeconds for the command to end (0: no bound); a command still
// running then is killed. Throws EPasswordCommandError when it cannot be started, does not end
// in time, ends with a status other than 0 or by a signal, or prints an empty first line.
std::string RunPasswordCommand(const std::string& command, int timeoutSeconds);

}  // namespace qor
