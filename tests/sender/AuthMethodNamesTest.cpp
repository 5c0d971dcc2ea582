// Every row of the AUTH method table as the user names it: CFGEMAIL's AUTHTYPE and the Auth key
// accept exactly the table's names and ordinals, the editor lists its labels, and --help and
// both manual pages name every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandReaderSupport.h"
#include "common/AuthMethods.h"
#include "common/SettingsSchema.h"
#include "platform/Strings.h"
#include "smtp/SmtpAuthTypes.h"

using namespace qor;
using qor::test::ReaderFixture;

namespace {

// The AUTHTYPE a command file gives, or -1, and whether it drew a warning.
std::pair<int, bool> ReadAuthType(const std::string& value) {
  ReaderFixture f;
  bool warned = false;
  f.Reader.OnWarning = [&](const TWarning&) { warned = true; };
  f.Run("<CFGEMAIL AUTHTYPE=" + value + ">\n");
  return {f.Fields.CfgAuthType, warned};
}

TEST(AuthMethodNames, CfgEmailTakesEveryRowsNameInAnyCaseAndNothingElse) {
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
    SCOPED_TRACE(m.Label);
    const std::string name(m.CfgName);
    for (const std::string& given : {name, LowerCase(name), "\"" + LowerCase(name) + "\""})
      EXPECT_EQ(ReadAuthType(given), std::make_pair(static_cast<int>(m.Type), false)) << given;
    // The other names of the row are not AUTHTYPE's.
    for (const std::string& other : {std::string(m.Label), std::string(m.Wire), name + "X"}) {
      if (!other.empty() && !SameText(other, name)) {
        EXPECT_EQ(ReadAuthType("\"" + other + "\""), std::make_pair(-1, true)) << other;
      }
    }
  }
  EXPECT_EQ(ReadAuthType(IntToStr(smtpAuthPlain)), std::make_pair(-1, true));
}

TEST(AuthMethodNames, TheAuthKeyTakesExactlyTheTablesOrdinalsAndListsItsLabels) {
  const TSettingKey* key = FindSettingKey("Auth");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->Choices.size(), kSmtpAuthMechanisms.size());
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
    SCOPED_TRACE(m.Label);
    EXPECT_STREQ(key->Choices[m.Type], m.Label);
    EXPECT_EQ(CheckSettingValue(*key, IntToStr(m.Type), "/"), std::nullopt);
  }
  EXPECT_NE(CheckSettingValue(*key, "-1", "/"), std::nullopt);
  EXPECT_NE(CheckSettingValue(*key, IntToStr(kAuthMethodMax + 1), "/"), std::nullopt);
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The text of a manual page's Auth entry, its "\-" read as "-".
std::string ManPageAuthEntry(const std::string& page) {
  const std::string text = ReadAll(std::filesystem::path(QOR_PEER_DIR) / "../.." / page);
  const std::size_t from = text.find("\n.B Auth\n");
  if (from == std::string::npos) return {};
  return StringReplaceAll(text.substr(from, text.find("\n.TP", from + 1) - from), "\\-", "-");
}

// --help says "N name" for every row, and each manual page names every wire name in the
// table's order up to the highest ordinal.
TEST(AuthMethodNames, HelpAndBothManualPagesNameEveryRow) {
  std::string help;
  std::istringstream lines(SettingsHelp());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  Auth ", 0) == 0 || (!help.empty() && line.rfind("   ", 0) == 0))
      help += Trim(line.substr(6)) + " ";
    else if (!help.empty())
      break;
  for (const char* page : {"sender/qorSendM.1.in", "configurator/cfgQorEmail.1.in"}) {
    SCOPED_TRACE(page);
    const std::string entry = ManPageAuthEntry(page);
    ASSERT_FALSE(entry.empty());
    EXPECT_NE(entry.find(IntToStr(kAuthMethodMax)), std::string::npos);
    std::size_t at = 0;
    for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
      if (m.Wire.empty()) continue;
      at = entry.find(m.Wire, at);
      ASSERT_NE(at, std::string::npos) << m.Wire << " missing or out of order";
      at += m.Wire.size();
    }
  }
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms) {
    const std::string item = IntToStr(m.Type) + " " + std::string(m.Help.empty() ? m.Wire : m.Help);
    EXPECT_NE(help.find(item), std::string::npos) << item << " in " << help;
  }
}

}  // namespace
