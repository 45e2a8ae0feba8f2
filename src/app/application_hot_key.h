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
}

namespace qc::app {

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
};

}  // namespace qc::app
