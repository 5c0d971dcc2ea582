#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/CodePageTables.h"

namespace qor {

namespace {

// UTF-16 in host byte order, so the units can be used as char16_t directly.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacement = 0xFFFD;

bool BuiltinsOn = true;
bool Builtin(int codePage) {
  return BuiltinsOn && IsBuiltinCodePage(codePage);
}

struct CodePageName {
  int CodePage;
  const char* Iconv;
};

// Windows code page numbers and the glibc converters that produce the same bytes. Code pages
// glibc lacks (HZ, ISCII, some Mac and EBCDIC pages) are simply not listed, so they count as
// unavailable.
constexpr CodePageName kCodePageNames[] = {
    {37, "IBM037"},           {437, "IBM437"},         {500, "IBM500"},
    {708, "ISO-8859-6"},      {737, "CP737"},          {775, "CP775"},
    {850, "IBM850"},          {852, "IBM852"},         {855, "IBM855"},
    {857, "IBM857"},          {858, "IBM858"},         {860, "IBM860"},
    {861, "IBM861"},          {862, "IBM862"},         {863, "IBM863"},
    {864, "IBM864"},          {865, "IBM865"},         {866, "IBM866"},
    {869, "IBM869"},          {870, "IBM870"},         {874, "CP874"},
    {875, "IBM875"},          {932, "CP932"},          {936, "CP936"},
    {949, "CP949"},           {950, "CP950"},          {1026, "IBM1026"},
    {1047, "IBM1047"},        {1140, "IBM1140"},       {1141, "IBM1141"},
    {1142, "IBM1142"},        {1143, "IBM1143"},       {1144, "IBM1144"},
    {1145, "IBM1145"},        {1146, "IBM1146"},       {1147, "IBM1147"},
    {1148, "IBM1148"},        {1149, "IBM1149"},       {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},       {1250, "CP1250"},        {1251, "CP1251"},
    {1252, "CP1252"},         {1253, "CP1253"},        {1254, "CP1254"},
    {1255, "CP1255"},         {1256, "CP1256"},        {1257, "CP1257"},
    {1258, "CP1258"},         {1361, "JOHAB"},         {10000, "MACINTOSH"},
    {10007, "MACCYRILLIC"},   {10017, "MACUKRAINIAN"}, {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},        {12000, "UTF-32LE"},     {12001, "UTF-32BE"},
    {20106, "DIN_66003"},     {20107, "SEN_850200_B"}, {20108, "NS_4551-1"},
    {20127, "ASCII"},         {20261, "T.61-8BIT"},    {20269, "ISO_6937"},
    {20273, "IBM273"},        {20277, "IBM277"},       {20278, "IBM278"},
    {20280, "IBM280"},        {20284, "IBM284"},       {20285, "IBM285"},
    {20290, "IBM290"},        {20297, "IBM297"},       {20420, "IBM420"},
    {20423, "IBM423"},        {20424, "IBM424"},       {20866, "KOI8-R"},
    {20871, "IBM871"},        {20880, "IBM880"},       {20905, "IBM905"},
    {20932, "EUC-JP"},        {20936, "GB2312"},       {21025, "IBM1025"},
    {21866, "KOI8-U"},        {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},    {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},    {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},    {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},    {50220, "ISO-2022-JP"},  {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP-2"}, {50225, "ISO-2022-KR"},  {50227, "ISO-2022-CN"},
    {50229, "ISO-2022-CN"},   {51932, "EUC-JP"},       {51936, "EUC-CN"},
    {51949, "EUC-KR"},        {54936, "GB18030"},      {kCodePageUtf7, "UTF-7"},
    {kCodePageUtf8, "UTF-8"},
};

// Open converters, kept for the life of the thread: opening one costs far more than using it,
// and the encoders call the wrapper and converters for every short header value.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [key, cd] : Open)
      if (cd != Invalid()) iconv_close(cd);
  }
  // toWide: code page -> UTF-16; otherwise UTF-16 -> code page. Returns Invalid() when unknown.
  iconv_t Get(int codePage, bool toWide) {
    long long key = static_cast<long long>(codePage) * 2 + (toWide ? 1 : 0);
    auto it = Open.find(key);
    if (it == Open.end()) {
      const char* name = IconvNameOfCodePage(codePage);
      iconv_t cd = Invalid();
      if (name) cd = toWide ? iconv_open(kUtf16, name) : iconv_open(name, kUtf16);
      it = Open.emplace(key, cd).first;
    }
    if (it->second != Invalid()) iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset
    return it->second;
  }
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

