#include "core/parse_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace qc {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();

// The syntaxes the program's callers use.
constexpr TIntegerSyntax kProfile32{.Hex = THexPrefix::hpDollarOr0x, .HexWrapBits = 32};
constexpr TIntegerSyntax kDollar32{.Hex = THexPrefix::hpDollar, .HexWrapBits = 32};
constexpr TIntegerSyntax kDollar64{
    .Min = kInt64Min, .Max = kInt64Max, .Hex = THexPrefix::hpDollar, .HexWrapBits = 64};
constexpr TIntegerSyntax kArgument32{.LeadingSpace = true};
constexpr TIntegerSyntax kCount32{
    .Min = 0, .Max = kUint32Max, .LeadingSpace = true, .TrailingText = true};
constexpr TIntegerSyntax kWindowId{
    .Min = 0, .Max = kUint32Max, .Hex = THexPrefix::hpC, .LeadingSpace = true};

struct Case {
  const char* Text;
  const TIntegerSyntax* Syntax;
  const char* SyntaxName;
  std::optional<int64_t> Want;
};

TEST(ParseInteger, EachCallersRules) {
  const std::optional<int64_t> none;
  const Case cases[] = {
      // Profile files: sign, decimal or '$' hex, "0x" only unsigned, nothing around the number.
      {"42", &kProfile32, "profile", 42},
      {"+42", &kProfile32, "profile", 42},
      {"-2147483648", &kProfile32, "profile", kInt32Min},
      {"2147483648", &kProfile32, "profile", none},
      {"$1F", &kProfile32, "profile", 31},
      {"-$1f", &kProfile32, "profile", -31},
      {"0x1F", &kProfile32, "profile", 31},
      {"0X10", &kProfile32, "profile", 16},
      {"-0x1F", &kProfile32, "profile", none},
      {"$FFFFFFFF", &kProfile32, "profile", -1},  // all 32 bits: two's complement
      {"-$FFFFFFFF", &kProfile32, "profile", 1},
      {"-$80000000", &kProfile32, "profile", kInt32Min},
      {"$100000000", &kProfile32, "profile", none},
      {" 42", &kProfile32, "profile", none},
      {"42 ", &kProfile32, "profile", none},
      {"4x", &kProfile32, "profile", none},
      {"", &kProfile32, "profile", none},
      {"-", &kProfile32, "profile", none},
      {"$", &kProfile32, "profile", none},
      {"0x", &kProfile32, "profile", none},
      {"$-1", &kProfile32, "profile", none},
      // The "$"-only syntax does not take "0x".
      {"0x1F", &kDollar32, "dollar32", none},
      // 64 bits, as unsigned keys are read: -1 and $FFFFFFFF are both all ones in 32 bits.
      {"4294967295", &kDollar64, "dollar64", 4294967295},
      {"-9223372036854775808", &kDollar64, "dollar64", kInt64Min},
      {"9223372036854775808", &kDollar64, "dollar64", none},
      {"$FFFFFFFFFFFFFFFF", &kDollar64, "dollar64", -1},
      {"$10000000000000000", &kDollar64, "dollar64", none},  // 17 digits must not wrap to 0
      {"92233720368547758080", &kDollar64, "dollar64", none},
      // Arguments read back as 32-bit integers: blanks before, nothing after.
      {" \t-12", &kArgument32, "argument", -12},
      {"12 ", &kArgument32, "argument", none},
      {"$10", &kArgument32, "argument", none},
      // Block counts: blanks before, digits up to the first other character, 0..2^32-1.
      {"  64", &kCount32, "count", 64},
      {"64MB", &kCount32, "count", 64},
      {"4294967295", &kCount32, "count", kUint32Max},
      {"4294967296", &kCount32, "count", none},
      {"-0", &kCount32, "count", 0},
      {"-1", &kCount32, "count", none},
      {"MB", &kCount32, "count", none},
      // Window ids as xwininfo and xdotool print them: hex with 0x, decimal, or octal.
      {"0x1a00003", &kWindowId, "window", 0x1a00003},
      {"27262979", &kWindowId, "window", 27262979},
      {"017", &kWindowId, "window", 15},
      {"0", &kWindowId, "window", 0},
      {"08", &kWindowId, "window", none},
      {"0xFFFFFFFF", &kWindowId, "window", kUint32Max},
      {"0x100000000", &kWindowId, "window", none},
      {"-0x1", &kWindowId, "window", none},
      {"0x1g", &kWindowId, "window", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInteger(c.Text, *c.Syntax), c.Want) << c.SyntaxName << " \"" << c.Text << "\"";
  }
}

}  // namespace
}  // namespace qc
