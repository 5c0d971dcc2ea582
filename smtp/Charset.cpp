/*
 * Maps MIME charset names to Windows code pages and back, sorts code pages into two classes, and
 * converts text between them. Both name lookups rest on one table: two computed rows followed by
 * the fixed rows, so a fixed row's number is its array index plus 2. The system code page is read
 * once and kept, and the table is built from it on first use, so callers need no set-up call. The
 * class checks use range lists of their own and do not consult the table.
 */
#include "smtp/Charset.h"

#include "platform/CodePage.h"
#include "platform/Strings.h"

namespace qor {

namespace {

// Rows 2 to 79; rows 0 and 1 are put in front when the table is built.
const TCharsetRow kRows[] = {
    {kCodePageUtf8, "utf-8"},  // 2
    {1250, "windows-1250"},    // 3
    {1251, "windows-1251"},    // 4
    {1252, "windows-1252"},    // 5
    {1253, "windows-1253"},    // 6
    {1254, "windows-1254"},    // 7
    {1255, "windows-1255"},    // 8
    {1256, "windows-1256"},    // 9
    {1257, "windows-1257"},    // 10
    {1258, "windows-1258"},    // 11
    {28591,
     "iso-8859-1 iso_8859-1:1987 iso-ir-100 iso_8859-1 latin1 l1 ibm819 cp819 csisolatin1"},  // 12
    {28592, "iso-8859-2 iso_8859-2:1987 iso-ir-101 iso_8859-2 latin2 l2 csisolatin2"},        // 13
    {28593, "iso-8859-3 iso_8859-3:1988 iso-ir-109 iso_8859-3 latin3 l3 csisolatin3"},        // 14
    {28594, "iso-8859-4 iso_8859-4:1988 iso-ir-110 iso_8859-4 latin4 l4 csisolatin4"},        // 15
    {28595, "iso-8859-5 iso_8859-5:1988 iso-ir-144 iso_8859-5 cyrillic csisolatincyrillic"},  // 16
    {28596,
     "iso-8859-6 iso_8859-6:1987 iso-ir-127 iso_8859-6 ecma-114 asmo-708 arabic "
     "csisolatinarabic"},  // 17
    {28597,
     "iso-8859-7 iso_8859-7:1987 iso-ir-126 iso_8859-7 elot_928 ecma-118 greek greek8 "
     "csisolatingreek"},                                                                  // 18
    {28598, "iso-8859-8 iso_8859-8:1988 iso-ir-138 iso_8859-8 hebrew csisolatinhebrew"},  // 19
    {38598, "iso-8859-8-i csiso88598i"},                                                  // 20
    {28599, "iso-8859-9 iso_8859-9:1989 iso-ir-148 iso_8859-9 latin5 l5 csisolatin5"},    // 21
    {28603, "iso-8859-13"},                                                               // 22
    {28605, "iso-8859-15 iso_8859-15 latin-9"},                                           // 23
    {50220, "iso-2022-jp"},                                                               // 24
    {50221, "csiso2022jp"},                                                               // 25
    {50222, "iso-2022-jp-2 csiso2022jp2"},                                                // 26
    {50225, "iso-2022-kr csiso2022kr"},                                                   // 27
    {50229, "iso-2022-cn"},                                                               // 28
    {50227, "x-cp50227"},                                                                 // 29
    {51932, "euc-jp cseucpkdfmtjapanese extended_unix_code_packed_format_for_japanese"},  // 30
    {20936, "gb_2312-80 iso-ir-58 chinese csiso58gb231280"},                              // 31
    {936, "gb2312 csgb2312 gbk cp936 ms936 windows-936"},                                 // 32
    {52936, "hz-gb-2312"},                                                                // 33
    {54936, "gb18030"},                                                                   // 34
    {51936, "euc-cn"},                                                                    // 35
    {20866, "koi8-r cskoi8r"},                                                            // 36
    {21866, "koi8-u"},                                                                    // 37
    {1200, "utf-16 utf-16le"},                                                            // 38
    {1201, "utf-16be unicodefffe"},                                                       // 39
    {kCodePageUtf7, "utf-7 unicode-1-1-utf-7 csunicode11utf7"},                           // 40
    {932, "shift_jis ms_kanji csshiftjis"},                                               // 41
    {950, "big5 csbig5 big-5 cp950"},                                                     // 42
    {949, "ks_c_5601-1987 iso-ir-149 ks_c_5601-1989 ksc_5601 korean csksc56011987"},      // 43
    {51949, "euc-kr"},                                                                    // 44
    {874, "windows-874"},                                                                 // 45
    {37, "ibm037 cp037 ebcdic-cp-us ebcdic-cp-ca ebcdic-cp-wt ebcdic-cp-n csibm037"},     // 46
    {437, "ibm437 cp437 437 cspc8codepage437"},                                           // 47
    {500, "ibm500 cp500 ebcdic-cp-be ebcdic-cp-ch csibm500"},                             // 48
    {850, "ibm850 cp850 cspc850multilingual"},                                            // 49
    {852, "ibm852 852 cp852 cspcp852"},                                                   // 50
    {855, "ibm855 cp855 855 csibm855"},                                                   // 51
    {857, "ibm857 cp857 857 csibm857"},                                                   // 52
    {858, "ibm00858 ccsid00858 cp00858 pc-multilingual-850+euro"},                        // 53
    {860, "ibm860 cp860 860 csibm860"},                                                   // 54
    {861, "ibm861 cp861 861 cp-is csibm861"},                                             // 55
    {862, "ibm862 cp862 862 cspc862latinhebrew"},                                         // 56
    {863, "ibm863 cp863 863 csibm863"},                                                   // 57
    {864, "ibm864 cp864 csibm864"},                                                       // 58
    {865, "ibm865 cp865 865 csibm865"},                                                   // 59
    {866, "ibm866 cp866 866 csibm866"},                                                   // 60
    {869, "ibm869 cp869 869 cp-gr csibm869"},                                             // 61
    {870, "ibm870 cp870 ebcdic-cp-roece ebcdic-cp-yu csibm870"},                          // 62
    {1026, "ibm1026 cp1026 csibm1026"},                                                   // 63
    {1047, "ibm1047 ibm-1047"},                                                           // 64
    {1140, "ibm01140 ccsid01140 cp01140 ebcdic-us-37+euro"},                              // 65
    {1141, "ibm01141 ccsid01141 cp01141 ebcdic-de-273+euro"},                             // 66
    {1142, "ibm01142 ccsid01142 cp01142 ebcdic-dk-277+euro ebcdic-no-277+euro"},          // 67
    {1143, "ibm01143 ccsid01143 cp01143 ebcdic-fi-278+euro ebcdic-se-278+euro"},          // 68
    {1144, "ibm01144 ccsid01144 cp01144 ebcdic-it-280+euro"},                             // 69
    {1145, "ibm01145 ccsid01145 cp01145 ebcdic-es-284+euro"},                             // 70
    {1146, "ibm01146 ccsid01146 cp01146 ebcdic-gb-285+euro"},                             // 71
    {1147, "ibm01147 ccsid01147 cp01147 ebcdic-fr-297+euro"},                             // 72
    {1148, "ibm01148 ccsid01148 cp01148 ebcdic-international-500+euro"},                  // 73
    {1149, "ibm01149 ccsid01149 cp01149 ebcdic-is-871+euro"},                             // 74
    {10000, "macintosh mac csmacintosh"},                                                 // 75
    {12000, "utf-32 utf-32le"},                                                           // 76
    {12001, "utf-32be"},                                                                  // 77
    {20127,
     "us-ascii ascii us ansi_x3.4-1968 iso-ir-6 ansi_x3.4-1986 iso_646.irv:1991 iso646-us ibm367 "
     "cp367 csascii"},                                                                     // 78
    {20261, "t.61-8bit t.61-7bit iso-ir-103 iso-ir-102 csiso103t618bit csiso102t617bit"},  // 79
};

// Both ends are inclusive, and a lone code page is written with First equal to Last. 857 to 858
// followed by 860 to 866 therefore leaves 859 out.
struct CodePageRange {
  int First, Last;
};

// Single-byte code pages; 1146 and 1148 are deliberately absent.
constexpr CodePageRange kSingleByte[] = {
    {37, 37},       {437, 437},     {500, 500},     {708, 708},     {720, 720},     {737, 737},
    {775, 775},     {850, 850},     {852, 852},     {855, 855},     {857, 858},     {860, 866},
    {869, 869},     {874, 875},     {1026, 1026},   {1140, 1145},   {1147, 1147},   {1149, 1149},
    {1250, 1258},   {10000, 10000}, {10004, 10007}, {10010, 10010}, {10017, 10017}, {10021, 10021},
    {10029, 10029}, {10079, 10079}, {10081, 10082}, {20105, 20108}, {20127, 20127}, {20269, 20269},
    {20273, 20273}, {20277, 20278}, {20280, 20280}, {20284, 20285}, {20290, 20290}, {20297, 20297},
    {20420, 20420}, {20423, 20424}, {20833, 20833}, {20838, 20838}, {20866, 20866}, {20871, 20871},
    {20880, 20880}, {20905, 20905}, {20924, 20924}, {21025, 21025}, {21027, 21027}, {21866, 21866},
    {28591, 28599}, {28605, 28605}, {38598, 38598},
};

// Code pages converted only through UTF-16, UTF-7 included.
constexpr CodePageRange kStateful[] = {
    {50220, 50222}, {50225, 50225}, {50227, 50227},
    {50229, 50229}, {51932, 51932}, {52936, 52936},
    {54936, 54936}, {57002, 57011}, {kCodePageUtf7, kCodePageUtf7},
};

// N is deduced from the array, so a list can grow without a separate count to keep in step. The
// scan is linear and does not rely on the ranges being sorted.
template <std::size_t N>
bool InRanges(const CodePageRange (&ranges)[N], int cp) {
  for (const auto& r : ranges)
    if (cp >= r.First && cp <= r.Last) return true;
  return false;
}

// Runs once, from CharsetTable. It must not call anything that uses CharsetTable itself, since
// that would re-enter the initialisation of the static table; CharsetRowOfCodePage is usable here
// because it searches the fixed array instead.
std::vector<TCharsetRow> BuildTable() {
  std::vector<TCharsetRow> t;
  t.reserve(2 + std::size(kRows));
  // The order of these two pushes fixes rows 0 and 1, which CharsetRowOfCodePage returns as plain
  // numbers. Names stay empty until the whole table is there to copy from.
  t.push_back({SystemCodePage(), ""});
  t.push_back({kCodePageNotSupported, ""});
  t.insert(t.end(), std::begin(kRows), std::end(kRows));
  // With system code page 1252 the mapping gives row 5, so row 0 also gets "windows-1252". A
  // system code page outside the fixed rows maps to row 1, and row 0 then keeps no names.
  t[0].Names = t[CharsetRowOfCodePage(SystemCodePage())].Names;
  return t;
}

// Without a space, find gives npos and substr returns the whole text, so single-name and empty
// rows need no special case. The result is a view into the caller's string and must not outlive
// it.
std::string_view FirstName(std::string_view names) {
  return names.substr(0, names.find(' '));
}

}  // namespace

int SystemCodePage() {
  // Read once, so row 0 of the table and the single-byte answer below cannot disagree later in the
  // run.
  static const int kCp = GetACP();
  return kCp;
}

bool SystemCodePageIsSingleByte() {
  static const bool kSingle = IsSingleByteCodePage(SystemCodePage());
  return kSingle;
}

const std::vector<TCharsetRow>& CharsetTable() {
  // The local static is built on the first call, also when several threads arrive together. The
  // table is const and stays in place afterwards, so callers may keep references to its rows.
  static const std::vector<TCharsetRow> kTable = BuildTable();
  return kTable;
}

// The result is a valid index into CharsetTable for every input, so callers can use it without a
// range check.
int CharsetRowOfCodePage(int codePage) {
  if (codePage == 0) return 0;
  // 708 has no fixed row of its own, so the search below would end in row 1.
  if (codePage == 708) return 17;
  // Row 0 is derived from this mapping, so only the fixed rows are searched.
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].CodePage == codePage) return static_cast<int>(i) + 2;
  return 1;
}

