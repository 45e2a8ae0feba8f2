#pragma once
// A connection to the X display, open for the object's lifetime.

#include <memory>
#include <string>

#include "platform/x11/x11_types.h"

namespace qc::platform {

class TDisplay {
 public:
  // Opens the display called name, or the one in $DISPLAY when name is empty. Throws EX11Error
  // with a one-line reason ("no X display: DISPLAY is not set", "cannot open X display ':7'").
  explicit TDisplay(const std::string& name = "");
  ~TDisplay();
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  // The display's name as opened (":7").
  const std::string& Name() const;
  // The root window of the default screen.
  TWindowHandle RootWindow() const;
  // Thread-safe. The primary monitor's rectangle on the root window (RandR), or the whole root
  // window when RandR names no monitor. Looked up anew on every call.
  TRect PrimaryMonitor() const;

  // For the X11 layer's own sources (x11_internal.h); opaque to everybody else.
  struct TImpl;
  TImpl& Impl() const { return *P; }

 private:
  std::unique_ptr<TImpl> P;
};

}  // namespace qc::platform