 private:
  std::unordered_map<long long, iconv_t> Open;
};

ConverterCache& Converters() {
  thread_local ConverterCache cache;
  return cache;
}

// UTF-16 text that lives in a fixed buffer while it is short and on the heap beyond that.
class WideBuffer {
 public:
  char16_t* Data() { return Heap.empty() ? Fixed : Heap.data(); }
  std::size_t Capacity() const { return Heap.empty() ? kFixed : Heap.size(); }
  void Reserve(std::size_t units) {
    if (units > Capacity()) Heap.resize(units);
  }
  void Grow(std::size_t used) {
    std::vector<char16_t> bigger(Capacity() * 2);
    std::copy_n(Data(), used, bigger.data());
    Heap.swap(bigger);
  }

 private:
  static constexpr std::size_t kFixed = 2048;
  char16_t Fixed[kFixed];
  std::vector<char16_t> Heap;
};

// Decodes into buf; returns the number of units. Invalid or truncated input gives U+FFFD per
// byte so that one bad byte never loses the rest of the text.
std::size_t Decode(iconv_t cd, std::string_view text, WideBuffer& buf) {
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    if (buf.Capacity() - used < 4) buf.Grow(used);
    char* out = reinterpret_cast<char*>(buf.Data() + used);
    std::size_t outLeft = (buf.Capacity() - used) * sizeof(char16_t);
    std::size_t before = outLeft;
    std::size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    used += (before - outLeft) / sizeof(char16_t);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: substitute the byte and resume after it.
    if (buf.Capacity() - used < 4) buf.Grow(used);
    buf.Data()[used++] = kReplacement;
    ++in;
    --inLeft;
  }
  return used;
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Runs iconv, growing out as needed; input null flushes the shift state. Returns false on
// EILSEQ/EINVAL with in/inLeft at the offending unit.
bool EncodeRun(iconv_t cd, char** in, std::size_t* inLeft, std::string& out) {
  for (;;) {
    std::size_t used = out.size();
    std::size_t room = std::max<std::size_t>(64, (inLeft ? *inLeft : 0) * 2 + 16);
    out.resize(used + room);
    char* o = out.data() + used;
    std::size_t oLeft = room;
    std::size_t r = iconv(cd, in, inLeft, &o, &oLeft);
    out.resize(used + (room - oLeft));
    if (r != static_cast<std::size_t>(-1)) return true;
    if (errno != E2BIG) return false;
  }
}

bool Encode(iconv_t cd, std::u16string_view text, std::string& out) {
  static const char16_t kSubstitute[] = u"?";
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  std::size_t inLeft = text.size() * sizeof(char16_t);
  out.clear();
  out.reserve(text.size() + 8);
  while (!EncodeRun(cd, &in, &inLeft, out)) {
    if (errno != EILSEQ && errno != EINVAL) return false;
    // The target lacks this character (or it is a lone surrogate): write "?" through the same
    // converter so a stateful target stays in a consistent shift state, and skip the character.
    const char16_t* at = reinterpret_cast<const char16_t*>(in);
    std::size_t skip = sizeof(char16_t);
    if (inLeft >= 2 * sizeof(char16_t) && IsHighSurrogate(at[0]) && IsLowSurrogate(at[1]))
      skip *= 2;
    char* sub = reinterpret_cast<char*>(const_cast<char16_t*>(kSubstitute));
    std::size_t subLeft = sizeof(char16_t);
    if (!EncodeRun(cd, &sub, &subLeft, out)) return false;
    skip = std::min(skip, inLeft);
    in += skip;
    inLeft -= skip;
    if (inLeft == 0) break;
  }
  return EncodeRun(cd, nullptr, nullptr, out);  // back to the initial shift state
}

std::size_t Utf8Length(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

}  // namespace

int GetACP() {
  return 1252;
}

const char* IconvNameOfCodePage(int codePage) {
  for (const auto& n : kCodePageNames)
    if (n.CodePage == codePage) return n.Iconv;
  return nullptr;
}

bool IsValidCodePage(int codePage) {
  if (Builtin(codePage)) return true;
  thread_local std::unordered_map<int, bool> known;
  auto it = known.find(codePage);
  if (it != known.end()) return it->second;
  bool ok = Converters().Get(codePage, true) != ConverterCache::Invalid() &&
            Converters().Get(codePage, false) != ConverterCache::Invalid();
  known.emplace(codePage, ok);
  return ok;
}

std::size_t CharLengthAt(int codePage, std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 1;
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  const std::size_t left = text.size() - pos;
  std::size_t n = 1;
  auto next = [&](std::size_t i) {
    return i < left ? static_cast<unsigned char>(text[pos + i]) : 0;
  };
  switch (codePage) {
    case kCodePageUtf8: n = Utf8Length(b); break;
    case 1200:
    case 1201: {
      char16_t u = codePage == 1200 ? char16_t(b | (next(1) << 8)) : char16_t((b << 8) | next(1));
      n = IsHighSurrogate(u) ? 4 : 2;
      break;
    }
    case 12000:
    case 12001: n = 4; break;
    case 932: n = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1; break;
    case 936:
    case 949:
    case 950:
    case 1361: n = (b >= 0x81 && b <= 0xFE) ? 2 : 1; break;
    case 54936:
      if (b >= 0x81 && b <= 0xFE) n = (next(1) >= 0x30 && next(1) <= 0x39) ? 4 : 2;
      break;
    case 20932:
    case 51932: n = b == 0x8F ? 3 : (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 2 : 1; break;
    case 20936:
    case 51936:
    case 51949: n = (b >= 0xA1 && b <= 0xFE) ? 2 : 1; break;
    default: break;
  }
  return std::min(n, left);
}

bool MultiByteToWide(int codePage, std::string_view text, std::u16string& out) {
  out.clear();
  if (Builtin(codePage)) {
    out.resize(text.size());
    out.resize(DecodeBuiltin(codePage, text, out.data()));
    return true;
  }
  iconv_t cd = Converters().Get(codePage, true);
  if (cd == ConverterCache::Invalid()) return false;
  WideBuffer buf;
  std::size_t n = Decode(cd, text, buf);
  out.assign(buf.Data(), n);
  return true;
}

bool WideToMultiByte(int codePage, std::u16string_view text, std::string& out) {
  out.clear();
  if (Builtin(codePage)) {
    EncodeBuiltin(codePage, text, out);
    return true;
  }
  iconv_t cd = Converters().Get(codePage, false);
  if (cd == ConverterCache::Invalid()) return false;
  if (!Encode(cd, text, out)) {
    out.clear();
    return false;
  }
  return true;
}

bool ConvertBetweenCodePages(int fromCodePage, int toCodePage, std::string_view text,
                             std::string& out) {
  out.clear();
  // The built-in pages need no converter; iconv is opened only for the others.
  const bool fromBuiltin = Builtin(fromCodePage);
  const bool toBuiltin = Builtin(toCodePage);
  iconv_t dec = fromBuiltin ? ConverterCache::Invalid() : Converters().Get(fromCodePage, true);
  iconv_t enc = toBuiltin ? ConverterCache::Invalid() : Converters().Get(toCodePage, false);
  if ((!fromBuiltin && dec == ConverterCache::Invalid()) ||
      (!toBuiltin && enc == ConverterCache::Invalid()))
    return false;
  WideBuffer buf;
  std::size_t n;
  if (fromBuiltin) {
    buf.Reserve(text.size());
    n = DecodeBuiltin(fromCodePage, text, buf.Data());
  } else {
    n = Decode(dec, text, buf);
  }
  if (n == 0) return false;
  const std::u16string_view wide(buf.Data(), n);
  if (toBuiltin) {
    EncodeBuiltin(toCodePage, wide, out);
    return true;
  }
  if (!Encode(enc, wide, out)) {
    out.clear();
    return false;
  }
  return true;
}

void UseBuiltinCodePages(bool use) {
  BuiltinsOn = use;
}

}  // namespace qor
