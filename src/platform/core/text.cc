#include "platform/core/text.h"

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tv::platform {

std::size_t CharacterCount(std::string_view utf8) {
  if (utf8.empty())
    return 0;
  // Grapheme rules do not depend on the locale; the root locale keeps the answer the
  // same whatever the process locale is. One iterator per thread: creating one is slow.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  if (!iterator)
    return static_cast<std::size_t>(text.countChar32());
  iterator->setText(text);
  std::size_t count = 0;
  for (std::int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next())
    ++count;
  // The iterator keeps a reference to its text; leave it on one that outlives this call.
  static const icu::UnicodeString kNoText;
  iterator->setText(kNoText);
  return count;
}

std::string AsciiLowercased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string BoundedForLog(std::string_view text, std::size_t limit) {
  if (text.size() <= limit)
    return std::string(text);
  auto continuation = [&](std::size_t at) { return (text[at] & 0xC0) == 0x80; };
  // Back to the first byte of the character the cut falls in (a character has at most
  // three continuation bytes); stray continuation bytes are no character to keep whole.
  std::size_t cut = limit;
  while (cut > 0 && cut + 3 > limit && continuation(cut))
    --cut;
  if (continuation(cut))
    cut = limit;
  return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(text.size()) + " bytes)";
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace tv::platform
