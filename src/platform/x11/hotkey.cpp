/*
 * Grabs one key-plus-modifier combination on the root window over a connection of its own, and
 * reports each press through a callback on a dedicated waiting thread. The constructor opens the
 * connection and an eventfd for waking that thread, then starts Run. Register and Unregister run
 * on the owner thread: they issue the grabs and ungrabs, and publish the keycodes and modifier
 * masks under Lock for HandleEvent to compare against. After each change the owner writes the
 * eventfd, so the waiting thread leaves poll and looks at the queue again. The destructor ungrabs,
 * sets Stop, wakes the thread and joins it before it disconnects.
 */
#include "platform/x11/hotkey.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/x11_error.h"
#include "platform/x11/x11_internal.h"

namespace qc::platform {
namespace {

// Modifier flags of a shortcut value, kept in its high byte; the low byte holds the virtual key.
constexpr uint16_t kShiftBit = 0x2000, kCtrlBit = 0x4000, kAltBit = 0x8000;
constexpr uint32_t kKeysymPrint = 0xff61, kKeysymF1 = 0xffbe, kKeysymNumLock = 0xff7f;
constexpr uint32_t kKeysymAltL = 0xffe9, kKeysymAltR = 0xffea;
constexpr uint16_t kModifierBits = 0xff;  // the key and button state's modifier part

// The keysym of a shortcut's virtual key; 0 when the key is not one of ours.
uint32_t KeysymOf(uint16_t shortcut) {
  // Virtual keys 0x70 to 0x7B map onto consecutive keysyms starting at F1, so 0x72 gives the
  // keysym two past F1's.
  const unsigned vk = shortcut & 0xff;
  if (vk >= 0x70 && vk <= 0x7B) return kKeysymF1 + (vk - 0x70);
  if (vk == 0x2C) return kKeysymPrint;
  return 0;
}

// The modifier mask (Mod1 to Mod5) whose keys include keysym; 0 when none.
uint16_t ModifierOf(xcb_connection_t* c, xcb_key_symbols_t* syms, uint32_t keysym) {
  // The keycode list ends with XCB_NO_SYMBOL and is null when no key carries the keysym.
  x11::TReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(syms, keysym));
  if (!codes) return 0;
  x11::TReply<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  uint16_t mask = 0;
  // The reply holds 8 rows of keycodes_per_modifier keycodes; believe no more than it carries.
  if (map &&
      xcb_get_modifier_mapping_keycodes_length(map.get()) >= 8 * map->keycodes_per_modifier) {
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
    const int perMod = map->keycodes_per_modifier;
    // Both loops stop at the first match, so only the lowest matching row counts; a match in row
    // mod gives the bit 1 << mod, e.g. row 4 gives 0x10.
    for (int mod = 0; mod < 8 && !mask; ++mod) {
      for (int k = 0; k < perMod && !mask; ++k) {
        xcb_keycode_t kc = keys[mod * perMod + k];
        // A zero keycode is an unused slot in the row and matches nothing.
        for (const xcb_keycode_t* p = codes.get(); kc != 0 && *p != XCB_NO_SYMBOL; ++p)
          if (*p == kc) mask = static_cast<uint16_t>(1u << mod);
      }
    }
  }
  return mask;
}

}  // namespace

// The low byte must be one of the known virtual keys, and bits 0x100 to 0x1000 must be clear;
// Shift, Ctrl and Alt may come in any combination. E.g. 0x4070 (Ctrl+F1) passes, and 0x0170 fails.
bool IsSupportedHotKey(uint16_t shortcut) {
  return KeysymOf(shortcut) != 0 && (shortcut & 0x1f00) == 0;
}

// Conn, Root, WakeFd and OnHotKey are set before the thread starts and stay unchanged until it has
// been joined.
struct TGlobalHotKey::TImpl {
  xcb_connection_t* Conn = nullptr;
  uint32_t Root = 0;
  int WakeFd = -1;
  std::function<void()> OnHotKey;
  std::thread Waiter;
  std::atomic<bool> Stop{false};

