// The INI reader and the configuration record read from it.
#include "FuzzSupport.h"
#include "common/MailSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor;
  static fuzz::TMemFile file;
  file.Set(fuzz::AsText(data, size));
  TIniFile ini(file.Path());
  for (const auto& reader : {srSender, srConfigurator}) ReadMailSettings(ini, reader);
  for (const std::string& key : ini.ReadSection("SendMail")) {
    ini.ReadString("SendMail", key, "");
    ini.ReadInteger("SendMail", key, 0);
  }
  // Writes that stay in memory: replacing and adding keys and sections.
  ini.AutoSave = false;
  ini.WriteString("SendMail", "Host", "h");
  ini.WriteString("New", "Key", "v");
  if (ini.ReadString("SendMail", "Host", "") != "h" || ini.ReadString("New", "Key", "") != "v")
    __builtin_trap();
  return 0;
}
