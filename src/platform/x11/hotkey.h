#pragma once
// A system-wide hotkey: a key with a modifier, grabbed on the root window so that its press
// reaches this program whichever window has the focus.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qc::platform {

// True for the shortcut values a hotkey can take: modifier bits (0x2000 Shift, 0x4000 Ctrl,
// 0x8000 Alt, or none) OR a virtual key (0x70 to 0x7B for F1 to F12, 0x2C for Print Screen).
bool IsSupportedHotKey(uint16_t shortcut);

class TGlobalHotKey {
 public:
  // Opens a connection of its own to the display (displayName, or $DISPLAY when empty) and starts
  // a small thread waiting for the key. onHotKey runs on that thread for each press of the
  // registered key (auto-repeat included); the caller hands it on to its main thread by posting
  // it, never by waiting for that thread (the destructor, on the owner thread, waits for this one).
  // Throws EX11Error when the display cannot be opened.
  explicit TGlobalHotKey(std::function<void()> onHotKey, const std::string& displayName = "");
  // Unregisters, ends the thread and closes the connection.
  ~TGlobalHotKey();
  TGlobalHotKey(const TGlobalHotKey&) = delete;
  TGlobalHotKey& operator=(const TGlobalHotKey&) = delete;

  // Owner thread. Registers shortcut (see IsSupportedHotKey), replacing an earlier registration.
  // The key is grabbed with Caps Lock and Num Lock on or off. False, with nothing registered,
  // when the shortcut is not supported, the keyboard has no such key, or another program holds
  // the grab already (the server refuses it).
  bool Register(uint16_t shortcut);
  // Owner thread. Gives the key back. Does nothing when none is registered.
  void Unregister();
  // Owner thread.
  bool Registered() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> P;
};

}  // namespace qc::platform
