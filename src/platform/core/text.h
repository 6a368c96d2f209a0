// Text measured as the user sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::platform {

// The number of user-perceived characters (extended grapheme clusters) in UTF-8 text:
// "e" followed by a combining accent is one, as is a flag or an emoji with a skin tone.
// Each invalid UTF-8 sequence reads as one replacement character. Safe from any thread.
std::size_t CharacterCount(std::string_view utf8);

// The text with A-Z lower-cased and every other byte unchanged: for identifiers, schemes
// and keywords, where locale-dependent case mapping would be wrong.
std::string AsciiLowercased(std::string text);

// Outside text (an address, a file name, a reason from a page or a service) as a log
// line carries it: whole up to `limit` bytes, else its first `limit` bytes (fewer
// rather than split a UTF-8 character) then "… (N bytes)" with its whole size, so that
// no input makes a log line long.
inline constexpr std::size_t kLogTextBytes = 200;
std::string BoundedForLog(std::string_view text, std::size_t limit = kLogTextBytes);

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

}  // namespace tv::platform
