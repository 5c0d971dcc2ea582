// The template engine: loading (blocks, escaped markers), BLOCK pastes and substitution with its
// budget. Input: a template, a line "%%", then command-file lines run after it is loaded.
#include "FuzzSupport.h"
#include "sender/CommandReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor;
  static fuzz::TMemFile templateFile;
  std::string_view tpl, commands;
  fuzz::SplitInput(fuzz::AsText(data, size), tpl, commands);
  templateFile.Set(tpl);

  TMessageFields fields;
  TTokenState tokens;
  TCommandReader reader(fields, tokens);
  fields.Reset();
  fields.CommandLines.SetText("<EMAIL TYPE=HTML>\n<TEMPLATE FILE=\"" + templateFile.Path() +
                              "\">\n" + std::string(commands));
  reader.ReadCommandFile();
  reader.FreeBlocks();
  return 0;
}
