/*
 * Keeps a line-per-event record in the file that QC_APP_LOG names, and while it is set, records
 * message-box texts instead of showing them. The variable is read again on each call.
 */
#include "app/app_log.h"

#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace qc::app {

namespace {

const char* LogFileName() {
  const char* name = std::getenv("QC_APP_LOG");
  return (name != nullptr && name[0] != '\0') ? name : nullptr;
}

// A CR LF pair becomes the two characters backslash and n, keeping each event on one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool TestMode() { return LogFileName() != nullptr; }

void LogEvent(const char* kind, const std::string& text) {
  const char* name = LogFileName();
  if (name == nullptr) return;
  const std::string line = std::string(kind) + ": " + OneLine(text) + "\n";
  // The file is opened and closed for each line; if opening fails, the line still goes to standard
  // error.
  if (FILE* f = std::fopen(name, "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void ShowMessageBox(QWidget* parent, const std::string& text) {
  if (TestMode()) {
    LogEvent("message", text);
    return;
  }
  QMessageBox::information(parent, QStringLiteral("Quillo Capture"), QString::fromStdString(text));
}

}  // namespace qc::app
