#include "audio/sound_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "audio/dx_audio_in.h"
#include "audio/mp3_out.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "core/main_thread.h"
#include "core/profile_store.h"

namespace qc {
namespace {

// The largest number a temporary WAV file name carries.
constexpr uint32_t kTempNumberLimit = 16777214;

TMP3BitRate BitRateOf(int32_t kbps) {
  switch (kbps) {
    case 64: return br64;
    case 96: return br96;
    case 160: return br160;
    case 192: return br192;
    default: return br128;
  }
}

void DeleteIfExists(const std::string& name) {
  if (name.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

// Creates "temp<number>.wav" in folder exclusively (owner-only), so nobody can have put a file
// or a link there first; the number is unpredictable. Empty when no name could be had.
std::string CreateTemporaryWav(const std::string& folder) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<uint32_t> number(0, kTempNumberLimit);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "temp" + std::to_string(number(random)) + ".wav";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

std::string FolderOfFile(const std::string& fileName, const std::string& fallback) {
  const size_t slash = fileName.find_last_of('/');
  if (slash == std::string::npos) return fallback;
  return fileName.substr(0, slash + 1);
}

struct TSoundRecorder::TImpl {
  // Sources before sinks: the sinks stop and go first.
  TDXAudioIn DXAudioIn;
  TWaveIn WaveIn;
  TWaveOut WaveOut;
  TMP3Out MP3Out;

  TWaveOut* ActiveWaveOut = nullptr;
  TMP3Out* ActiveMP3Out = nullptr;
  bool Armed = false;        // a recording's sound is armed, running or waiting to be finished
  std::string TemporaryWav;  // the MP3 recording's WAV file while it exists

  TImpl() {
    DXAudioIn.SamplesToRead = -1;
    DXAudioIn.DeviceNumber = 0;
    DXAudioIn.SetInBitsPerSample(16);
    DXAudioIn.SetInChannels(2);
    DXAudioIn.SetInSampleRate(44100);
    DXAudioIn.SetRecTime(-1);
    WaveOut.SetInput(&DXAudioIn);
    WaveOut.SetWavType(wtPCM);
    WaveOut.SetBlockSize(512);
    WaveOut.SetFileMode(foRewrite);
    WaveIn.EndSample = -1;
    WaveIn.Loop = false;
    MP3Out.SetInput(&WaveIn);
    MP3Out.BitRate = br128;
    MP3Out.VBRMinBitrate = 96;
    MP3Out.VBRMaxBitrate = 128;
  }

  ~TImpl() {
    try {
      if (ActiveWaveOut != nullptr) ActiveWaveOut->StopOutput(false);
      MP3Out.StopOutput(false);
    } catch (...) {
    }
    DropTemporaryWav();
  }

  void DropTemporaryWav() {
    DeleteIfExists(TemporaryWav);
    TemporaryWav.clear();
  }

  // Converts the temporary WAV file into the MP3 file. The wait ends when the progress reaches
  // 100 or the run is over (finished early, failed, or the source had nothing to give).
  std::string Convert(const std::function<void(int)>& progress) {
    if (WaveIn.SampleCount() <= 0) return "録音された音声がないため、MP3ファイルを作成できませんでした。";
    MP3Out.SetStepSleep(0);
    try {
      MP3Out.StartOutput();
    } catch (const std::exception& e) {
      return std::string("MP3への変換に失敗しました。\n") + e.what();
    }
    for (;;) {
      WaitForSynchronize(std::chrono::milliseconds(100));
      const int32_t percent = MP3Out.ProgressPercent();
      if (progress) progress(std::min(percent, 100));
      if (percent >= 100 || !MP3Out.IsRunning()) break;
    }
    MP3Out.StopOutput(false);
    const std::string failure = MP3Out.GetFailureText();
    if (!failure.empty()) return "MP3への変換に失敗しました。\n" + failure;
    return {};
  }
};

TSoundRecorder::TSoundRecorder() : P(std::make_unique<TImpl>()) {}
TSoundRecorder::~TSoundRecorder() = default;

std::vector<std::string> TSoundRecorder::DeviceNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < P->DXAudioIn.CaptureDeviceCount(); ++i) names.push_back(P->DXAudioIn.CaptureDeviceName(i));
  return names;
}

void TSoundRecorder::Arm(TCaptureSetting& RecordSetting, const TCaptureSetting& S) {
  P->Armed = false;
  P->DropTemporaryWav();  // of a preparation that never started
  const std::vector<std::string> devices = DeviceNames();
  if (devices.empty()) {
    RecordSetting.AudioEnabled = false;
    return;
  }
  if (!S.AudioEnabled) return;
  DeleteIfExists(S.AudioOutFileName);
  int32_t device = S.AudioInDeviceNumber;
  if (!S.AudioInDeviceName.empty()) {
    auto it = std::find(devices.begin(), devices.end(), S.AudioInDeviceName);
    if (it != devices.end()) device = static_cast<int32_t>(it - devices.begin());
  }
  P->DXAudioIn.DeviceNumber = device;
  P->DXAudioIn.SetInBitsPerSample(static_cast<uint32_t>(S.AudioInQubit));
  P->DXAudioIn.SetInChannels(static_cast<uint32_t>(S.AudioInChannels));
  P->DXAudioIn.SetInSampleRate(static_cast<uint32_t>(S.AudioInFreq));
  P->WaveOut.SetStepSleep(0);
  P->ActiveWaveOut = &P->WaveOut;
  if (S.AudioOutFormat == 1) {
    P->MP3Out.BitRate = BitRateOf(S.AudioOutMP3Bitrate);
    P->MP3Out.Mode = S.AudioInChannels == 1 ? MONO : STEREO;
    P->MP3Out.SetStepSleep(0);
    P->MP3Out.Quality = static_cast<TMP3Quality>(std::clamp(S.AudioOutMP3Quality, 0, 9));
    P->MP3Out.SetFileName(S.AudioOutFileName);
    P->TemporaryWav = CreateTemporaryWav(FolderOfFile(S.AudioOutFileName, ProgramFolder));
    if (P->TemporaryWav.empty()) {
      RecordSetting.AudioEnabled = false;  // nowhere to record to: soundless
      return;
    }
    P->WaveOut.SetFileName(P->TemporaryWav);
    P->WaveIn.SetFileName(P->TemporaryWav);
    P->ActiveMP3Out = &P->MP3Out;
  } else {
    P->WaveOut.SetFileName(S.AudioOutFileName);
    P->ActiveMP3Out = nullptr;
  }
  P->Armed = true;
}

void TSoundRecorder::Start(const TCaptureSetting& RecordSetting) {
  if (!RecordSetting.AudioEnabled || !P->Armed) return;
  try {
    P->ActiveWaveOut->SetWorkerPriority(RecordSetting.CapturePriority);
    P->ActiveWaveOut->StartOutput();
  } catch (const std::exception&) {
    // A sound chain that cannot start leaves the recording soundless; nothing is shown.
  }
}

void TSoundRecorder::Stop(const TCaptureSetting& RecordSetting) {
  if (!RecordSetting.AudioEnabled || !P->Armed) return;
  P->ActiveWaveOut->StopOutput(true);
}

std::string TSoundRecorder::Finish(const TCaptureSetting& RecordSetting, const std::function<void(int)>& Progress) {
  if (!RecordSetting.AudioEnabled || !P->Armed) return {};
  P->Armed = false;
  P->ActiveWaveOut->StopOutput(false);
  if (P->ActiveMP3Out == nullptr) return {};
  std::string failure = P->Convert(Progress);
  P->WaveIn.SetFileName(std::string());  // closes the temporary file before it goes
  P->DropTemporaryWav();
  return failure;
}

void TSoundRecorder::Discard(TCaptureSetting& RecordSetting) {
  if (!RecordSetting.AudioEnabled || !P->Armed) return;
  P->Armed = false;
  P->ActiveWaveOut->StopOutput(false);
  DeleteIfExists(P->ActiveWaveOut->FileName());
  P->TemporaryWav.clear();
  RecordSetting.AudioEnabled = false;
}

std::string TSoundRecorder::RecordingFileName() const {
  return P->Armed && P->ActiveWaveOut != nullptr ? P->ActiveWaveOut->FileName() : std::string();
}

}  // namespace qc
