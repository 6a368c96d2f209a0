// Text measured as the user sees it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tv::platform {

// The number of user-perceived characters (extended grapheme clusters) in UTF-8 text:
// "e" followed by a combining accent is one, as is a flag or an emoji with a skin tone.
// Each invalid UTF-8 sequence reads as one replacement character. Safe from any thread.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace tv::platform
