#pragma once
// Where the modules opened on demand (libqorssl.so, libqorcrypto.so, libqorui.so) come from.
// Only from the layout's module directory (InstallLayout.h: beside the program, or lib/qoremail/
// of an installed copy), found through the resolved path of the running executable: never from
// the working directory or along a library path that the caller's environment chooses. A run
// that cannot resolve its own executable loads no module.
#include <functional>
#include <string>

namespace qor {

// The directory the modules come from; "" when the program's own cannot be resolved.
std::string ModuleDir();

// Opens a module and returns its entry point (the named function), or nullptr with the reason
// in why (the loader's: "/usr/lib/qoremail/libqorui.so: cannot open shared object file: ...").
// With tell, a failure is also told to the module log hook, once per module (failures from
// before the hook was set are told when it is); a caller that reports the failure itself (an
// error that reaches the log) passes false.
void* OpenModule(const char* file, const char* entry, std::string& why, bool tell = true);

// Where a module that cannot be loaded is reported (the run's log); unset: nowhere.
void SetModuleLog(std::function<void(const std::string& text)> log);

}  // namespace qor
