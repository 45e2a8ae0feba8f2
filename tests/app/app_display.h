#pragma once
// A private display and one QApplication on it for the window's in-process tests. Set up when
// the first test runs (not while tests are only listed) and stopped when the run ends.

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <utility>

#include "core/main_thread.h"
#include "support/xvfb_server.h"

// Qt's D-Bus link (the tray and accessibility probes) keeps a buffer of libdbus for the process's
// life; it is not ours to free.
#define QC_APP_LSAN_SUPPRESSIONS \
  extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus\n"; }

namespace qc::test {

class AppDisplay : public ::testing::Environment {
 public:
  explicit AppDisplay(XvfbOptions options = {}) : Options(std::move(options)) {}

  void SetUp() override {
    Display = std::make_unique<XvfbServer>(Options);
    ::setenv("DISPLAY", Display->Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Message boxes are recorded instead of waiting for a click.
    Log = std::make_unique<TempDir>();
    ::setenv("QC_APP_LOG", Log->File("app.log").c_str(), 1);
    qc::InitMainThread();
    App = std::make_unique<QApplication>(Argc, Argv);
  }
  void TearDown() override {
    App.reset();
    Display.reset();
    Log.reset();
  }

  static std::string LogFile() { return std::getenv("QC_APP_LOG"); }
  // The display, between SetUp and TearDown.
  const XvfbServer& Server() const { return *Display; }

 private:
  XvfbOptions Options;
  int Argc = 1;
  char Name[16] = "app_tests";
  char* Argv[2] = {Name, nullptr};
  std::unique_ptr<XvfbServer> Display;
  std::unique_ptr<TempDir> Log;
  std::unique_ptr<QApplication> App;
};

}  // namespace qc::test
