#include "platform/x11/text_property.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qc::platform::x11 {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsi = 0x9B;
constexpr uint8_t kStx = 0x02;

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Characters a title may hold: printable ones, tab and newline.
bool IsKeptControl(uint32_t cp) { return cp == '\t' || cp == '\n'; }
bool IsControl(uint32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

// Converts bytes in charset to UTF-8 with iconv; bytes it refuses are skipped one at a time, an
// incomplete character at the end is dropped. An unknown charset gives nothing.
void ConvertRun(std::string& out, const char* charset, const std::string& run) {
  if (run.empty()) return;
  iconv_t cd = ::iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  std::unique_ptr<void, int (*)(iconv_t)> owner(cd, ::iconv_close);
  std::vector<char> in(run.begin(), run.end());
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EILSEQ) {
      ++inPtr;
      --inLeft;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
      continue;
    }
    break;  // EINVAL: cut in the middle of a character
  }
}

// Keeps the valid UTF-8 sequences of s without control characters other than tab and newline.
// valid, when given, tells whether all of s was valid UTF-8.
std::string CleanUtf8(std::string_view s, bool* valid = nullptr) {
  if (valid) *valid = true;
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = n != 0 && i + n <= s.size();
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      ok = (c >> 6) == 2;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok) ok = cp >= kLeast[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!ok) {
      if (valid) *valid = false;
      ++i;
      continue;
    }
    if (!IsControl(cp) || IsKeptControl(cp)) out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto b = static_cast<uint8_t>(ch);
    if (!IsControl(b) || IsKeptControl(b)) AppendUtf8(out, b);
  }
  return out;
}

// A character set a COMPOUND_TEXT segment designates.
enum class TSetKind {
  skNone,      // unknown: its characters are dropped
  skAscii,     // ISO 646 IRV
  skJisRoman,  // JIS X 0201 left half: ASCII with yen sign and overline
  skKatakana,  // JIS X 0201 right half
  skSingle96,  // one byte, 96 characters (ISO 8859 right halves), through iconv
  skDouble94,  // two bytes, 94 × 94, through iconv in EUC form
};

struct TCharset {
  TSetKind Kind = TSetKind::skNone;
  const char* Iconv = nullptr;  // for skSingle96 and skDouble94
  const char* Prefix = "";  // bytes before each character in the EUC form (JIS X 0212, CNS planes)
};

TCharset Set94(uint8_t final) {
  switch (final) {
    case 'B':
      return {TSetKind::skAscii};
    case 'J':
      return {TSetKind::skJisRoman};
    case 'I':
      return {TSetKind::skKatakana};
    default:
      return {};
  }
}

TCharset Set96(uint8_t final) {
  // Final bytes of the registered ISO 8859 right halves.
  switch (final) {
    case 'A':
      return {TSetKind::skSingle96, "ISO-8859-1"};
    case 'B':
      return {TSetKind::skSingle96, "ISO-8859-2"};
    case 'C':
      return {TSetKind::skSingle96, "ISO-8859-3"};
    case 'D':
      return {TSetKind::skSingle96, "ISO-8859-4"};
    case 'F':
      return {TSetKind::skSingle96, "ISO-8859-7"};
    case 'G':
      return {TSetKind::skSingle96, "ISO-8859-6"};
    case 'H':
      return {TSetKind::skSingle96, "ISO-8859-8"};
    case 'L':
      return {TSetKind::skSingle96, "ISO-8859-5"};
    case 'M':
      return {TSetKind::skSingle96, "ISO-8859-9"};
    case 'T':
      return {TSetKind::skSingle96, "TIS-620"};
    case 'V':
      return {TSetKind::skSingle96, "ISO-8859-10"};
    case 'Y':
      return {TSetKind::skSingle96, "ISO-8859-13"};
    case '_':
      return {TSetKind::skSingle96, "ISO-8859-14"};
    case 'b':
      return {TSetKind::skSingle96, "ISO-8859-15"};
    case 'f':
      return {TSetKind::skSingle96, "ISO-8859-16"};
    default:
      return {};
  }
}

