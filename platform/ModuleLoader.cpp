#include "platform/ModuleLoader.h"

#include <dlfcn.h>

#include <set>
#include <vector>

#include "platform/Files.h"
#include "platform/InstallLayout.h"

namespace qor {

namespace {

struct TModuleLog {
  std::function<void(const std::string&)> Hook;
  std::set<std::string> Failed;     // modules already reported
  std::vector<std::string> Untold;  // failures from before the log was there
};

TModuleLog& Log() {
  static TModuleLog log;
  return log;
}

}  // namespace

std::string ModuleDir() {
  // The program directory comes from /proc/self/exe, which the kernel gives resolved and
  // absolute; anything else (the "." of a run that could not read it) names no directory.
  const TInstallLayout& layout = Layout();
  if (layout.ProgramDir.empty() || layout.ProgramDir[0] != '/') return {};
  return layout.ModuleDir;
}

void* OpenModule(const char* file, const char* entry, std::string& why, bool tell) {
  const std::string dir = ModuleDir();
  if (dir.empty()) {
    why = "the program's own directory cannot be resolved";
  } else {
    const std::string path = JoinPath(dir, file);
    // A path with a "/" is opened as it stands, never looked up along the library path.
    if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* sym = ::dlsym(h, entry)) return sym;
      why = path + " is not a module of this program (no " + entry + ")";
    } else {
      const char* reason = ::dlerror();
      why = reason ? reason : path + ": cannot be loaded";
    }
  }
  TModuleLog& log = Log();
  if (tell && log.Failed.insert(file).second) {
    const std::string line = "Cannot load the module " + std::string(file) + ": " + why;
    if (log.Hook)
      log.Hook(line);
    else
      log.Untold.push_back(line);
  }
  return nullptr;
}

void SetModuleLog(std::function<void(const std::string& text)> log) {
  TModuleLog& l = Log();
  l.Hook = std::move(log);
  if (!l.Hook) return;
  for (const std::string& line : l.Untold) l.Hook(line);
  l.Untold.clear();
}

}  // namespace qor
