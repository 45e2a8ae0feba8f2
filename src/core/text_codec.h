#pragma once
// Text encodings of files we read: UTF-8, or Shift-JIS (CP932) as Japanese Windows writes it.

#include <string>
#include <string_view>

namespace qc {

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Decodes CP932 bytes to UTF-8. Bytes that do not decode become U+FFFD.
std::string Cp932ToUtf8(std::string_view bytes);

// The text of a file's bytes as UTF-8: a leading UTF-8 byte-order mark is dropped, valid UTF-8
// is kept as it is, anything else is taken as CP932.
std::string DecodeFileText(std::string_view bytes);

// As DecodeFileText, for bytes that must be text: false, with why set, for a UTF-16 or UTF-32
// file, NUL or other control bytes (a binary file), or bytes that are neither UTF-8 nor CP932.
bool TryDecodeFileText(std::string_view bytes, std::string& text, std::string& why);

// Number of characters (code points) of well-formed UTF-8 text.
size_t Utf8Length(std::string_view text);

// Thread-safe. The longest prefix of text of at most maxBytes bytes that does not end inside a
// UTF-8 sequence.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// ASCII-only case-insensitive equality (the names compared are ASCII keys and numbers; other
// characters compare exactly).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace qc
