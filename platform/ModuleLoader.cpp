#include "platform/ModuleLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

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

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ModuleDir() {
  static const std::string dir = [] {
    char buf[PATH_MAX];
    if (!::realpath("/proc/self/exe", buf)) return std::string();
    std::string d = buf;
    const auto slash = d.rfind('/');
    if (slash == std::string::npos) return std::string();
    d.resize(slash);
    return d.empty() ? std::string("/") : d;
  }();
  return dir;
}

void* OpenModule(const char* file, const char* entry, std::string& why) {
  const std::string dir = ModuleDir();
  if (dir.empty()) {
    why = std::string(file) + ": the program's own directory cannot be resolved";
  } else {
    // An installed copy keeps its modules in <prefix>/lib/qoremail beside <prefix>/bin.
    std::string path = dir + "/" + file;
    if (!IsFile(path) && dir.size() > 4 && dir.compare(dir.size() - 4, 4, "/bin") == 0) {
      const std::string installed = dir.substr(0, dir.size() - 3) + "lib/qoremail/" + file;
      if (IsFile(installed)) path = installed;
    }
    // A path with a "/" is opened as it stands, never looked up along the library path.
    if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* sym = ::dlsym(h, entry)) return sym;
      why = std::string(file) + ": not a module of this program (no " + entry + ")";
    } else {
      const char* reason = ::dlerror();
      why = reason ? reason : path + ": cannot be loaded";
    }
  }
  TModuleLog& log = Log();
  if (log.Failed.insert(file).second) {
    const std::string line = "Cannot load the module " + why;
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
