/*
 * Applies Unicode rules to UTF-8 text. Trimming, splitting and shortening share one walk that
 * passes a callback each code point with its byte range, so their cuts fall between characters and
 * not inside one. The blank test is built on trimming, while lower-casing converts the whole text
 * through an ICU string.
 */
#include "desktop/desktop_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace halyx::desktop {
namespace {

constexpr std::size_t k_shorten_limit = 240;

// Calls `visit(code point, start, end)` for each code point; invalid bytes count as U+FFFD.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  std::int32_t i = 0;
  // Offsets are 32-bit, so the walk expects a text shorter than 2 GiB.
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    // Only the callback sees U+FFFD; the text itself is not changed. As U+FFFD is not white space,
    // malformed bytes count as content when trimming and splitting.
    if (c < 0) c = 0xFFFD;
    if (!visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
  }
}

}  // namespace

std::string trim_text(std::string_view text) {
  std::size_t first = std::string_view::npos, last = 0;
  for_each_code_point(text, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (!u_isUWhiteSpace(c)) {
      if (first == std::string_view::npos) first = start;
      // Moves on with each character that is not white space, so it ends behind the last one: " a
      // b " gives `first` 1 and `last` 4, hence "a b".
      last = end;
    }
    return true;
  });
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, last - first));
}

bool is_blank(std::string_view text) {
  return trim_text(text).empty();
}

std::string lower_text(std::string_view text) {
  icu::UnicodeString value =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's language; Turkish rules, for
  // example, lower "I" to a dotless letter.
  value.toLower(icu::Locale::getRoot());
  std::string out;
  value.toUTF8String(out);
  return out;
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t begin = std::string_view::npos;
  for_each_code_point(text, [&](UChar32 c, std::size_t start, std::size_t) {
    if (u_isUWhiteSpace(c)) {
      if (begin != std::string_view::npos) tokens.emplace_back(text.substr(begin, start - begin));
      begin = std::string_view::npos;
    } else if (begin == std::string_view::npos) {
      begin = start;
    }
    return true;
  });
  // A token is stored when white space follows it, so one that reaches the end of the text is
  // added here.
  if (begin != std::string_view::npos) tokens.emplace_back(text.substr(begin));
  return tokens;
}

std::string shorten_text(std::string_view text) {
  std::size_t count = 0, cut = text.size();
  bool longer = false;
  for_each_code_point(text, [&](UChar32, std::size_t start, std::size_t) {
    // `count` is the number of characters before this one, so the cut happens only when a 241st
    // exists. A text of exactly 240 is returned unchanged.
    if (count == k_shorten_limit) {
      cut = start;
      longer = true;
      return false;
    }
    ++count;
    return true;
  });
  if (!longer) return std::string(text);
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace halyx::desktop