TCharset Set94x94(uint8_t final) {
  switch (final) {
    case '@':  // JIS C 6226-1978, read as its successor
    case 'B':
      return {TSetKind::skDouble94, "EUC-JP"};
    case 'A':
      return {TSetKind::skDouble94, "EUC-CN"};
    case 'C':
      return {TSetKind::skDouble94, "EUC-KR"};
    case 'D':
      return {TSetKind::skDouble94, "EUC-JP", "\x8F"};
    case 'G':
      return {TSetKind::skDouble94, "EUC-TW"};
    case 'H':
      return {TSetKind::skDouble94, "EUC-TW", "\x8E\xA2"};
    default:
      return {};
  }
}

// The iconv name of an extended segment's encoding name ("big5-0", "iso8859-7").
std::string ExtendedSegmentCharset(std::string name, int octets) {
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (name == "ISO10646-1") return octets == 2 ? "UCS-2BE" : "UTF-8";
  if (name.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + name.substr(8);
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "-0") == 0) name.resize(name.size() - 2);
  return name;
}

class TCompoundTextDecoder {
 public:
  std::string Decode(std::string_view in) {
    Bytes = in;
    Pos = 0;
    while (Pos < Bytes.size()) {
      const uint8_t b = At(Pos);
      if (b == kEsc) {
        Escape();
      } else if (Utf8Mode) {
        Run += static_cast<char>(b);
        ++Pos;
      } else if (b == kCsi) {
        SkipControlSequence();
      } else if (b == 0x20) {
        Flush();
        Out += ' ';
        ++Pos;
      } else if (b >= 0x21 && b <= 0x7E) {
        Character(G0, 0x00);
      } else if (b >= 0xA0) {
        Character(G1, 0x80);
      } else {
        if (IsKeptControl(b)) {
          Flush();
          Out += static_cast<char>(b);
        }
        ++Pos;  // other controls, DEL
      }
    }
    Flush();
    return CleanUtf8(Out);
  }

 private:
  std::string_view Bytes;
  size_t Pos = 0;
  // Initial state: ASCII on the left, the Latin-1 right half on the right.
  TCharset G0{TSetKind::skAscii};
  TCharset G1{TSetKind::skSingle96, "ISO-8859-1"};
  bool Utf8Mode = false;
  std::string Out;
  std::string Run;         // bytes waiting for iconv
  std::string RunCharset;  // their charset
  uint8_t At(size_t i) const { return static_cast<uint8_t>(Bytes[i]); }

  void Flush() {
    ConvertRun(Out, RunCharset.c_str(), Run);
    Run.clear();
  }

  void ToRun(const char* charset) {
    if (RunCharset != charset) {
      Flush();
      RunCharset = charset;
    }
  }

  // One character of set in GL (high 0x00) or GR (high 0x80).
  void Character(const TCharset& set, uint8_t high) {
    const uint8_t b = static_cast<uint8_t>(At(Pos) & 0x7F);
    switch (set.Kind) {
      case TSetKind::skNone:
        ++Pos;
        return;
      case TSetKind::skAscii:
      case TSetKind::skJisRoman:
      case TSetKind::skKatakana: {
        ++Pos;
        Flush();
        if (b == 0x20 || b == 0x7F) return;  // positions 0xA0 and 0xFF are not in a 94-set
        if (set.Kind == TSetKind::skKatakana) {
          if (b <= 0x5F) AppendUtf8(Out, 0xFF61 + (b - 0x21));
        } else if (set.Kind == TSetKind::skJisRoman && b == 0x5C) {
          AppendUtf8(Out, 0x00A5);
        } else if (set.Kind == TSetKind::skJisRoman && b == 0x7E) {
          AppendUtf8(Out, 0x203E);
        } else {
          Out += static_cast<char>(b);
        }
        return;
      }
      case TSetKind::skSingle96:
        ++Pos;
        ToRun(set.Iconv);
        Run += static_cast<char>(b | 0x80);  // iconv knows the set in its right-half form
        return;
      case TSetKind::skDouble94: {
        if (Pos + 1 >= Bytes.size()) {  // a lone first byte at the end
          ++Pos;
          return;
        }
        const uint8_t second = At(Pos + 1);
        Pos += 2;
        if ((second & 0x80) != high) return;  // the pair must lie on one side
        const uint8_t b2 = static_cast<uint8_t>(second & 0x7F);
        if (b < 0x21 || b > 0x7E || b2 < 0x21 || b2 > 0x7E) return;
        ToRun(set.Iconv);
        Run += set.Prefix;
        Run += static_cast<char>(b | 0x80);
        Run += static_cast<char>(b2 | 0x80);
        return;
      }
    }
  }

