#pragma once
// Text properties (window titles) in the encodings X clients write: STRING (Latin-1), UTF8_STRING,
// COMPOUND_TEXT (ISO 2022 with X's escape sequences) and C_STRING. No xcb here, so the decoder can
// be tested on its own.

#include <string>
#include <string_view>

namespace qc::platform::x11 {

enum class TTextEncoding { teString, teUtf8String, teCompoundText, teCString };

// Thread-safe. The text as UTF-8. What cannot be decoded (broken sequences, unknown character
// sets, control characters other than tab and newline) is dropped; never throws.
std::string TextPropertyToUtf8(std::string_view bytes, TTextEncoding encoding);

// Thread-safe. COMPOUND_TEXT as UTF-8, as above.
std::string CompoundTextToUtf8(std::string_view bytes);

}  // namespace qc::platform::x11
