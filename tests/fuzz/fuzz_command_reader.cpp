// The command-file language: tokenizer, tag parsing, memos, variables and every command handler.
#include "FuzzSupport.h"
#include "sender/CommandReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor;
  const std::string_view text = fuzz::AsText(data, size);
  TTokenState tokens;
  tokens.Tokenize(text);
  // The bound lets the loop ask for more than kMaxTokens tokens, while an empty token ends it
  // earlier.
  for (int i = 0; i < TTokenState::kMaxTokens + 2 && !tokens.NextToken().empty(); ++i) {
  }
  tokens.ParseTag(text);
  SplitText(text, ";");
  ConvertOemChars(text, true);

  TMessageFields fields;
  TTokenState state;
  TCommandReader reader(fields, state);
  // An odd input size turns OemChars on, so the length picks the mode and every byte stays command
  // text.
  reader.OemChars = size % 2 == 1;
  fields.Reset();
  fields.CommandLines.SetText(text);
  reader.ReadCommandFile();
  reader.FreeBlocks();
  return 0;
}
