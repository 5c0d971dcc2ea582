#pragma once
// A send without a command file:
//   qorSendM --to ADDR... [--cc ADDR...] [--bcc ADDR...] [--from ADDR] [--subject TEXT]
//            [--attach FILE...] [--html FILE] [--body FILE] [switch]...
// The options become the command file a caller would have written (TO, CC, BCC, FROM, SUBJECT,
// MESSAGE FILE, ATTACHMENT, EMAIL TYPE=HTML with the page as TEMPLATE), which the usual run
// reads; the body comes from standard input when --body is not given. A missing attachment,
// page or body file is an error here (nothing sent, status 66), since no caller relies on this
// door sending without them, and the exit status tells the outcome (as with /EXITCODE).
#include <string>
#include <vector>

namespace qor {

struct TOneLineSend {
  std::vector<std::string> Params;  // the run's parameters: the command file, then switches
  std::string TempDir;              // holds the command file and the body; removed after the run
  int Status = 0;                   // when Params is empty: the run ends at once with this
};

// True when argv asks for a one-line send.
bool PrepareOneLineSend(int argc, const char* const* argv, TOneLineSend& send);
void RemoveOneLineSendFiles(const TOneLineSend& send);

}  // namespace qor
