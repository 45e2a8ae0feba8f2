// The window list for the target list, with and without a window manager, titles in the text
// encodings X clients use, the program file names from /proc (the process from X-Resource where
// the window does not name it), and quillo-cli windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/posix/process_name.h"
#include "platform/x11/display.h"
#include "platform/x11/window_list.h"
#include "platform/x11_helpers.h"

namespace qc::test {
namespace {

using platform::TWindowEntry;

const TWindowEntry* Find(const std::vector<TWindowEntry>& list, platform::TWindowHandle id) {
  auto it =
      std::find_if(list.begin(), list.end(), [&](const TWindowEntry& e) { return e.Handle == id; });
  return it == list.end() ? nullptr : &*it;
}

class WindowList : public ::testing::TestWithParam<bool> {};

TEST_P(WindowList, ListsVisibleWindowsWithTitleAndProgram) {
  XvfbServer x(Screen(640, 480, GetParam()));
  ColourWindow titled = StartColourWindow(x, {"--title", "Zebra 窓"});
  ColourWindow other = StartColourWindow(x, {"--title", "apple"});
  ColourWindow untitled = StartColourWindow(x, {"--untitled"});
  ColourWindow hidden = StartColourWindow(x, {"--title", "hidden", "--unmapped"});
  for (const ColourWindow* w : {&titled, &other, &untitled, &hidden}) ASSERT_NE(w->Id, 0u);
  platform::TDisplay display(x.Display());

  std::vector<TWindowEntry> list;
  ASSERT_TRUE(Eventually([&] {
    list = platform::ListTargetWindows(display);
    return Find(list, titled.Id) && Find(list, other.Id) && Find(list, untitled.Id);
  }));
  EXPECT_FALSE(Find(list, hidden.Id));

  const TWindowEntry* t = Find(list, titled.Id);
  EXPECT_EQ(t->Title, "Zebra 窓");
  EXPECT_EQ(t->ProcessId, static_cast<uint32_t>(titled.Process->Pid()));
  EXPECT_EQ(t->ProgramName, "colour_window");
  const TWindowEntry* u = Find(list, untitled.Id);
  EXPECT_EQ(u->Title, "**取得できませんでした**");
  EXPECT_EQ(u->ProgramName, "colour_window");
  // Sorted by title, letters without regard to case: "**…" < "apple" < "Zebra 窓".
  auto pos = [&](platform::TWindowHandle id) { return Find(list, id) - list.data(); };
  EXPECT_LT(pos(untitled.Id), pos(other.Id));
  EXPECT_LT(pos(other.Id), pos(titled.Id));

  // A window that closes leaves the list.
  titled.Process->Kill();
  EXPECT_TRUE(Eventually([&] { return !Find(platform::ListTargetWindows(display), titled.Id); }));

  // quillo-cli prints the same: title, program, id.
  ProcessResult r = RunProcess({BuiltProgram("quillo-cli"), "windows"}, {x.DisplayEnv()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  char id[32];
  std::snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(other.Id));
  EXPECT_NE(r.Out.find(std::string("apple\tcolour_window\t") + id + "\n"), std::string::npos)
      << r.Out;
  std::snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(untitled.Id));
  EXPECT_NE(r.Out.find(std::string("**取得できませんでした**\tcolour_window\t") + id + "\n"),
            std::string::npos);
  EXPECT_LT(r.Out.find("**取得"), r.Out.find("apple"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowList, ::testing::Bool(), [](const auto& param) {
  return param.param ? "WithOpenbox" : "WithoutWindowManager";
});

// A window made here, as xterm and xlogo make theirs: the title in WM_NAME as COMPOUND_TEXT, no
// _NET_WM_PID. The list shows the title in its characters and the program behind the window.
TEST_P(WindowList, CompoundTextTitleAndProgramWithoutPid) {
  XvfbServer x(Screen(640, 480, GetParam()));
  xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 100, 50, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const char* typeName = "COMPOUND_TEXT";
  xcb_intern_atom_reply_t* type = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(typeName)), typeName), nullptr);
  ASSERT_TRUE(type);
  // "あああ x": JIS X 0208 0x2422 three times, then ASCII.
  const std::string title = "\x1b$(B$\"$\"$\"\x1b(B x";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, type->atom, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  std::free(type);
  platform::TDisplay display(x.Display());
  std::vector<TWindowEntry> list;
  ASSERT_TRUE(Eventually([&] {
    // openbox still starting up can miss a map request: ask again (no-op once mapped).
    xcb_map_window(c, w);
    xcb_flush(c);
    list = platform::ListTargetWindows(display);
    return Find(list, w) != nullptr;
  }));
  const TWindowEntry* e = Find(list, w);
  EXPECT_EQ(e->Title, "あああ x");
  EXPECT_EQ(e->ProcessId, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(e->ProgramName, "platform_x11_tests");
  xcb_disconnect(c);
}

TEST(ProcessFileName, ComesFromProc) {
  ChildProcess sleeper({"sleep", "30"}, {});
  EXPECT_EQ(platform::ProcessFileName(static_cast<uint32_t>(sleeper.Pid())), "sleep");
  EXPECT_EQ(platform::ProcessFileName(static_cast<uint32_t>(::getpid())), "platform_x11_tests");
  EXPECT_EQ(platform::ProcessFileName(0), std::nullopt);
  EXPECT_EQ(platform::ProcessFileName(0x7ffffff0u), std::nullopt);  // beyond any pid
}

}  // namespace
}  // namespace qc::test

namespace qc::test {
namespace {

// The fixture's tray host comes up beside openbox (the program's tray tests rely on it).
TEST(XvfbFixture, StartsTheTrayHost) {
  XvfbOptions options = Screen(640, 480, true);
  options.Tray = true;
  XvfbServer x(options);
  ProcessResult r = RunProcess({"xdotool", "search", "--classname", "^panel$"}, {x.DisplayEnv()});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(r.Out.empty());
}

}  // namespace
}  // namespace qc::test
