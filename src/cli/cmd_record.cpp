// quillo-cli record: prepares a recording from the defaults of an untouched main window, a saved
// profile and --set overrides, starts it at once, and stops it after --seconds or on SIGINT,
// SIGTERM or SIGHUP through the normal stop (the store drains, the file is completed). A closed
// output pipe never ends it: SIGPIPE is ignored and failed writes of its messages are dropped.

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_recorder.h"
#include "capture/capture_engine.h"
#include "capture/source_factory.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "cli/status_line.h"
#include "core/main_thread.h"
#include "core/parse_integer.h"
#include "core/profile_store.h"
#include "core/translate.h"
#include "platform/posix/timing.h"
#include "platform/x11/display.h"
#include "platform/x11/window_queries.h"
#include "video/codec_chooser.h"
#include "video/codec_list.h"

namespace qc::cli {
namespace {

std::atomic<bool> StopRequested{false};

void OnSignal(int) { StopRequested = true; }

// The signals that end a recording as its normal stop; a closed pipe is no reason to stop.
void HandleSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnSignal;
  sigemptyset(&stop.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &stop, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

// A message on one line of its own (the window shows a reason on a second line).
std::string OneLineMessage(std::string text) {
  for (char& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

// One of quillo-cli record's own lines on standard error.
void Say(const std::string& text) { std::fprintf(stderr, "quillo-cli record: %s\n", text.c_str()); }

bool FolderExists(const std::string& fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == std::string::npos) return true;  // the current folder
  struct stat st {};
  return ::stat(slash == 0 ? "/" : fileName.substr(0, slash).c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// The engine's window side for a terminal: messages go to stderr, the store-full stop and the
// end of capture drive the same steps as the window's handlers.
class TCliHost : public IEngineHost {
 public:
  // The sound of the recording, stopped right before the picture.
  TSoundRecorder* Sound = nullptr;
  TCaptureSetting* RecordSetting = nullptr;
  void StopCapture() {
    if (Sound) Sound->Stop(*RecordSetting);
    StopRecording(true);
  }

  bool CaptureEnded = false;
  bool StopIssued = false;
  bool WriteFailed = false;
  // Once capture runs, the engine's messages are failures (the memory server ended, a frame
  // could not be written): the exit code says so, and the message alone gives the reason.
  bool Capturing = false;
  bool FailureShown = false;

  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "%s\n", OneLineMessage(text).c_str());
    if (Capturing) FailureShown = true;
  }
  void ShowWarning(const std::string& text) override {
    Say(FillIn(Tr("Cli", "warning: %1"), {OneLineMessage(text)}));
  }
  void ShowStatus(const std::string& text) override { LastStatus = text; }
  void StoreFullStop() override {
    if (!IsCapturing() || StopIssued) return;
    if (!FailureShown) Say(Tr("Cli", "the frame store is full; stopping capture"));
    StopIssued = true;
    StopCapture();
  }
  void CaptureThreadTerminate() override { CaptureEnded = true; }
  void FrameWriteFailed() override {
    WriteFailed = true;
    CaptureEnded = true;
  }
  std::string LastStatus;
};

const char* const kUsage = QC_TRANSLATE_NOOP(
    "Cli",
    "usage: quillo-cli record [-o FILE.avi] [--setting FILE] [--profile NAME] [--set "
    "KEY=VALUE]...\n"
    "                         [--window ID] [--codec ID] [--seconds S] [--audio-output FILE]\n"
    "                         [--backend x11|portal]\n");

int Usage(const std::string& why) {
  Say(why);
  std::fputs(Tr("Cli", kUsage).c_str(), stderr);
  return 2;
}

// As xwininfo and xdotool print them: hex with "0x", decimal, or octal with a leading 0.
bool ParseWindowId(const std::string& text, uint32_t& id) {
  constexpr TIntegerSyntax kWindowId{.Min = 0,
                                     .Max = std::numeric_limits<uint32_t>::max(),
                                     .Hex = THexPrefix::hpC,
                                     .LeadingSpace = true};
  const std::optional<int64_t> v = ParseInteger(text, kWindowId);
  if (v) id = static_cast<uint32_t>(*v);
  return v.has_value();
}

}  // namespace

int RunRecord(int argc, char** argv) {
  std::string output, settingFile, profile, codec = kRawCodecId, audioOutput;
  std::vector<std::string> sets;
  bool haveWindow = false;
  uint32_t window = 0;
  int backend = -1;  // none given: the profile's choice
  double seconds = -1;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(Tr("Cli", kUsage).c_str(), stdout);
      std::fputs(
          Tr("Cli", "\nRecords until --seconds have passed or SIGINT, SIGTERM or SIGHUP arrives.\n")
              .c_str(),
          stdout);
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (!value(output)) return Usage(Tr("Cli", "-o needs a file name"));
    } else if (a == "--setting") {
      if (!value(settingFile)) return Usage(Tr("Cli", "--setting needs a file name"));
    } else if (a == "--profile") {
      if (!value(profile)) return Usage(Tr("Cli", "--profile needs a name"));
    } else if (a == "--set") {
      if (!value(v)) return Usage(Tr("Cli", "--set needs KEY=VALUE"));
      sets.push_back(v);
    } else if (a == "--window") {
      if (!value(v) || !ParseWindowId(v, window))
        return Usage(Tr("Cli", "--window needs a window id (e.g. 0x1a00003)"));
      haveWindow = true;
    } else if (a == "--codec") {
      if (!value(codec))
        return Usage(Tr("Cli", "--codec needs a codec id (see quillo-cli codecs)"));
    } else if (a == "--seconds") {
      if (!value(v)) return Usage(Tr("Cli", "--seconds needs a number"));
      char* end = nullptr;
      seconds = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end != '\0' || !(seconds > 0))
        return Usage(Tr("Cli", "--seconds needs a positive number"));
    } else if (a == "--audio-output") {
      if (!value(audioOutput)) return Usage(Tr("Cli", "--audio-output needs a file name"));
    } else if (a == "--backend") {
      if (!value(v) || (v != "x11" && v != "portal"))
        return Usage(Tr("Cli", "--backend needs x11 or portal"));
      backend = static_cast<int>(v == "x11" ? TCaptureBackend::cbX11 : TCaptureBackend::cbPortal);
    } else {
      return Usage(FillIn(Tr("Cli", "unknown option '%1'"), {a}));
    }
  }

