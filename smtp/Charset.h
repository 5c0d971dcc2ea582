#pragma once
// The charset table: MIME charset names and the Windows code pages they stand for, the two fixed
// classes of code pages, and conversion of a text between code pages.
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// Code page of the "not supported" row: no names, never available.
constexpr int kCodePageNotSupported = 65536;

struct TCharsetRow {
  int CodePage;
  // Lowercase MIME names separated by single spaces; the first is the canonical name.
  std::string Names;
};

// The 80 rows, built on first use. Row 0 is the system ANSI code page with the names of the row
// that holds that code page; row 1 is "not supported".
const std::vector<TCharsetRow>& CharsetTable();

// Row of the table for a code page: its own row, row 17 (iso-8859-6) for 708, row 0 for code
// page 0, and row 1 for any code page not in the table.
int CharsetRowOfCodePage(int codePage);

// Looks the name up (ASCII case-insensitive, whole names, rows in order from row 0). Returns
// true only when a row holds the name and its code page is available on this system. codePage
// receives the row's code page when a row was found, kCodePageNotSupported otherwise.
bool CodePageFromCharsetName(std::string_view name, int& codePage);

// Canonical MIME name of the code page's row; empty for a code page outside the table.
std::string CharsetNameFromCodePage(int codePage);

// Fixed list of single-byte code pages; every other code page counts as multibyte.
bool IsSingleByteCodePage(int codePage);

// Code pages that are only converted through UTF-16: the ISO-2022 family, EUC-JP (51932),
// HZ, GB18030, ISCII and UTF-7 (65000).
bool IsStatefulCodePage(int codePage);

// The system ANSI code page and whether it is single-byte, fixed for the run.
int SystemCodePage();
bool SystemCodePageIsSingleByte();

// Converts text from one code page to another through UTF-16. The empty text, or equal code
// pages, give the text unchanged (also bytes the code page does not define). Characters the
// target lacks become "?". A code page that is not available, or a text that decodes to nothing,
// gives the empty text; this never throws.
std::string ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage);

}  // namespace qor
