#pragma once
// Message boxes and the record of what the window tells its user.
//
// With QC_APP_LOG set to a file name (automated runs), message boxes are not shown: their texts,
// and every tray hint and balloon, are appended to that file as "message: ...", "hint: ...",
// "balloon: ..." lines (UTF-8; line breaks inside a text become "\n") and to standard error.
// Otherwise messages are ordinary modal message boxes.

#include <string>

class QWidget;

namespace qc::app {

// Main thread. Shows text in a modal message box (or records it, see above).
void ShowMessageBox(QWidget* parent, const std::string& text);

// Main thread. Records one event line when QC_APP_LOG is set; does nothing otherwise.
void LogEvent(const char* kind, const std::string& text);

// True when QC_APP_LOG is set.
bool TestMode();

}  // namespace qc::app
