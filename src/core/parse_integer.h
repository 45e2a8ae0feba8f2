#pragma once
// One integer parser for every text the program reads numbers from (profile files, --set
// values, command-line numbers, the memory server's arguments). Each caller names its rules in a
// TIntegerSyntax, so the rules differ where the callers differ and nowhere else.

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace qc {

// The hex forms a text may use besides decimal digits.
enum class THexPrefix : uint8_t {
  hpNone,        // decimal only
  hpDollar,      // "$1F", after the sign ("-$1F")
  hpDollarOr0x,  // as hpDollar, and "0x1F" / "0X1F" where no sign comes first (profile files)
  hpC,           // "0x1F" after the sign, and a leading 0 for octal ("017"), as strtoul with base 0
};

// Meant to be written with designated initializers, naming only what differs from a plain
// decimal 32-bit integer with nothing around it.
struct TIntegerSyntax {
  int64_t Min = std::numeric_limits<int32_t>::min();
  int64_t Max = std::numeric_limits<int32_t>::max();
  THexPrefix Hex = THexPrefix::hpNone;
  // 32 or 64: a hex number fills a two's complement value of that width, so "$FFFFFFFF" is -1
  // in 32 bits (hex up to all ones is accepted). 0: hex is a magnitude like decimal.
  int HexWrapBits = 0;
  bool LeadingSpace = false;  // white space before the sign is passed over
  bool TrailingText = false;  // the number ends at the first character that is no digit
};

// The value, or empty when text holds no number of that syntax: no digit, a character the
// syntax does not allow, or a value outside Min..Max (or, for wrapped hex, wider than its bits).
inline std::optional<int64_t> ParseInteger(std::string_view text, const TIntegerSyntax& syntax) {
  size_t pos = 0;
  if (syntax.LeadingSpace) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  const bool sign = pos < text.size() && (text[pos] == '+' || text[pos] == '-');
  const bool negative = sign && text[pos] == '-';
  if (sign) ++pos;
  const auto zeroX = [&] {
    return pos + 1 < text.size() && text[pos] == '0' &&
           (text[pos + 1] == 'x' || text[pos + 1] == 'X');
  };
  unsigned base = 10;
  switch (syntax.Hex) {
    case THexPrefix::hpNone:
      break;
    case THexPrefix::hpDollarOr0x:
      if (!sign && zeroX()) {
        base = 16;
        pos += 2;
        break;
      }
      [[fallthrough]];
    case THexPrefix::hpDollar:
      if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
      }
      break;
    case THexPrefix::hpC:
      if (zeroX()) {
        base = 16;
        pos += 2;
      } else if (pos + 1 < text.size() && text[pos] == '0') {
        base = 8;  // the 0 itself is a digit of the number, so "0" alone stays decimal
      }
      break;
  }

  uint64_t magnitude = 0;
  const size_t first = pos;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    if (digit >= base) break;
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  if (pos == first) return std::nullopt;
  if (pos != text.size() && !syntax.TrailingText) return std::nullopt;

  int64_t value;
  if (base == 16 && syntax.HexWrapBits > 0) {
    const int bits = syntax.HexWrapBits;
    if (bits < 64 && (magnitude >> bits) != 0) return std::nullopt;
    const uint64_t twos = negative ? 0 - magnitude : magnitude;
    value = bits == 64 ? static_cast<int64_t>(twos)
                       : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(twos)));
  } else if (negative) {
    if (magnitude > uint64_t{1} << 63) return std::nullopt;
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < syntax.Min || value > syntax.Max) return std::nullopt;
  return value;
}

}  // namespace qc