bool CodePageFromCharsetName(std::string_view name, int& codePage) {
  // Set before the first return, so the caller never reads a stale value after a failed lookup.
  codePage = kCodePageNotSupported;
  if (name.empty()) return false;
  // The table's names are already lowercase, so lowering the wanted name alone makes the
  // comparison ignore case.
  const std::string wanted = LowerCase(name);
  for (const TCharsetRow& row : CharsetTable()) {
    // This view shrinks from the front as names are tried; the row's own string is not changed or
    // copied.
    std::string_view names = row.Names;
    while (!names.empty()) {
      std::size_t sp = names.find(' ');
      std::string_view one = names.substr(0, sp);
      // Comparing whole names keeps "iso-8859-1" from matching the row of "iso-8859-13". A wanted
      // name that contains a space matches nothing, since the pieces never hold one.
      if (!one.empty() && one == wanted) {
        codePage = row.CodePage;
        // The first match ends the search even if the code page is unavailable. A false result
        // with codePage other than kCodePageNotSupported thus means a known name this system
        // cannot convert.
        return IsValidCodePage(codePage);
      }
      // The last name has no space after it. Without this break, npos + 1 would wrap to 0, nothing
      // would be removed and the loop would never end.
      if (sp == std::string_view::npos) break;
      names.remove_prefix(sp + 1);
    }
  }
  return false;
}

// Aliases do not survive a round trip: "gbk" gives 936, and 936 gives "gb2312", the first name of
// its row. Code page 0 gives the system code page's name.
std::string CharsetNameFromCodePage(int codePage) {
  return std::string(FirstName(CharsetTable()[CharsetRowOfCodePage(codePage)].Names));
}

bool IsSingleByteCodePage(int cp) {
  return InRanges(kSingleByte, cp);
}

// Not the opposite of the single-byte check: 932 is in neither list, so both answer false.
bool IsStatefulCodePage(int cp) {
  return InRanges(kStateful, cp);
}

std::string ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage) {
  // The numbers are compared as passed. Code page 0 is not resolved to the system code page here,
  // so 0 and that page's own number still go through the conversion.
  if (text.empty() || fromCodePage == toCodePage) return std::string(text);
  std::string out;
  ConvertBetweenCodePages(fromCodePage, toCodePage, text, out);
  return out;
}

}  // namespace qor
