#include "app/application_hot_key.h"

#include <QMetaObject>

#include <exception>
#include <string>

#include "capture/source_factory.h"
#include "core/translate.h"
#include "platform/portal/global_shortcut.h"
#include "platform/x11/hotkey.h"

namespace qc::app {

namespace {

// The shortcut in the portal's form: "ALT+Print", "CTRL+SHIFT+F5".
std::string PortalTrigger(uint16_t value) {
  std::string trigger;
  if (value & 0x4000) trigger += "CTRL+";
  if (value & 0x2000) trigger += "SHIFT+";
  if (value & 0x8000) trigger += "ALT+";
  const unsigned key = value & 0xFF;
  if (key >= 0x70 && key <= 0x7B) return trigger + "F" + std::to_string(key - 0x70 + 1);
  return trigger + "Print";
}

}  // namespace

// True when the hotkey goes through the GlobalShortcuts portal here.
bool PortalHotKeyOffered() {
  static const bool offered = WaylandSession() && platform::TPortalShortcut::Offered();
  return offered;
}

TApplicationHotKey::TApplicationHotKey(QObject* parent) : QObject(parent) {}

// The grab's thread ends in its destructor, before this object goes away.
TApplicationHotKey::~TApplicationHotKey() = default;

void TApplicationHotKey::SetActive(bool active) {
  if (!active) {
    ActiveFlag = false;
    if (Grab) Grab->Unregister();
    return;
  }
  bool registered = false;
  if (PortalHotKeyOffered()) {
    try {
      // One binding for the program's life: binding again may ask the user again.
      if (!PortalKey || PortalKeyValue != HotKeyValue) {
        PortalKey.reset();
        PortalKey = std::make_unique<platform::TPortalShortcut>(
            "start-stop", qc::Tr("Window", "キャプチャの開始と停止"), PortalTrigger(HotKeyValue),
            [this] {
              QMetaObject::invokeMethod(
                  this, [this] { Pressed(); }, Qt::QueuedConnection);
            });
        PortalKeyValue = HotKeyValue;
      }
      ActiveFlag = true;
      return;
    } catch (const std::exception&) {
      PortalKey.reset();  // refused: the X11 grab is what is left
    }
  }
  try {
    if (!Grab) {
      // Runs on the grab's own thread, which ends before this object does: hand the press to
      // the main thread (a queued call to a destroyed context is dropped by Qt).
      Grab = std::make_unique<platform::TGlobalHotKey>([this] {
        QMetaObject::invokeMethod(
            this, [this] { Pressed(); }, Qt::QueuedConnection);
      });
    }
    registered = Grab->Register(HotKeyValue);
  } catch (const std::exception&) {
    registered = false;  // no display: the key cannot be had
  }
  ActiveFlag = registered;
  if (!registered && OnHotKeyRegisterFailed) OnHotKeyRegisterFailed();
}

void TApplicationHotKey::Pressed() {
  // A press queued just before deactivation is dropped.
  if (ActiveFlag && OnHotKey) OnHotKey();
}

}  // namespace qc::app
