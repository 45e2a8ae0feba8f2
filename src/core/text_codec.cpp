/*
 * Decodes file bytes to UTF-8. IsValidUtf8 decides whether the bytes can be kept as they are;
 * otherwise Cp932Decode converts them through iconv, and each byte that does not convert becomes
 * U+FFFD. DecodeFileText always yields text. TryDecodeFileText first refuses UTF-16/32 byte-order
 * marks and control bytes, and it fails when any CP932 byte needed replacing. The remaining
 * helpers count and cut UTF-8 by its lead and continuation bytes, and compare ASCII letters
 * without case.
 */
#include "core/text_codec.h"

#include <iconv.h>
#include <cerrno>

namespace qc {

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The lead byte fixes the sequence length and its payload bits. A stray continuation byte
    // (10xxxxxx) or a byte of 0xF8 and above falls to the final else and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // kMin is indexed by len, so overlong forms fail: C0 80 decodes to 0, which is below kMin[2] =
    // 0x80.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

namespace {

// Decodes CP932; invalid is set when a byte sequence did not decode (it became U+FFFD).
std::string Cp932Decode(std::string_view bytes, bool& invalid) {
  invalid = false;
  std::string out;
  iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without the converter keep what is ASCII and mark the rest.
    for (char ch : bytes) {
      const bool ascii = static_cast<unsigned char>(ch) < 0x80;
      out += ascii ? std::string(1, ch) : "\xEF\xBF\xBD";
      invalid = invalid || !ascii;
    }
    return out;
  }
  // iconv takes a non-const input pointer, so the bytes are copied first.
  std::string in(bytes);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char buf[4096];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Output converted before an error or a full buffer is kept in every case.
    out.append(buf, static_cast<size_t>(outPtr - buf));
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG only means buf is full; the loop drains it and converts on from where it stopped.
      if (errno == E2BIG) continue;
      // An invalid or incomplete sequence: replace one byte and go on.
      out += "\xEF\xBF\xBD";
      invalid = true;
      ++inPtr;
      --inLeft;
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
  bool invalid = false;
  return Cp932Decode(bytes, invalid);
}

std::string DecodeFileText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Cp932ToUtf8(bytes);
}

bool TryDecodeFileText(std::string_view bytes, std::string& text, std::string& why) {
  // substr stops at the end of bytes, so an input shorter than the mark never matches.
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  // FF FE also begins the little-endian UTF-32 mark, so that one test covers both.
  if (starts(std::string_view("\xFF\xFE", 2)) || starts(std::string_view("\xFE\xFF", 2)) ||
      starts(std::string_view("\x00\x00\xFE\xFF", 4))) {
    why = "UTF-16 or UTF-32 text";
    return false;
  }
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Tabs, line and page breaks are text; other control bytes (NUL above all) are not.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
      why = c == 0 ? "NUL bytes (a binary or UTF-16 file)" : "control bytes (a binary file)";
      return false;
    }
  }
  if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) {
    text.assign(bytes);
    return true;
  }
  bool invalid = false;
  // Unlike DecodeFileText, a CP932 result in which any byte was replaced is refused rather than
  // returned.
  text = Cp932Decode(bytes, invalid);
  if (invalid) {
    why = "bytes that are neither UTF-8 nor Shift-JIS";
    return false;
  }
  return true;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
  return count;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the character that the cut
  // would split, unless that character ends exactly at the cut.
  size_t start = cut;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // text[cut] is in range because text is longer than maxBytes. Example: "aé" (61 C3 A9) with
  // maxBytes 2: start steps back to 1, lead C3 gives len 2, and 1 + 2 > 2, so the cut moves to 1
  // and "a" is returned.
  if (start < cut) {
    unsigned char lead = static_cast<unsigned char>(text[start]);
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (start + len > cut) cut = start;
  }
  return std::string(text.substr(0, cut));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qc