  std::mutex Lock;  // guards the three fields below, read by the waiting thread
  std::vector<xcb_keycode_t> Keycodes;
  uint16_t Modifiers = 0;
  uint16_t IgnoredMask = 0;  // Lock and Num Lock

  std::vector<uint16_t> GrabbedMasks;  // owner thread only

  // Adds one to the eventfd counter, which makes WakeFd readable and ends the poll in Run; the fd
  // is nonblocking, so the write never blocks.
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof one);
  }

  void HandleEvent(xcb_generic_event_t* ev) {
    // The top bit marks events sent through SendEvent; masking it lets those presses count as
    // well.
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(ev);
    bool match = false;
    {
      std::lock_guard lock(Lock);
      match = press->event == Root &&
              std::find(Keycodes.begin(), Keycodes.end(), press->detail) != Keycodes.end() &&
              (press->state & kModifierBits & ~IgnoredMask) == Modifiers;
    }
    // The callback runs after Lock is released, so it never holds up Register or Unregister on the
    // owner thread.
    if (match && OnHotKey) OnHotKey();
  }

  void Run() {
    // Waits on the connection's socket and on the wake fd together, so the owner thread can
    // interrupt a wait that has no timeout.
    const int fd = xcb_get_file_descriptor(Conn);
    while (!Stop.load()) {
      // Replies read by the owner thread may have brought events along: drain the queue first.
      while (x11::TReply<xcb_generic_event_t> ev{xcb_poll_for_event(Conn)}) HandleEvent(ev.get());
      // A broken connection ends the thread for good, and later presses are not reported.
      if (xcb_connection_has_error(Conn)) return;
      pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
      // A failed poll, such as one interrupted by a signal, loops back and checks Stop again.
      if (::poll(fds, 2, -1) < 0) continue;
      // Reading resets the eventfd counter to zero, so the next poll blocks again.
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(WakeFd, &count, sizeof count);
      }
    }
  }
};

TGlobalHotKey::TGlobalHotKey(std::function<void()> onHotKey, const std::string& displayName)
    : P(std::make_unique<TImpl>()) {
  std::string name = displayName;
  // Same choice as TDisplay: an empty name falls back to $DISPLAY, and an empty $DISPLAY counts as
  // unset.
  if (name.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) throw EX11Error("no X display: DISPLAY is not set");
    name = env;
  }
  int screen = 0;
  xcb_connection_t* c = xcb_connect(name.c_str(), &screen);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw EX11Error("cannot open X display '" + name + "'");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // screen is the number xcb_connect took from the name (":0.1" gives 1); it.rem drops to 0 when
  // the setup lists fewer screens.
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  P->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Each failure path releases what was already made, because no destructor runs for a constructor
  // that throws.
  if (!it.rem || P->WakeFd < 0) {
    if (P->WakeFd >= 0) ::close(P->WakeFd);
    xcb_disconnect(c);
    throw EX11Error("cannot set up the hotkey on X display '" + name + "'");
  }
  P->Conn = c;
  P->Root = it.data->root;
  P->OnHotKey = std::move(onHotKey);
  // The thread starts last, once every field it reads is set; the raw TImpl pointer stays valid
  // because the destructor joins before P is freed.
  P->Waiter = std::thread([impl = P.get()] { impl->Run(); });
}

TGlobalHotKey::~TGlobalHotKey() {
  // Ungrabs while the connection still works, then stops, wakes and joins the thread, and
  // disconnects only after that.
  Unregister();
  P->Stop.store(true);
  P->Wake();
  P->Waiter.join();
  xcb_disconnect(P->Conn);  // the server drops every grab of a closed connection anyway
  ::close(P->WakeFd);
}

bool TGlobalHotKey::Registered() const { return !P->GrabbedMasks.empty(); }

