#pragma once
// Where the modules opened on demand (libqorssl.so, libqorcrypto.so, libqorui.so) come from.
// Only from beside the program itself, found through the resolved path of the running
// executable, or from lib/qoremail/ next to an installed bin/ directory: never from the working
// directory or along a library path that the caller's environment chooses. A run that cannot
// resolve its own executable loads no module.
#include <functional>
#include <string>

namespace qor {

// The program's resolved directory, without a trailing "/"; "" when it cannot be resolved.
std::string ModuleDir();

// Opens a module and returns its entry point (the named function), or nullptr with the reason
// in why ("libqorui.so: cannot open shared object file: ..."). A failure is also told to the
// module log hook, once per module (failures from before the hook was set are told when it is).
void* OpenModule(const char* file, const char* entry, std::string& why);

// Where a module that cannot be loaded is reported (the run's log); unset: nowhere.
void SetModuleLog(std::function<void(const std::string& text)> log);

}  // namespace qor
