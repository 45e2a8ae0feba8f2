// The program's icon (tray and window) and the number boxes' bounds on a screen wider than 2000
// pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSpinBox>
#include <QSystemTrayIcon>

#include <memory>
#include <set>
#include <sstream>

#include "app/form_main.h"
#include "app/tray_area.h"
#include "app_display.h"
#include "core/profile_store.h"
#include "gui_run.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

QC_APP_LSAN_SUPPRESSIONS

namespace qc::app {
namespace {

using qc::test::TempDir;

constexpr int kScreenWidth = 3840, kScreenHeight = 1200;

// A display wider than 2000 pixels and lower than 2000, and one QApplication on it.
qc::test::XvfbOptions WideScreen() {
  qc::test::XvfbOptions options;
  options.Width = kScreenWidth;
  options.Height = kScreenHeight;
  return options;
}

auto* const Environment = static_cast<qc::test::AppDisplay*>(
    ::testing::AddGlobalTestEnvironment(new qc::test::AppDisplay(WideScreen())));

size_t DistinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return colours.size();
}

TEST(Icon, TheTrayIconHasAPicture) {
  TTrayArea tray;
  auto* icon = tray.findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  ASSERT_FALSE(icon->icon().isNull());
  const QImage picture = icon->icon().pixmap(QSize(32, 32)).toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(DistinctColours(picture), 1u);
}

// The program itself: the window manager gets the window icon (_NET_WM_ICON: width, height, then
// ARGB pixels) and it is not one colour.
TEST(Icon, TheProgramsWindowHasItsIcon) {
  qc::test::GuiRun app(Environment->Server());
  ASSERT_TRUE(app.WaitMainWindow());
  // As numbers (32c), not xprop's picture of the icon.
  qc::test::ProcessResult r = qc::test::RunProcess(
      {"xprop", "-id", app.MainWindow(), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"},
      {Environment->Server().DisplayEnv()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const size_t equals = r.Out.find('=');
  ASSERT_NE(equals, std::string::npos) << r.Out;
  std::istringstream values(r.Out.substr(equals + 1));
  std::vector<unsigned long> numbers;
  for (std::string item; std::getline(values, item, ',');) numbers.push_back(std::stoul(item));
  ASSERT_GT(numbers.size(), 2u);
  const unsigned long width = numbers[0], height = numbers[1];
  ASSERT_GE(numbers.size(), 2 + width * height);
  std::set<unsigned long> colours(numbers.begin() + 2,
                                  numbers.begin() + 2 + static_cast<long>(width * height));
  EXPECT_GT(colours.size(), 1u);
}

TEST(NumberBoxes, ReachTheWholeScreen) {
  TempDir folder;
  InitProgramFolder(folder.Path().string() + "/");
  TForm_Main form;
  struct Box {
    QSpinBox* Box;
    int Maximum;
  };
  // max(2000, screen width) across, max(2000, screen height) down.
  const Box boxes[] = {
      {form.JvSpinEdit_SourceX, kScreenWidth},     {form.JvSpinEdit_SourceY, 2000},
      {form.JvSpinEdit_SourceWidth, kScreenWidth}, {form.JvSpinEdit_SourceHeight, 2000},
      {form.JvSpinEdit_AviWidth, kScreenWidth},    {form.JvSpinEdit_AviHeight, 2000},
      {form.JvSpinEdit_DestX, kScreenWidth},       {form.JvSpinEdit_DestY, 2000},
      {form.JvSpinEdit_DestWidth, kScreenWidth},   {form.JvSpinEdit_DestHeight, 2000}};
  for (const Box& b : boxes) {
    EXPECT_EQ(b.Box->maximum(), b.Maximum) << b.Box->objectName().toStdString();
    b.Box->setValue(kScreenWidth);
    EXPECT_EQ(b.Box->value(), b.Maximum) << b.Box->objectName().toStdString();
  }
}

}  // namespace
}  // namespace qc::app
