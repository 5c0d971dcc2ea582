#pragma once
// The line wrapper on which body wrapping, header folding and address-list splitting rest, and
// the two folding helpers built on it.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/StringList.h"

namespace qor {

// Break strings and the parameter sets of the wrapper's callers.
inline constexpr std::string_view kWrapCrLf = "\r\n";
inline constexpr std::string_view kWrapCrLfTab = "\r\n\t";
inline constexpr std::string_view kBodyBreakChars = "\t ,-.";  // body lines, with kWrapCrLf
// Body lines without wrapping: RFC 5322 2.1.1 allows 998 characters before the CR LF, and
// strict servers refuse a whole message over one longer line.
inline constexpr int kBodyUnwrappedMaxCol = 998;
inline constexpr std::string_view kAddressBreakChars = ",;";  // address lists, M = 1
inline constexpr std::string_view kAddressQuoteChars = "\"'";
inline constexpr std::string_view kHeaderFoldBreakChars = "\t ,;>]";  // with kWrapCrLfTab, M = 76
inline constexpr int kHeaderFoldMaxCol = 76;
// Attachment names: space, digits and letters, width 63.
inline constexpr std::string_view kNameFoldBreakChars =
    " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr int kNameFoldWidth = 63;

// Position the wrapper sets when it handed out the rest of the text.
inline constexpr std::size_t kWrapEnd = std::numeric_limits<std::size_t>::max();

// How the wrapper cuts a text into pieces.
//  - BreakString: ends a piece wherever it appears outside quotes and is dropped from the piece.
//  - BreakChars: a piece may end after any of these (outside quotes); they stay in the piece.
//  - QuoteChars: a quote opened by one of these is closed by the same character; nothing inside
//    breaks the piece.
//  - MaxCol: once more than MaxCol bytes are scanned the piece is cut at the last break character
//    seen. Without Force a piece with no break character yet grows until one appears; with Force
//    such a piece is cut hard after its MaxCol-th byte.
//  - MultiByte/CodePage: a multibyte character (not for UTF-7) is never split.
struct TWrapOptions {
  std::string_view BreakString = kWrapCrLf;
  std::string_view BreakChars = {};
  std::string_view QuoteChars = {};
  int MaxCol = 0;
  bool Force = false;
  bool MultiByte = false;
  int CodePage = 0;
};

// Cuts the next piece out of text starting at the 0-based byte index pos and advances pos.
// pos becomes the index after the cut (a CR LF right after the break character is swallowed),
// or kWrapEnd when the piece is the rest of the text. pos >= text.size() on entry gives "" and
// kWrapEnd.
std::string NextWrappedPiece(std::string_view text, const TWrapOptions& options, std::size_t& pos);

// Adds a complete header line (name, colon, space and value) to lines, folded at 76 columns:
// every piece is trimmed of characters <= space; pieces after the first are added as TAB + piece.
void FoldHdrLine(TStringList& lines, std::string_view line, int codePage, bool multiByte);

// Cuts value with the wrapper (breakString CR LF TAB, the given break characters and width, no
// quotes or multibyte handling), trims each piece and joins them with CR LF TAB.
std::string FoldQuotedValue(std::string_view value, std::string_view breakChars, int width);

}  // namespace qor
