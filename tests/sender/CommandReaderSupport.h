#pragma once
// A reader over its own fields and token state, fed from command text.
#include <string>
#include <vector>

#include "sender/CommandReader.h"

namespace qor::test {

struct ReaderFixture {
  TMessageFields Fields;
  TTokenState Tok;
  TCommandReader Reader{Fields, Tok};
  std::vector<std::string> Problems;
  std::vector<std::string> Log;

  ReaderFixture() {
    Tok.DecimalSeparator = '.';
    Reader.ReportProblem = [this](const std::string& m) { Problems.push_back(m); };
    Reader.LogMessage = [this](const std::string& m) { Log.push_back(m); };
  }

  // Resets the fields and reads the command text as a command file.
  void Run(const std::string& text) {
    Fields.Reset();
    Fields.CommandLines.SetText(text);
    Reader.ReadCommandFile();
  }
};

inline std::string DataFile(const std::string& name) {
  return std::string(QOR_TEST_DATA) + "/" + name;
}

}  // namespace qor::test
