#pragma once
// A system-wide shortcut through the desktop portal's GlobalShortcuts interface, for Wayland
// desktops that offer it (an X11 key grab there fires only while an X11 window has the focus).

#include <functional>
#include <memory>
#include <string>

namespace qc::platform {

class TPortalShortcut {
 public:
  // True when the session bus has a GlobalShortcuts portal (a short wait at most).
  static bool Offered();

  // Binds one shortcut: id names it to the desktop, description is what the desktop shows,
  // preferredTrigger is a suggestion in the shortcuts form ("ALT+Print"); the desktop may ask
  // the user and may choose another key. onActivated runs on the shortcut's own thread at each
  // press until the object ends. Throws std::runtime_error when there is no such portal or it
  // refuses.
  TPortalShortcut(const std::string& id, const std::string& description,
                  const std::string& preferredTrigger, std::function<void()> onActivated);
  // Stops listening (onActivated is not called after this returns) and closes the session.
  ~TPortalShortcut();
  TPortalShortcut(const TPortalShortcut&) = delete;
  TPortalShortcut& operator=(const TPortalShortcut&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace qc::platform
