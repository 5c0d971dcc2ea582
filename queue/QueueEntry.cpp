/*
 * Turns a queue entry into key=value text and back. Serialize passes free text through Escape, so
 * a line break inside a value cannot start a new line; Parse splits the lines, undoes the escapes
 * and refuses text that lacks an id, a sender line or a known state.
 */
#include "queue/QueueEntry.h"

#include <map>
#include <sstream>

namespace qor {

namespace {

// Indexed by TQueueState, so the order must follow the enum. Parse matches the same words, so
// changing one makes stored entries unreadable.
const char* const kStates[] = {"sending", "deferred", "failed", "uncertain"};

// One value on one line: a backslash, CR, LF and the other control characters become escapes.
std::string Escape(const std::string& v) {
  std::string r;
  for (const char ch : v) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8, do not count as negative and below 32. A
    // line feed, 10, becomes \x0a.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      r += "\\\\";
    } else if (c < 32 || c == 127) {
      static const char kHex[] = "0123456789abcdef";
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Goes left to right and takes a doubled backslash as a pair, so an x41 after it stays text and
// does not become "A". \x0d gives 0 * 16 + 13 = 13, a carriage return.
std::string Unescape(const std::string& v) {
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool escape = v[i] == '\\' && i + 1 < v.size();
    if (escape && v[i + 1] == '\\') {
      r += '\\';
      ++i;
    } else if (escape && v[i + 1] == 'x' && i + 3 < v.size() && HexValue(v[i + 2]) >= 0 &&
               HexValue(v[i + 3]) >= 0) {
      r += static_cast<char>(HexValue(v[i + 2]) * 16 + HexValue(v[i + 3]));
      i += 3;
    } else {
      r += v[i];  // a backslash that starts no escape is text
    }
  }
  return r;
}

// Empty, non-numeric or out-of-range text gives 0, because stoll throws on it.
std::int64_t ToInt(const std::string& v) {
  try {
    return std::stoll(v);
  } catch (...) {
    return 0;
  }
}

}  // namespace

const char* QueueStateName(TQueueState state) {
  return state <= qsUncertain ? kStates[state] : "sending";
}

std::string TQueueEntry::Serialize() const {
  std::ostringstream o;
  o << "Id=" << Escape(Id) << "\nState=" << QueueStateName(State) << "\nCreated=" << Created
    << "\nNextTry=" << NextTry << "\nAttempts=" << Attempts << "\nLastReply=" << Escape(LastReply)
    << "\nFrom=" << Escape(Envelope.Sender) << "\n";
  for (const std::string& r : Envelope.Recipients) o << "To=" << Escape(r) << "\n";
  o << "Subject=" << Escape(Subject) << "\nConfig=" << Escape(Config) << "\nHost=" << Escape(Host)
    << "\nPort=" << Escape(Port) << "\nUsername=" << Escape(Username) << "\nAuth=" << Auth
    << "\nUseSSL=" << UseSSL << "\nSSLType=" << SSLType << "\n";
  return o.str();
}

bool TQueueEntry::Parse(const std::string& text, TQueueEntry& e) {
  e = TQueueEntry();
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The first "=" ends the key, so a value may hold more of them. A repeated key keeps its last
    // value, except To, which adds a recipient each time.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = Unescape(line.substr(eq + 1));
    if (key == "To")
      e.Envelope.Recipients.push_back(value);
    else
      kv[key] = value;
  }
  if (!kv.count("Id") || !kv.count("State") || !kv.count("From")) return false;
  e.Id = kv["Id"];
  bool known = false;
  for (std::uint8_t s = qsSending; s <= qsUncertain; ++s) {
    if (kv["State"] == kStates[s]) {
      e.State = static_cast<TQueueState>(s);
      known = true;
    }
  }
  if (!known) return false;
  e.Created = ToInt(kv["Created"]);
  e.NextTry = ToInt(kv["NextTry"]);
  e.Attempts = static_cast<int>(ToInt(kv["Attempts"]));
  e.LastReply = kv["LastReply"];
  e.Envelope.Sender = kv["From"];
  e.Subject = kv["Subject"];
  e.Config = kv["Config"];
  e.Host = kv["Host"];
  e.Port = kv["Port"];
  e.Username = kv["Username"];
  // ToInt would read a missing key as 0; -1, the field's default, keeps "not set" apart from a
  // stored 0.
  e.Auth = kv.count("Auth") ? static_cast<int>(ToInt(kv["Auth"])) : -1;
  e.UseSSL = kv.count("UseSSL") ? static_cast<int>(ToInt(kv["UseSSL"])) : -1;
  e.SSLType = kv.count("SSLType") ? static_cast<int>(ToInt(kv["SSLType"])) : -1;
  return true;
}

std::string TQueueEntry::ServerKey() const {
  return Escape(Config) + "|" + Escape(Host) + "|" + Escape(Port) + "|" + Escape(Username) + "|" +
         std::to_string(Auth) + "|" + std::to_string(UseSSL) + "|" + std::to_string(SSLType);
}

}  // namespace qor
