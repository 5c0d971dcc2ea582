/*
 * Estimates a message's size from its texts and file sizes, without encoding anything, and turns
 * bytes sent into a whole percentage. The total is fixed at Start(), and bytes count only until
 * Finish().
 */
#include "sender/SendProgress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "smtp/HtmlSmtpCli.h"

namespace qor {

namespace {

// Header lines, part headers and boundaries: small against the bodies and not known before the
// header is built.
constexpr std::uint64_t kHeaderAllowance = 1024;
constexpr std::uint64_t kPartAllowance = 256;

std::uint64_t TextBytes(const TStringList& lines) {
  std::uint64_t n = 0;
  // The 2 is the line's CRLF.
  for (const std::string& l : lines.Lines) n += l.size() + 2;
  return n;
}

std::uint64_t Base64Bytes(const std::string& path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return kPartAllowance;
  // Each started group of 3 bytes gives 4 characters and each started line a CRLF: 100 bytes make
  // 136 characters on 2 lines, so 140 plus the allowance.
  const std::uint64_t chars = (size + 2) / 3 * 4;
  return chars + (chars + 75) / 76 * 2 + kPartAllowance;
}

}  // namespace

void TSendProgress::Start(std::uint64_t total) {
  // At least 1, because Add() divides by it.
  FTotal = std::max<std::uint64_t>(total, 1);
  FSent = 0;
  FPercent = 0;
  FActive = true;
}

bool TSendProgress::Add(std::uint64_t bytes) {
  if (!FActive) return false;
  FSent += bytes;
  const int p = static_cast<int>(std::min<std::uint64_t>(FSent * 100 / FTotal, 99));
  if (p == FPercent) return false;
  FPercent = p;
  return true;
}

void TSendProgress::Finish() {
  FPercent = 100;
  FActive = false;
}

std::string TSendProgress::Text() const {
  constexpr double kMiB = 1024.0 * 1024.0;
  char b[96];
  // More bytes than estimated may have left, so the amount shown stops at the total.
  std::snprintf(b, sizeof b, "Sending message: %d%% (%.1f of %.1f MiB)", FPercent,
                static_cast<double>(std::min(FSent, FTotal)) / kMiB,
                static_cast<double>(FTotal) / kMiB);
  return b;
}

std::uint64_t EstimateMessageSize(const TSslHtmlSmtpCli& client) {
  std::uint64_t n = kHeaderAllowance + TextBytes(client.PlainText);
  // An HTML message carries its plain text as well, so both count.
  if (client.ContentType() == smtpHtml) n += TextBytes(client.HtmlText);
  for (const std::string& f : client.EmailImages().Lines) n += Base64Bytes(f);
  for (const std::string& f : client.EmailFiles().Lines) n += Base64Bytes(f);
  return n;
}

}  // namespace qor
