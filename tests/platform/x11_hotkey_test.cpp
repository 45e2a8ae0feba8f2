// The global hotkey: a grab on the root window that xdotool's key press reaches, refused when
// another program holds the key.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/x11/hotkey.h"
#include "platform/x11/x11_error.h"
#include "platform/x11_helpers.h"

namespace qc::test {
namespace {

using platform::TGlobalHotKey;

constexpr uint16_t kAltPrint = 0x802C;

TEST(HotKey, APressOfTheKeyCallsBack) {
  XvfbServer x(Screen(320, 200, true));
  std::atomic<int> presses{0};
  TGlobalHotKey hotKey([&] { ++presses; }, x.Display());
  ASSERT_TRUE(hotKey.Register(kAltPrint));
  EXPECT_TRUE(hotKey.Registered());

  ASSERT_TRUE(XDoTool(x, {"key", "alt+Print"}));
  EXPECT_TRUE(Eventually([&] { return presses == 1; }));
  // Other modifiers or the plain key are not the hotkey.
  ASSERT_TRUE(XDoTool(x, {"key", "Print", "ctrl+Print", "alt+F1"}));
  // With Num Lock on the hotkey still counts.
  ASSERT_TRUE(XDoTool(x, {"key", "Num_Lock", "alt+Print", "Num_Lock"}));
  EXPECT_TRUE(Eventually([&] { return presses == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(presses, 2);

  hotKey.Unregister();
  EXPECT_FALSE(hotKey.Registered());
  ASSERT_TRUE(XDoTool(x, {"key", "alt+Print"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(presses, 2);

  // Another key: Shift+F5 (0x2000 | 0x74), and F12 without a modifier.
  ASSERT_TRUE(hotKey.Register(0x2074));
  ASSERT_TRUE(XDoTool(x, {"key", "F5", "shift+F5"}));
  EXPECT_TRUE(Eventually([&] { return presses == 3; }));
  ASSERT_TRUE(hotKey.Register(0x007B));
  ASSERT_TRUE(XDoTool(x, {"key", "shift+F5", "F12"}));
  EXPECT_TRUE(Eventually([&] { return presses == 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(presses, 4);
}

TEST(HotKey, AKeyHeldByAnotherProgramCannotBeRegistered) {
  XvfbServer x(Screen(320, 200));
  std::atomic<int> first{0}, second{0};
  {
    TGlobalHotKey holder([&] { ++first; }, x.Display());
    ASSERT_TRUE(holder.Register(kAltPrint));
    TGlobalHotKey late([&] { ++second; }, x.Display());
    EXPECT_FALSE(late.Register(kAltPrint));
    EXPECT_FALSE(late.Registered());
    // The refused one gave back the variants it got: the holder still receives the key.
    ASSERT_TRUE(XDoTool(x, {"key", "alt+Print"}));
    EXPECT_TRUE(Eventually([&] { return first == 1; }));
    EXPECT_EQ(second, 0);
    // Another key is free.
    EXPECT_TRUE(late.Register(0x8070));
  }
  // Both gone: the key is free again.
  TGlobalHotKey again([&] { ++second; }, x.Display());
  EXPECT_TRUE(again.Register(kAltPrint));
}

TEST(HotKey, OnlyTheKeysOfTheListAreSupported) {
  for (uint16_t ok :
       {uint16_t{0x802C}, uint16_t{0x0070}, uint16_t{0x407B}, uint16_t{0x202C}, uint16_t{0xE070}})
    EXPECT_TRUE(platform::IsSupportedHotKey(ok)) << std::hex << ok;
  for (uint16_t bad :
       {uint16_t{0x8041}, uint16_t{0x0000}, uint16_t{0x807C}, uint16_t{0x806F}, uint16_t{0x812C}})
    EXPECT_FALSE(platform::IsSupportedHotKey(bad)) << std::hex << bad;
  XvfbServer x(Screen(320, 200));
  TGlobalHotKey hotKey([] {}, x.Display());
  EXPECT_FALSE(hotKey.Register(0x8041));
  EXPECT_THROW(TGlobalHotKey([] {}, ":4998"), platform::EX11Error);
}

}  // namespace
}  // namespace qc::test
