// Window title encodings: STRING, UTF8_STRING, COMPOUND_TEXT (the ISO 2022 forms X clients write)
// and C_STRING. The expected characters are looked up in the character set tables by hand.
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/text_property.h"

namespace qc::test {
namespace {

using platform::x11::TTextEncoding;

struct TextCase {
  const char* Name;
  TTextEncoding Encoding;
  std::string Bytes;
  std::string Utf8;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Name; }

class TextProperty : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextProperty, DecodesToUtf8) {
  EXPECT_EQ(platform::x11::TextPropertyToUtf8(GetParam().Bytes, GetParam().Encoding),
            GetParam().Utf8);
}

using std::string_literals::operator""s;
constexpr auto kCt = TTextEncoding::teCompoundText;

INSTANTIATE_TEST_SUITE_P(
    Encodings, TextProperty,
    ::testing::Values(
        // xterm's "あああ": JIS X 0208 0x2422 three times, designated to the left half.
        TextCase{"JisX0208Left", kCt, "\x1b$(B$\"$\"$\"\x1b(B", "あああ"},
        // The same set on the right half, EUC-like: 0xA4A2 あ, 0xA4A4 い.
        TextCase{"JisX0208Right", kCt, "\x1b$)B\xa4\xa2\xa4\xa4", "あい"},
        TextCase{"Latin1RightHalfFromTheStart", kCt, "caf\xe9", "café"},
        TextCase{"Iso8859_2", kCt, "\x1b-B\xb1", "ą"},
        TextCase{"Iso8859_7", kCt, "\x1b-F\xe1\xe2", "αβ"},
        TextCase{"Iso8859_5", kCt, "\x1b-L\xd0", "а"},
        TextCase{"JisX0201Katakana", kCt, "\x1b)I\xb1\xb2", "ｱｲ"},
        TextCase{"JisX0201Roman", kCt, "\x1b(J\\~", "¥‾"},
        TextCase{"Gb2312", kCt, "\x1b$(AVP", "中"}, TextCase{"Ksc5601", kCt, "\x1b$(C0!", "가"},
        TextCase{"Utf8Segment", kCt, "a\x1b%G\xe7\xaa\x93\x1b%@b", "a窓b"},
        // ESC % / 2, length 9 ("big5-0", STX, two bytes), Big5 0xA4A4.
        TextCase{"ExtendedSegmentBig5", kCt,
                 "\x1b%/2\x80\x89"
                 "big5-0\x02\xa4\xa4"
                 "z",
                 "中z"},
        TextCase{"SetsMixedWithSpaces", kCt, "x\x1b$(B$\"\x1b(B y \x1b-A\xe9", "xあ y é"},
        TextCase{"CutInTheMiddleOfACharacter", kCt, "\x1b$(B$\"$", "あ"},
        TextCase{"CutInsideAnEscape", kCt, "ab\x1b$(", "ab"},
        TextCase{"DirectionAndControlsDropped", kCt,
                 "\x9b"
                 "1]a\x01"
                 "b\tc\x9b]",
                 "ab\tc"},
        TextCase{"UnknownSetDropped", kCt, "a\x1b$(Z!!\x1b(Bb", "ab"},
        TextCase{"StringIsLatin1", TTextEncoding::teString, "caf\xe9 \xbd", "café ½"},
        TextCase{"Utf8StringLosesABrokenTail", TTextEncoding::teUtf8String, "窓\xe7\xaa", "窓"},
        TextCase{"Utf8StringWithoutOverlongForms", TTextEncoding::teUtf8String, "a\xc0\xafz", "az"},
        TextCase{"CStringAsUtf8", TTextEncoding::teCString, "窓", "窓"},
        TextCase{"CStringOtherwiseLatin1", TTextEncoding::teCString, "\xe9t\xe9", "été"}),
    [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace qc::test
