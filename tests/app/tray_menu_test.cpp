// The tray icon's menu entries drive a recording as the hotkey does: start a prepared one, stop a
// running one, and do nothing otherwise.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "app/form_main.h"
#include "app/tray_area.h"
#include "app_display.h"
#include "capture/capture_engine.h"
#include "core/profile_store.h"
#include "support/temp_dir.h"

QC_APP_LSAN_SUPPRESSIONS

namespace qc::app {
namespace {

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new qc::test::AppDisplay);

std::string ReadLog() {
  std::ifstream in(qc::test::AppDisplay::LogFile(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TrayMenu, StartAndStopEntriesDriveTheRecording) {
  qc::test::TempDir folder;
  InitProgramFolder(folder.Path().string() + "/");
  {
    TForm_Main form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QMenu* menu = form.TrayIcon->ContextMenu();
    ASSERT_NE(menu, nullptr);
    auto* start = menu->findChild<QAction*>("TrayMenu_Start");
    auto* stop = menu->findChild<QAction*>("TrayMenu_Stop");
    ASSERT_TRUE(start && stop);

    // Nothing prepared: both entries leave everything as it is.
    start->trigger();
    stop->trigger();
    EXPECT_FALSE(IsCapturing());
    EXPECT_FALSE(RecordingPrepared());

    // The codec dialog (full frames) is accepted as soon as it shows.
    QTimer accept;
    accept.setInterval(50);
    QObject::connect(&accept, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->objectName() == "CodecDialog" && dialog->isVisible()) {
          accept.stop();
          dialog->accept();
        }
      }
    });
    accept.start();
    form.Button_RecordClick();
    ASSERT_TRUE(RecordingPrepared());

    stop->trigger();  // not running yet: still prepared
    EXPECT_TRUE(RecordingPrepared());
    start->trigger();
    EXPECT_TRUE(IsCapturing());
    stop->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ReadLog().find("balloon: キャプチャ終了") != std::string::npos; }, 60000))
        << ReadLog();
    EXPECT_FALSE(IsCapturing());
    EXPECT_EQ(ReadLog().find("message: "), std::string::npos) << ReadLog();
  }
}

}  // namespace
}  // namespace qc::app
