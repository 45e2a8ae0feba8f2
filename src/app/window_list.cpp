#include "app/window_list.h"

#include <QTreeWidget>

#include <exception>
#include <string_view>

#include "app/app_text.h"
#include "capture/source_factory.h"
#include "platform/x11/display.h"
#include "platform/x11/window_list.h"
#include "platform/x11/window_queries.h"

namespace qc::app {

static_assert(kWindowHandleRole == Qt::UserRole);

namespace {

// What the list shows for a window without a title, in the user's language.
constexpr const char* kUntitled = QC_TRANSLATE_NOOP("Window", "**取得できませんでした**");
static_assert(std::string_view(kUntitled) == platform::kUntitledWindowTitle);

}  // namespace

void FillWindowList(QTreeWidget* list) {
  if (WaylandSession()) {
    // Wayland shows no program another's windows: the portal's share dialog offers them. This
    // entry (no handle) asks for that; the windows below are XWayland's, for X11 capture.
    auto* item = new QTreeWidgetItem(list);
    item->setText(
        0, Tr("Window", "（Wayland：ウィンドウは録画開始時にシステムの共有ダイアログで選びます）"));
    item->setData(0, kWindowHandleRole, QVariant::fromValue<quint32>(0));
  }
  std::vector<platform::TWindowEntry> windows;
  try {
    const platform::TDisplay display;
    windows = platform::ListTargetWindows(display);
  } catch (const std::exception&) {
    return;  // no display to list
  }
  for (const platform::TWindowEntry& window : windows) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, window.Title == platform::kUntitledWindowTitle
                         ? Tr("Window", kUntitled)
                         : QString::fromStdString(window.Title));
    if (window.ProgramName && !window.ProgramName->empty()) {
      item->setText(1, QString::fromStdString(*window.ProgramName));
    }
    item->setData(0, kWindowHandleRole, QVariant::fromValue<quint32>(window.Handle));
  }
}

unsigned int ForegroundWindowHandle() {
  try {
    const platform::TDisplay display;
    return platform::ForegroundWindow(display);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace qc::app
