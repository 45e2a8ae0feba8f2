#include "app/application_hot_key.h"

#include <QMetaObject>

#include <exception>

#include "platform/x11/hotkey.h"

namespace qc::app {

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
  try {
    if (!Grab) {
      // Runs on the grab's own thread, which ends before this object does: hand the press to
      // the main thread (a queued call to a destroyed context is dropped by Qt).
      Grab = std::make_unique<platform::TGlobalHotKey>([this] {
        QMetaObject::invokeMethod(this, [this] { Pressed(); }, Qt::QueuedConnection);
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