  InitProgramFolder();
  if (!settingFile.empty()) SettingFileName = settingFile;

  TCaptureSetting s = MainWindowDefaults();
  if (!profile.empty()) {
    TCaptureSettingList list;
    // Only read: the profile file is never written here.
    if (const std::string problem = ReadSettingList(list, SettingFileName); !problem.empty()) {
      Say(FillIn(Tr("Cli", "cannot read the profiles: %1"), {problem}));
      return 1;
    }
    bool found = false;
    for (const auto& p : list) {
      if (p.ProfileName == profile) {
        s = p;
        found = true;
        break;
      }
    }
    if (!found) {
      Say(FillIn(Tr("Cli", "no profile named '%1' in %2"), {profile, SettingFileName}));
      return 2;
    }
  }
  for (const auto& kv : sets) {
    const auto eq = kv.find('=');
    if (eq == std::string::npos)
      return Usage(FillIn(Tr("Cli", "--set '%1' is not KEY=VALUE"), {kv}));
    const std::string key = kv.substr(0, eq);
    if (!SetProfileKey(s, key, kv.substr(eq + 1))) {
      Say(FillIn(Tr("Cli", "bad --set '%1': unknown key or value that does not convert"), {kv}));
      return 2;
    }
    // What the window could not be given is refused, not recorded under a false label.
    if (std::string allowed; !ProfileValueInRange(key, kv.substr(eq + 1), allowed)) {
      Say(FillIn(Tr("Cli", "bad --set '%1': %2 takes %3"), {kv, key, allowed}));
      return 2;
    }
  }
  if (backend >= 0) s.CaptureBackend = static_cast<uint8_t>(backend);
  if (haveWindow) {
    s.TargetWindowHandle = window;
    if (s.TargetWindow == twDesktop) s.TargetWindow = twChosenWindow;
  } else if (s.TargetWindow == twChosenWindow) {
    s.TargetWindowHandle = 0;  // nothing chosen: the whole screen
  }
  s.AviFileName = output;
  s.AudioOutFileName = audioOutput;
  FillDefaultFileNames(s, ProgramFolder);
  const auto found = FindCodec(codec);
  if (!found) {
    Say(FillIn(Tr("Cli", "unknown codec '%1' (see quillo-cli codecs)"), {codec}));
    return 2;
  }
  // A sound file needs its folder, and it is too late to say so when capture has begun.
  if (((s.AudioEnabled && !s.AudioInAvi) || !audioOutput.empty()) &&
      !FolderExists(s.AudioOutFileName)) {
    Say(FillIn(Tr("Cli", "the sound file's folder does not exist: %1"), {s.AudioOutFileName}));
    return 2;
  }
  const bool portal = ResolveCaptureBackend(s.CaptureBackend) == TCaptureBackend::cbPortal;
  if (!portal && (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))) {
    Say(Tr("Cli", "no X display: DISPLAY is not set"));
    return 1;
  }
  if (haveWindow) {
    try {
      platform::TDisplay display;
      if (!platform::WindowRect(display, window)) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(window));
        Say(FillIn(Tr("Cli", "no window %1 on this display (see quillo-cli windows)"), {id}));
        return 2;
      }
    } catch (const std::exception& e) {
      Say(e.what());
      return 1;
    }
  }
  HandleSignals();

  // The sound side lists the devices first, so that a device that is gone is an error before
  // anything is prepared.
  std::unique_ptr<TSoundRecorder> sound;
  if (s.AudioEnabled) {
    sound = std::make_unique<TSoundRecorder>();
    if (const std::string missing = sound->CheckSetting(s); !missing.empty()) {
      Say(missing);
      return 1;
    }
  }

  // --codec names the codec only: the key frame interval (one a second) and the data rate come
  // from the options the recording was prepared with, as they do in the window's dialog.
  struct TCodecOnlyChooser : ICodecChooser {
    std::string CodecId;
    std::optional<TCodecOptions> ChooseCodec(const TCodecOptions& initial, uintptr_t) override {
      TCodecOptions choice = initial;
      choice.CodecId = CodecId;
      return choice;
    }
  } chooser;
  chooser.CodecId = found->Id;
  TCliHost host;
  InitCaptureEngine(&host, &chooser);
  struct EngineGuard {
    ~EngineGuard() { DoneCaptureEngine(); }
  } guard;

  // The sound is armed first (it creates nothing), so that a recording without a sound device
  // is prepared without a sound stream in its AVI file.
  TCaptureSetting recordSetting = s;
  if (sound) {
    sound->Arm(recordSetting, s);
    if (!recordSetting.AudioEnabled) {
      Say(Tr("Cli", "no sound capture device; recording picture only"));
      sound.reset();
    } else {
      host.Sound = sound.get();
      host.RecordSetting = &recordSetting;
    }
  }
  uint32_t capacity = 0;
  try {
    capacity = PrepareRecording(recordSetting);
  } catch (const std::exception& e) {
    Say(e.what());
    return 1;
  }
  if (capacity == 0) {
    Say(Tr("Cli", "the recording could not be prepared"));
    return 1;
  }
  if (sound) SetSoundQueue(sound->SoundQueue());
  Say(FillIn(Tr("Cli", "prepared %1, %2x%3 at %4 fps, store of %5 frames"),
             {s.AviFileName, std::to_string(CaptureSetting().AviWidth),
              std::to_string(CaptureSetting().AviHeight), std::to_string(CaptureSetting().FPS),
              std::to_string(capacity)}));

  if (StopRequested) {  // asked to end while preparing: the user's files stay as they were
    if (sound) sound->Discard(recordSetting);
    CancelWaiting();
    return 1;
  }
  try {
    host.Capturing = true;
    StartRecording();
  } catch (const std::exception& e) {
    Say(FillIn(Tr("Cli", "cannot start capture: %1"), {OneLineMessage(e.what())}));
    CancelWaiting();
    return 1;
  }
  // The picture starts before the sound.
  if (sound) sound->Start(recordSetting, PictureSpan());
  const uint32_t started = platform::MillisecondClock();
  TStatusPrinter status(stderr, ::isatty(::fileno(stderr)) != 0);
  while (!host.CaptureEnded) {
    WaitForSynchronize(std::chrono::milliseconds(50));
    const uint32_t now = platform::MillisecondClock();
    if (!host.StopIssued && (StopRequested || (seconds > 0 && now - started >= seconds * 1000.0))) {
      host.StopIssued = true;
      host.StopCapture();
    }
    const TRecordingProgress p = RecordingProgress();
    TRecordStatus line;
    line.ElapsedSeconds = (now - started) / 1000.0;
    line.FramesCaptured = p.FramesCaptured;
    line.FramesWritten = p.FramesWritten;
    line.FramesWaiting = p.FramesWaiting;
    line.FileBytes = p.FileBytes;
    line.Sound = sound != nullptr;
    if (sound) {
      line.SoundSeconds = sound->RecordedSeconds();
      line.SoundOverruns = static_cast<uint64_t>(std::max(0, sound->Overruns()));
      line.SoundPaddedSeconds = sound->PaddedSeconds();
    }
    status.Update(line);
  }
  status.Finish();
  // The sound ends first: with sound in the AVI file the writer waits for its last piece.
  if (sound) sound->Stop(recordSetting);
  StopRecording(false);
  bool soundFailed = false;
  if (sound) {
    int shown = -1;
    const std::string failure = sound->Finish(recordSetting, [&](int percent) {
      if (percent >= 0 && percent / 10 != shown / 10)
        std::fprintf(
            stderr, "%s\n",
            FillIn(Tr("Cli", "converting the sound: %1 %"), {std::to_string(percent)}).c_str());
      shown = percent;
    });
    soundFailed = !failure.empty();
    if (soundFailed)
      Say(OneLine(failure));
    else
      Say(FillIn(Tr("Cli", "sound written to %1"),
                 {s.AudioInAvi ? s.AviFileName : s.AudioOutFileName}));
    // The sound follows the picture: silence stands where the source gave nothing.
    char padded[32];
    std::snprintf(padded, sizeof padded, "%.3f", sound->PaddedSeconds());
    Say(FillIn(Tr("Cli", "sound padded with %1 s of silence"), {padded}));
    if (sound->EndWaitExpired())
      Say(Tr("Cli", "the sound server had not delivered sound up to the last frame in time"));
  }
  const TRecordingProgress p = RecordingProgress();
  Say(FillIn(Tr("Cli", "%1 frames written to %2"),
             {std::to_string(p.FramesWritten), s.AviFileName}));
  return host.WriteFailed || host.FailureShown || soundFailed ? 1 : 0;
}

}  // namespace qc::cli