bool TGlobalHotKey::Register(uint16_t shortcut) {
  // The earlier registration is dropped first, so every false return below leaves nothing
  // registered.
  Unregister();
  if (!IsSupportedHotKey(shortcut)) return false;
  xcb_connection_t* c = P->Conn;
  std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
      xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
  if (!symbols) return false;
  xcb_key_symbols_t* syms = symbols.get();
  std::vector<xcb_keycode_t> keycodes;
  // A keysym can sit on several keycodes; each distinct one is grabbed.
  if (x11::TReply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(syms, KeysymOf(shortcut))}) {
    for (const xcb_keycode_t* p = codes.get(); *p != XCB_NO_SYMBOL; ++p)
      if (std::find(keycodes.begin(), keycodes.end(), *p) == keycodes.end()) keycodes.push_back(*p);
  }
  // The bit for Num Lock depends on the keyboard mapping; it is 0 when no modifier row holds that
  // key.
  uint16_t numLock = ModifierOf(c, syms, kKeysymNumLock);
  uint16_t alt = 0;
  // Alt is looked up on the left key first, then the right one, with Mod1 as the last resort.
  if (shortcut & kAltBit) {
    alt = ModifierOf(c, syms, kKeysymAltL);
    if (!alt) alt = ModifierOf(c, syms, kKeysymAltR);
    if (!alt) alt = XCB_MOD_MASK_1;
  }
  if (keycodes.empty()) return false;

  uint16_t mods = alt;
  if (shortcut & kShiftBit) mods |= XCB_MOD_MASK_SHIFT;
  if (shortcut & kCtrlBit) mods |= XCB_MOD_MASK_CONTROL;
  std::vector<uint16_t> masks;
  // Plain, with Caps Lock, with Num Lock, with both. When numLock is 0 the duplicates collapse,
  // e.g. mods 0x4 gives only {0x4, 0x6}.
  for (uint16_t extra : {uint16_t{0}, uint16_t{XCB_MOD_MASK_LOCK}, numLock,
                         static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)}) {
    uint16_t m = static_cast<uint16_t>(mods | extra);
    if (std::find(masks.begin(), masks.end(), m) == masks.end()) masks.push_back(m);
  }

  // All grabs are sent before any is checked, instead of one request and wait per grab.
  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_keycode_t kc : keycodes)
    for (uint16_t m : masks)
      cookies.push_back(
          xcb_grab_key_checked(c, 0, P->Root, m, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool refused = false;
  for (xcb_void_cookie_t cookie : cookies) {
    // Every cookie is checked even after a refusal, so no error is left unread.
    if (x11::TReply<xcb_generic_error_t> err{xcb_request_check(c, cookie)})
      refused = true;  // BadAccess: another client holds this key
  }
  {
    // Published before the wake, so the thread matches presses against the new key.
    std::lock_guard lock(P->Lock);
    P->Keycodes = keycodes;
    P->Modifiers = mods;
    P->IgnoredMask = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock);
  }
  // Set even on refusal: Unregister returns early on an empty list and would otherwise leave the
  // granted grabs in place.
  P->GrabbedMasks = masks;
  if (refused) Unregister();  // give back the variants that were granted
  P->Wake();
  return !refused;
}

void TGlobalHotKey::Unregister() {
  // Once Keycodes is emptied under Lock, HandleEvent matches no further press.
  if (P->GrabbedMasks.empty()) return;
  std::vector<xcb_keycode_t> keycodes;
  {
    std::lock_guard lock(P->Lock);
    keycodes.swap(P->Keycodes);
  }
  for (xcb_keycode_t kc : keycodes)
    for (uint16_t m : P->GrabbedMasks) xcb_ungrab_key(P->Conn, kc, P->Root, m);
  P->GrabbedMasks.clear();
  // A round trip, so the keys are free when this returns.
  x11::TReply<xcb_get_input_focus_reply_t> roundTrip(
      xcb_get_input_focus_reply(P->Conn, xcb_get_input_focus(P->Conn), nullptr));
  // The round trip's reply may have brought events into the queue, and this makes the thread drain
  // them.
  P->Wake();
}

}  // namespace qc::platform