  // ESC, intermediate bytes 0x20-0x2F, a final byte 0x30-0x7E.
  void Escape() {
    const size_t start = Pos++;
    while (Pos < Bytes.size() && At(Pos) >= 0x20 && At(Pos) <= 0x2F) ++Pos;
    if (Pos >= Bytes.size()) return;  // cut: nothing follows
    const uint8_t final = At(Pos++);
    const std::string_view mid = Bytes.substr(start + 1, Pos - start - 2);
    if (mid == "%" && final == 'G') {  // UTF-8 until ESC % @
      Flush();
      Utf8Mode = true;
      ToRun("UTF-8");
      return;
    }
    if (mid == "%" && final == '@') {
      Flush();
      Utf8Mode = false;
      return;
    }
    if (Utf8Mode) return;  // nothing else changes sets inside UTF-8
    if (mid == "%/" && final >= '0' && final <= '4') {
      ExtendedSegment(final - '0');
      return;
    }
    if (mid == "(")
      G0 = Set94(final);
    else if (mid == ")")
      G1 = Set94(final);
    else if (mid == "-")
      G1 = Set96(final);
    else if (mid == "$(" || (mid == "$" && (final == '@' || final == 'A' || final == 'B')))
      G0 = Set94x94(final);
    else if (mid == "$)")
      G1 = Set94x94(final);
    // Anything else (e.g. ISO 6429 sequences) carries no text.
  }

  // ESC % / d M L name STX bytes: M and L give the length of what follows them.
  void ExtendedSegment(int octets) {
    if (Pos + 2 > Bytes.size()) {
      Pos = Bytes.size();
      return;
    }
    const size_t length = (static_cast<size_t>(At(Pos) & 0x7F) << 7) | (At(Pos + 1) & 0x7F);
    Pos += 2;
    const std::string_view segment = Bytes.substr(Pos, length);
    Pos += segment.size();
    const size_t stx = segment.find(static_cast<char>(kStx));
    if (stx == std::string_view::npos) return;
    Flush();
    const std::string charset = ExtendedSegmentCharset(std::string(segment.substr(0, stx)), octets);
    ConvertRun(Out, charset.c_str(), std::string(segment.substr(stx + 1)));
  }

  // CSI, parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E
  // (direction changes, which a title shown left to right does without).
  void SkipControlSequence() {
    ++Pos;
    while (Pos < Bytes.size() && At(Pos) >= 0x20 && At(Pos) <= 0x3F) ++Pos;
    if (Pos < Bytes.size()) ++Pos;
  }
};

}  // namespace

std::string CompoundTextToUtf8(std::string_view bytes) {
  return TCompoundTextDecoder().Decode(bytes);
}

std::string TextPropertyToUtf8(std::string_view bytes, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::teString:
      return Latin1ToUtf8(bytes);
    case TTextEncoding::teUtf8String:
      return CleanUtf8(bytes);
    case TTextEncoding::teCompoundText:
      return CompoundTextToUtf8(bytes);
    case TTextEncoding::teCString:
      break;
  }
  // The client's own locale encoding: UTF-8 when it reads as such, else Latin-1.
  bool valid = false;
  std::string clean = CleanUtf8(bytes, &valid);
  return valid ? clean : Latin1ToUtf8(bytes);
}

}  // namespace qc::platform::x11
