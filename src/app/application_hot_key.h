#pragma once
// The start/stop hotkey as the window drives it: a shortcut value, an Active switch that
// registers it system-wide, a press handler and a registration-failed handler, both run on the
// main thread. Tag is free for the owner's use.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace qc::platform {
class TGlobalHotKey;
class TPortalShortcut;
}  // namespace qc::platform

namespace qc::app {

// True when the hotkey goes through the GlobalShortcuts portal on this desktop (asked once).
bool PortalHotKeyOffered();

class TApplicationHotKey : public QObject {
  Q_OBJECT

 public:
  explicit TApplicationHotKey(QObject* parent = nullptr);
  ~TApplicationHotKey() override;

  // Main thread. The shortcut: modifier bits OR virtual key (Alt + Print Screen = 0x802C).
  void SetHotKey(uint16_t value) { HotKeyValue = value; }
  uint16_t HotKey() const { return HotKeyValue; }

  // Main thread. Activating registers the hotkey; when that fails OnHotKeyRegisterFailed runs
  // before SetActive returns (and the key stays unregistered). Deactivating gives it back.
  // On Wayland desktops with the GlobalShortcuts portal the key is bound there (the desktop may
  // ask the user once, and may choose another key); elsewhere it is an X11 key grab.
  void SetActive(bool active);
  bool Active() const { return ActiveFlag; }

  int Tag = 0;
  std::function<void()> OnHotKey;
  std::function<void()> OnHotKeyRegisterFailed;

 private:
  void Pressed();

  uint16_t HotKeyValue = 0;
  bool ActiveFlag = false;
  std::unique_ptr<platform::TGlobalHotKey> Grab;
  std::unique_ptr<platform::TPortalShortcut> PortalKey;
  uint16_t PortalKeyValue = 0;
};

}  // namespace qc::app
