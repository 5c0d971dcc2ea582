// The AUTH method table walked row by row: every row's names, rank and fallback as the session
// and automatic selection use them, so that a new row is checked without a new case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "smtp/SmtpAuth.h"
#include "smtp/SmtpAuthSession.h"
#include "smtp/SmtpAuthTypes.h"

namespace qor {
namespace {

std::vector<std::string> EveryWireName() {
  std::vector<std::string> names;
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms)
    if (!m.Wire.empty()) names.emplace_back(m.Wire);
  return names;
}

TSmtpAuthAction StartWith(TSmtpAuthSession& session, TSmtpAuthType type,
                          const std::vector<std::string>& caps = {}) {
  return session.Start({type, true, caps, "user", "secret", {}, {}, {}});
}

// A row's wire name is the one its AUTH command sends and AuthMechanismName gives back; a
// credential on the command line is masked; a row without a wire name, or an ordinal past the
// table, cannot start.
TEST(AuthMechanismTable, EveryRowStartsWithItsOwnAuthCommand) {
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
    SCOPED_TRACE(m.Label);
    EXPECT_EQ(AuthMechanismName(m.Type), m.Wire);
    TSmtpAuthSession session;
    const TSmtpAuthAction act = StartWith(session, m.Type);
    if (m.Type == smtpAuthAutoSelect) {
      EXPECT_EQ(act.Line, "AUTH " + std::string(AuthMechanismName(kSmtpAuthUnlisted)));
    } else if (m.Wire.empty()) {
      ASSERT_EQ(act.Outcome, TSmtpAuthOutcome::Done);
      EXPECT_EQ(act.Code, 500);
      EXPECT_EQ(act.LastResponse, kSmtpAuthErrNoType);
    } else {
      ASSERT_EQ(act.Outcome, TSmtpAuthOutcome::Send);
      const std::string command = "AUTH " + std::string(m.Wire);
      if (act.Line == command) {
        EXPECT_EQ(act.Shown, command);
        EXPECT_EQ(act.ExpectedCode, 334);  // a bare command asks for a challenge
      } else {
        EXPECT_EQ(act.Line.rfind(command + " ", 0), 0u) << act.Line;
        EXPECT_EQ(act.Shown, command + " " + std::string(kSmtpAuthMask));
      }
    }
  }
  TSmtpAuthSession session;
  const auto pastTheTable = static_cast<TSmtpAuthType>(kSmtpAuthMechanisms.size());
  EXPECT_EQ(StartWith(session, pastTheTable).LastResponse, kSmtpAuthErrNoType);
  EXPECT_EQ(AuthMechanismName(pastTheTable), "");
  EXPECT_EQ(AuthFallback(pastTheTable), smtpAuthNone);
}

// Automatic selection: a server listing one method gets it when it is ranked, and the
// unlisted default when it is not (a token method never); a server listing them all gets the
// highest rank first, and each 504 moves down the ranks to the last, whose 504 ends it.
TEST(AuthMechanismTable, AutomaticSelectionWalksDownTheRanksAndNeverTakesATokenMethod) {
  std::vector<const TSmtpAuthMechanism*> ranked;
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
    if (m.Wire.empty()) continue;
    SCOPED_TRACE(m.Label);
    EXPECT_EQ(SelectAuthType(std::vector<std::string>{std::string(m.Wire)}),
              m.AutoRank > 0 ? m.Type : kSmtpAuthUnlisted);
    if (m.AutoRank > 0) ranked.push_back(&m);
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const auto* a, const auto* b) { return a->AutoRank > b->AutoRank; });
  ASSERT_FALSE(ranked.empty());

  std::vector<std::string> wanted, sent;
  for (const TSmtpAuthMechanism* m : ranked) wanted.push_back("AUTH " + std::string(m->Wire));
  TSmtpAuthSession session;
  TSmtpAuthAction act = StartWith(session, smtpAuthAutoSelect, EveryWireName());
  while (act.Outcome == TSmtpAuthOutcome::Send && sent.size() <= kSmtpAuthMechanisms.size()) {
    sent.push_back(act.Line.substr(0, act.Line.find(' ', 5)));
    act = session.Reply(504, "504 5.5.4 not here");
  }
  EXPECT_EQ(sent, wanted);
  EXPECT_EQ(act.Code, 504);
  EXPECT_EQ(AuthFallback(ranked.back()->Type), smtpAuthNone);
}

}  // namespace
}  // namespace qor
