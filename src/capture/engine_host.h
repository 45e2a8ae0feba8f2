#pragma once
// What the capture engine shows or asks of its window. The GUI and quillo-cli implement it.
// Every call comes on the main thread (worker threads hand them over with Synchronize).

#include <string>

namespace qc {

class IEngineHost {
 public:
  virtual ~IEngineHost() = default;

  // A message box with one of the program's fixed texts (e.g. "AVIの初期化に失敗しました。").
  virtual void ShowMessage(const std::string& text) = 0;
  // What the user should know about the source while the recording goes on (a picture that
  // shows only black, a stream the desktop ended): no failure of the recording. A message box
  // unless the host says it otherwise.
  virtual void ShowWarning(const std::string& text) { ShowMessage(text); }
  // The encode thread's status while the store drains: set the tray balloon to text and show it.
  virtual void ShowStatus(const std::string& text) = 0;
  // The frame store is full: stop exactly as the hotkey's stop branch does.
  virtual void StoreFullStop() = 0;
  // The capture thread has ended (not after a cancel): finish the recording (100 ms timer).
  virtual void CaptureThreadTerminate() = 0;
  // Writing a frame failed: "フレームの書き込みに失敗しました。" has been shown through
  // ShowMessage and the AVI file is closed; the host ends the program now.
  virtual void FrameWriteFailed() = 0;
};

}  // namespace qc
