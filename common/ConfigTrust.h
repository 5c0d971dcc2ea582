#pragma once
// Whether a configuration file can be trusted with a secret: a file that others may change could
// run their PasswordCommand as the user, or send the stored password to their server. The rule is
// the one ssh and msmtp apply to their own files.
#include <string>

namespace qor {

// Why others than the running user and root could change the file at path, or empty when they
// cannot (or nothing is there). Others can when the file, a directory on the way to it, or a
// symbolic link on the way, belongs to another user; or when the file, or such a directory, may
// be written by its group or by anyone. A directory that others may write but whose sticky bit
// is set (/tmp) is fine: there nobody else may remove or rename what the user or root owns.
// Both the path as given and the one its links lead to are walked, up to "/".
std::string ForeignWriteReason(const std::string& path);

}  // namespace qor
