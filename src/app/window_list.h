#pragma once
// The target window list: every visible top-level window with its title (or
// "**取得できませんでした**") and its program's file name, the window id attached.

class QTreeWidget;

namespace qc::app {

// The role under which an entry carries its window id (column 0).
inline constexpr int kWindowHandleRole = 0x0100;  // Qt::UserRole

// Main thread. Adds one entry per window, in title order (the caller clears the list first).
// Without a display nothing is added.
void FillWindowList(QTreeWidget* list);

}  // namespace qc::app

namespace qc::app {

// Thread-safe. The window in the foreground now, 0 when there is none or no display.
unsigned int ForegroundWindowHandle();

}  // namespace qc::app
