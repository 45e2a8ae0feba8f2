#pragma once
// quillo_capture running on a test display, driven with xdotool as a person would drive it.
// Its message boxes, tray hints and balloons are recorded in a log file (QC_APP_LOG), and its
// Setting.ini and default output files live in a folder of the test's own (QC_PROGRAM_FOLDER).

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace qc::test {

class GuiRun {
 public:
  GuiRun(const XvfbServer& x, const std::vector<std::string>& extraEnv = {}) : X(x) {
    std::vector<std::string> env = {
        X.DisplayEnv(),
        "QT_QPA_PLATFORM=xcb",
        "QC_APP_LOG=" + Folder.File("app.log"),
        "QC_PROGRAM_FOLDER=" + Folder.Path().string(),
        "LSAN_OPTIONS=suppressions=" + SourceDir() + "/tests/lsan.supp:print_suppressions=0",
    };
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    Process = std::make_unique<ChildProcess>(
        std::vector<std::string>{BuiltProgram("quillo_capture")}, env);
  }

  static std::string SourceDir() { return QC_APP_SOURCE_DIR; }

  std::string File(const std::string& name) const { return Folder.File(name); }

  std::string Log() const {
    std::ifstream in(Folder.File("app.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits until a log line holds text (count times).
  bool WaitLog(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(40),
               size_t count = 1) const {
    return WaitFor([&] { return Occurrences(Log(), text) >= count; }, timeout);
  }
  static size_t Occurrences(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
      ++n;
    }
    return n;
  }

  static bool WaitFor(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (probe()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return probe();
  }

  ProcessResult XDoTool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return RunProcess(args, {X.DisplayEnv()});
  }

  // Visible windows of this program whose title matches name (a regular expression). Without
  // --all, xdotool takes any one condition as enough: every window of the program would match.
  std::vector<std::string> Windows(const std::string& name) const {
    ProcessResult r;
    // A window that goes away while xdotool walks the tree ends it with an X error and no
    // output, as if nothing matched: such a search is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      r = XDoTool({"search", "--all", "--onlyvisible", "--pid", std::to_string(Process->Pid()),
                   "--name", name});
      if (r.Err.find("X Error") == std::string::npos) break;
    }
    std::vector<std::string> ids;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }
  // The main window when it is shown (the tray icon has the same title but is 22 pixels wide).
  std::string MainWindow() const {
    for (const std::string& id : Windows("^Quillo Capture$")) {
      ProcessResult g = XDoTool({"getwindowgeometry", id});
      if (g.Out.find("572x420") != std::string::npos) return id;
    }
    return {};
  }
  bool WaitMainWindow(std::chrono::seconds timeout = std::chrono::seconds(20)) const {
    return WaitFor([&] { return !MainWindow().empty(); }, timeout);
  }

  // Clicks at a point of the main window's client area.
  void ClickMain(int x, int y) const {
    const std::string w = MainWindow();
    XDoTool({"mousemove", "--window", w, std::to_string(x), std::to_string(y), "click", "1"});
  }
  void ClickRecord() const { ClickMain(515, 397); }
  // The tabs' headers.
  void ClickTab(int index) const { ClickMain(40 + 80 * index, 18); }

  // Clicks Record and accepts what the codec dialog offers. A click that came before the window
  // took input is repeated. Trace() then says what each attempt saw.
  bool RecordAndAcceptCodecDialog() const {
    Steps.clear();
    const auto start = std::chrono::steady_clock::now();
    const auto note = [&](const std::string& what) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      Steps += std::to_string(ms) + " ms: " + what + "\n";
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
      // A window just brought back from the tray may not have the input yet.
      const std::string main = MainWindow();
      note("main window '" + main + "'");
      if (!main.empty()) {
        const ProcessResult r = XDoTool({"windowactivate", "--sync", main});
        note("activated (exit " + std::to_string(r.ExitCode) + ")");
      }
      ClickRecord();
      note("clicked Record");
      std::string dialog;
      if (!WaitFor(
              [&] {
                auto ids = Windows("^ビデオの圧縮$");
                if (!ids.empty()) dialog = ids.front();
                return !dialog.empty();
              },
              std::chrono::seconds(20))) {
        note("no codec dialog; visible windows: " + VisibleWindows());
        continue;
      }
      note("codec dialog '" + dialog + "'");
      // Every outcome of Record leaves a line in the log (a hint, or a message).
      const std::string before = Log();
      for (int press = 0; press < 3; ++press) {
        XDoTool({"windowactivate", "--sync", dialog});
        XDoTool({"mousemove", "--window", dialog, "20", "10", "click", "1"});
        XDoTool({"key", "Return"});
        if (WaitFor([&] { return Log() != before; }, std::chrono::seconds(10))) return true;
        note("Return left no trace in the log");
      }
      return false;
    }
    return false;
  }
  // What the last RecordAndAcceptCodecDialog saw, step by step.
  const std::string& Trace() const { return Steps; }
  // Every visible window of the display: id, name and geometry, for a failure's message.
  std::string VisibleWindows() const {
    const ProcessResult r = XDoTool({"search", "--onlyvisible", "--name", "."});
    std::string all;
    std::istringstream ids(r.Out);
    for (std::string id; std::getline(ids, id);) {
      if (id.empty()) continue;
      const std::string name = XDoTool({"getwindowname", id}).Out;
      const ProcessResult g = XDoTool({"getwindowgeometry", id});
      all += "\n  " + id + " '" + name.substr(0, name.find('\n')) + "' " + g.Out;
    }
    return all;
  }

  // The tray icon inside trayer's panel, once it is there.
  std::string TrayIcon() const {
    ProcessResult panel = XDoTool({"search", "--classname", "^panel$"});
    std::istringstream lines(panel.Out);
    std::string panelId;
    std::getline(lines, panelId);
    if (panelId.empty()) return {};
    ProcessResult tree = RunProcess({"xwininfo", "-tree", "-id", panelId}, {X.DisplayEnv()});
    std::istringstream rows(tree.Out);
    for (std::string row; std::getline(rows, row);) {
      if (row.find("\"quillo_capture\"") != std::string::npos) {
        std::istringstream words(row);
        std::string id;
        words >> id;
        return id;
      }
    }
    return {};
  }
  bool DoubleClickTray() const {
    std::string icon;
    if (!WaitFor([&] { return !(icon = TrayIcon()).empty(); }, std::chrono::seconds(10)))
      return false;
    return XDoTool({"mousemove", "--window", icon, "11", "11", "click", "--repeat", "2", "1"})
               .ExitCode == 0;
  }

  void HotKey() const { XDoTool({"key", "alt+Print"}); }

  bool Running() { return Process->Running(); }
  bool WaitExit(std::chrono::seconds timeout) {
    return WaitFor([&] { return !Process->Running(); }, timeout);
  }
  pid_t Pid() const { return Process->Pid(); }
  // The program's exit code once WaitExit has seen it end; -1 before.
  int ExitCode() const { return Process->ExitCode().value_or(-1); }

 private:
  const XvfbServer& X;
  TempDir Folder;
  std::unique_ptr<ChildProcess> Process;
  mutable std::string Steps;
};

// The duration ffprobe reads from a media file, or -1.
inline double MediaSeconds(const std::string& file) {
  ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", file});
  if (r.ExitCode != 0 || r.Out.empty()) return -1;
  return std::stod(r.Out);
}

}  // namespace qc::test
