#pragma once
// One line per run for scripts: "run=4711 from=a@example.com recipients=b@example.com,c@..
// size=2048 outcome=sent reply=\"250 2.0.0 Ok: queued as 4Fq9\" status=0", in key=value form,
// values with blanks or quotes in double quotes. Sent to syslog (facility mail) when SyslogSummary
// is on, appended to the SummaryLog file when one is named.
#include <cstdint>
#include <string>
#include <vector>

namespace qor {

struct TRunSummary {
  std::string Run;
  std::string From;
  std::vector<std::string> Recipients;
  std::int64_t Size = 0;
  std::string Outcome;  // sent, queued, written, deferred, failed, uncertain, refused
  std::string Reply;    // the server's reply to the message's end, or the reason it failed
  std::string Queue;    // the queue entry that keeps it, if any
  int Status = 0;       // the exit status the run ends with
};

std::string SummaryLine(const TRunSummary& s);

// Problems go to standard error only: the summary never changes a run's outcome.
void WriteSummary(const TRunSummary& s, bool toSyslog, const std::string& file);

}  // namespace qor
