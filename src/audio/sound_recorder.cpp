#include "audio/sound_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio/dx_audio_in.h"
#include "audio/mp3_out.h"
#include "audio/sound_queue_stream.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "core/main_thread.h"
#include "core/translate.h"

namespace qc {
namespace {

constexpr int64_t kPcmHeaderBytes = 44;
// Beyond the source's own bounded waits, how long Finish waits for a run following the picture.
constexpr auto kFollowEndWait = std::chrono::seconds(10);

TMP3BitRate BitRateOf(int32_t kbps) {
  switch (kbps) {
    case 64:
      return br64;
    case 96:
      return br96;
    case 160:
      return br160;
    case 192:
      return br192;
    default:
      return br128;
  }
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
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
  TRawSoundOut RawOut;

  TWaveOut* ActiveWaveOut = nullptr;
  // With sound in the AVI file: the queue, the stream into it and the sink writing that stream
  // (RawOut, or MP3Out streaming).
  std::shared_ptr<TSoundQueue> Queue;
  std::unique_ptr<TSoundQueueStream> QueueStream;
  TAuStreamedOutput* StreamOut = nullptr;
  uint32_t StreamBytesPerSecond = 0;  // of what goes into the queue
  int32_t OverrunsAtStart = 0;
  TMP3Out* ActiveMP3Out = nullptr;
  bool Armed = false;       // a recording's sound is armed, running or waiting to be finished
  bool Started = false;     // the WAV sink was started for it
  bool Stopped = false;     // and told to stop
  bool EndedEarly = false;  // the sound had ended before it was told to stop
  bool Following = false;   // the sound follows the picture's span
  std::string OutFileName;  // the user's sound file
  std::string StartFailure;
  // The WAV file being recorded, through its descriptor from creation to the end: for WAV
  // output it carries the user's name from the start of capture, for MP3 output it is the
  // temporary "temp<n>.wav" beside the MP3 file.
  std::unique_ptr<TAuFileStream> Wav;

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
      WaveOut.StopOutput(false);
      MP3Out.StopOutput(false);
      RawOut.StopOutput(false);
    } catch (...) {
    }
    if (Queue) Queue->Close();
    // A recording that was never finished keeps its sound file: nothing recorded is deleted.
    WaveOut.AttachSinkStream(nullptr);
    WaveIn.AttachStream(nullptr);
    MP3Out.AttachSinkStream(nullptr);
    RawOut.AttachSinkStream(nullptr);
  }

  // Following the picture: waits until the run has reached the picture's end by itself (the
  // source waits a bounded time for the server), then makes sure it is over and the AVI
  // writer's queue closed.
  void AwaitTheEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kFollowEndWait;
    while (RecordingOut().IsRunning() && std::chrono::steady_clock::now() < deadline)
      WaitForSynchronize(std::chrono::milliseconds(20));
    DXAudioIn.StopFollowing();
    RecordingOut().StopOutput(false);
    if (Queue) Queue->Close();
  }

  // The sink that records during capture.
  TAuStreamedOutput& RecordingOut() {
    return StreamOut ? *StreamOut : static_cast<TAuStreamedOutput&>(WaveOut);
  }

  // Seconds of sound handed to the AVI writer.
  double QueuedSeconds(uint32_t bytesPerSecond) const {
    if (!Queue || bytesPerSecond == 0) return 0;
    return static_cast<double>(Queue->BytesPushed()) / bytesPerSecond;
  }

  std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < DXAudioIn.CaptureDeviceCount(); ++i)
      names.push_back(DXAudioIn.CaptureDeviceName(i));
    return names;
  }

  // Seconds of sound in the WAV file as it stands.
  double KeptSeconds() {
    const uint64_t perSecond = uint64_t{DXAudioIn.InSampleRate()} *
                               ((DXAudioIn.InBitsPerSample() * DXAudioIn.InChannels()) / 8);
    if (!Wav || perSecond == 0) return 0;
    int64_t size = 0;
    try {
      size = Wav->Size();
    } catch (const std::exception&) {
      return 0;
    }
    return static_cast<double>(std::max<int64_t>(0, size - kPcmHeaderBytes)) /
           static_cast<double>(perSecond);
  }

  // What went wrong with the recording of the WAV file, empty when nothing did.
  std::string RecordingFailure() {
    if (!StartFailure.empty()) return StartFailure;
    const std::string failure = RecordingOut().GetFailureText();
    if (!failure.empty()) return FillIn(Tr("Sound", "音声の録音に失敗しました（%1）。"), {failure});
    if (EndedEarly)
      return Tr(
          "Sound",
          "音声の録音がキャプチャの終了前に止まりました（音声デバイスまたはサウンドサーバーが応"
          "答しません）。");
    return {};
  }

  // Converts the WAV file into the MP3 file, written beside it under a temporary name and put
  // in place only when complete. The wait ends when the progress reaches 100 or the run is
  // over (finished early, failed, or the source had nothing to give).
  std::string Convert(const std::function<void(int)>& progress) {
    Wav->SetPosition(0);
    WaveIn.AttachStream(Wav.get());
    struct TDetach {
      TImpl& I;
      ~TDetach() {
        I.WaveIn.AttachStream(nullptr);
        I.MP3Out.AttachSinkStream(nullptr);
      }
    } detach{*this};
    if (WaveIn.SampleCount() <= 0)
      return Tr("Sound", "録音された音声がないため、MP3ファイルを作成できませんでした。");
    const std::string folder = FolderOfFile(OutFileName, std::string());
    std::unique_ptr<TAuFileStream> mp3 =
        TAuFileStream::CreateExclusive(folder, "temp", ".mp3", 0666);
    if (!mp3)
      return Tr("Sound", "MP3への変換に失敗しました。") + "\nCannot create file in " + folder +
             ": " + std::strerror(errno);
    MP3Out.AttachSinkStream(mp3.get());
    MP3Out.SetStepSleep(0);
    try {
      MP3Out.StartOutput();
    } catch (const std::exception& e) {
      mp3->RemoveName();
      return Tr("Sound", "MP3への変換に失敗しました。") + "\n" + e.what();
    }
    for (;;) {
      WaitForSynchronize(std::chrono::milliseconds(100));
      const int32_t percent = MP3Out.ProgressPercent();
      if (progress) progress(std::min(percent, 100));
      if (percent >= 100 || !MP3Out.IsRunning()) break;
    }
    MP3Out.StopOutput(false);
    std::string failure = MP3Out.GetFailureText();
    if (failure.empty() && !mp3->RenameTo(OutFileName))
      failure = "Cannot create file " + OutFileName + ": " + std::strerror(errno);
    if (!failure.empty()) {
      mp3->RemoveName();
      return Tr("Sound", "MP3への変換に失敗しました。") + "\n" + failure;
    }
    return {};
  }
};

TSoundRecorder::TSoundRecorder() : P(std::make_unique<TImpl>()) {}
TSoundRecorder::~TSoundRecorder() = default;

std::vector<std::string> TSoundRecorder::DeviceNames() { return P->DeviceNames(); }

std::string TSoundRecorder::CheckSetting(const TCaptureSetting& s) {
  if (!s.AudioEnabled) return {};
  const std::vector<std::string> devices = DeviceNames();
  if (devices.empty()) return {};  // no device at all: the recording is soundless
  if (FindCaptureDevice(devices, s.AudioInDeviceName, s.AudioInDeviceNumber) >= 0) return {};
  const std::string which =
      s.AudioInDeviceName.empty()
          ? FillIn(Tr("Sound", "番号 %1"), {std::to_string(s.AudioInDeviceNumber)})
          : FillIn(Tr("Sound", "「%1」"), {s.AudioInDeviceName});
  return FillIn(
      Tr("Sound", "音声デバイス%1が見つかりません。設定で音声デバイスを選び直してください。"),
      {which});
}

void TSoundRecorder::Arm(TCaptureSetting& recordSetting, const TCaptureSetting& s) {
  P->Armed = false;
  P->Started = false;
  P->Stopped = false;
  P->EndedEarly = false;
  P->StartFailure.clear();
  P->Wav.reset();
  if (P->Queue) P->Queue->Close();
  P->Queue.reset();
  P->QueueStream.reset();
  P->StreamOut = nullptr;
  const std::vector<std::string> devices = DeviceNames();
  if (devices.empty()) {
    recordSetting.AudioEnabled = false;
    return;
  }
  if (!s.AudioEnabled) return;
  const int32_t device = FindCaptureDevice(devices, s.AudioInDeviceName, s.AudioInDeviceNumber);
  if (device < 0) {
    // CheckSetting said so before; an unchecked one records no sound rather than an empty file.
    recordSetting.AudioEnabled = false;
    return;
  }
  P->DXAudioIn.DeviceNumber = device;
  P->DXAudioIn.SetInBitsPerSample(static_cast<uint32_t>(s.AudioInQubit));
  P->DXAudioIn.SetInChannels(static_cast<uint32_t>(s.AudioInChannels));
  P->DXAudioIn.SetInSampleRate(static_cast<uint32_t>(s.AudioInFreq));
  P->WaveOut.SetStepSleep(0);
  P->ActiveWaveOut = &P->WaveOut;
  P->OutFileName = s.AudioOutFileName;
  P->MP3Out.StreamMode = s.AudioInAvi;
  P->MP3Out.SetInput(s.AudioInAvi ? static_cast<TAuInput*>(&P->DXAudioIn) : &P->WaveIn);
  if (s.AudioInAvi) {
    const bool mp3 = s.AudioOutFormat == afMP3;
    const auto frameBytes =
        static_cast<uint32_t>(std::max(1, s.AudioInChannels * s.AudioInQubit / 8));
    P->Queue = std::make_shared<TSoundQueue>(mp3 ? 1 : frameBytes);
    P->StreamBytesPerSecond = mp3 ? static_cast<uint32_t>(s.AudioOutMP3Bitrate) * 125
                                  : frameBytes * static_cast<uint32_t>(std::max(1, s.AudioInFreq));
    P->QueueStream = std::make_unique<TSoundQueueStream>(*P->Queue);
    P->RawOut.SetInput(&P->DXAudioIn);
    P->RawOut.SetStepSleep(0);
    P->StreamOut = &P->RawOut;
  }
  if (s.AudioOutFormat == afMP3) {
    P->MP3Out.BitRate = BitRateOf(s.AudioOutMP3Bitrate);
    P->MP3Out.Mode = s.AudioInChannels == 1 ? MONO : STEREO;
    P->MP3Out.SetStepSleep(0);
    P->MP3Out.Quality = static_cast<TMP3Quality>(std::clamp(s.AudioOutMP3Quality, 0, 9));
    P->MP3Out.SetFileName(s.AudioOutFileName);
    P->ActiveMP3Out = &P->MP3Out;
    if (s.AudioInAvi) P->StreamOut = &P->MP3Out;
  } else {
    P->ActiveMP3Out = nullptr;
  }
  // Nothing is created or deleted yet: a preparation that is cancelled leaves every file as
  // it was. The files come with the start of capture.
  P->Armed = true;
}

void TSoundRecorder::Start(const TCaptureSetting& recordSetting,
                           std::shared_ptr<const TPictureSpan> picture) {
  if (!recordSetting.AudioEnabled || !P->Armed || P->Started) return;
  P->Started = true;
  P->Following = picture != nullptr;
  P->DXAudioIn.FollowPicture(std::move(picture));
  P->OverrunsAtStart = P->DXAudioIn.OverrunCount();
  if (P->StreamOut) {
    P->StreamOut->AttachSinkStream(P->QueueStream.get());
    try {
      P->StreamOut->SetWorkerPriority(recordSetting.CapturePriority);
      P->StreamOut->StartOutput();
    } catch (const std::exception& e) {
      P->StartFailure = FillIn(Tr("Sound", "音声の録音を開始できませんでした（%1）。"), {e.what()});
      P->Queue->Close();  // the AVI writer waits for no sound
    }
    return;
  }
  // Created exclusively beside the user's file, so nobody can have put a file or a link at its
  // name; the WAV data goes through this descriptor only. For WAV output it replaces the
  // user's file now, as capture starts.
  // Beside the user's file (a bare name: the current folder), so that the rename stays in
  // one folder.
  const std::string folder = FolderOfFile(P->OutFileName, std::string());
  const bool mp3 = P->ActiveMP3Out != nullptr;
  P->Wav = TAuFileStream::CreateExclusive(folder, "temp", ".wav", mp3 ? 0600 : 0666);
  if (!P->Wav) {
    P->StartFailure = FillIn(Tr("Sound", "音声ファイルを作成できませんでした（%1: %2）。"),
                             {folder, std::strerror(errno)});
    return;
  }
  if (!mp3 && !P->Wav->RenameTo(P->OutFileName)) {
    P->StartFailure = FillIn(Tr("Sound", "音声ファイル %1 を作成できませんでした（%2）。"),
                             {P->OutFileName, std::strerror(errno)});
    // The sound is still recorded, under the temporary name the message gives at the end.
  }
  P->WaveOut.AttachSinkStream(P->Wav.get());
  try {
    P->WaveOut.SetWorkerPriority(recordSetting.CapturePriority);
    P->WaveOut.StartOutput();
  } catch (const std::exception& e) {
    P->StartFailure = FillIn(Tr("Sound", "音声の録音を開始できませんでした（%1）。"), {e.what()});
  }
}

void TSoundRecorder::Stop(const TCaptureSetting& recordSetting) {
  if (!recordSetting.AudioEnabled || !P->Armed || !P->Started || P->Stopped) return;
  P->Stopped = true;
  // A run that is over before it is told to stop lost its source (device gone, server killed).
  P->EndedEarly = P->StartFailure.empty() && !P->RecordingOut().IsRunning();
  // The sound follows the picture to its last frame and then ends by itself.
  if (P->Following) return;
  if (P->StreamOut) {
    // Everything the sink has taken is in the queue before the writer is told there is no more.
    P->StreamOut->StopOutput(false);
    P->Queue->Close();
    return;
  }
  P->WaveOut.StopOutput(true);
}

std::string TSoundRecorder::Finish(const TCaptureSetting& recordSetting,
                                   const std::function<void(int)>& progress) {
  if (!recordSetting.AudioEnabled || !P->Armed) return {};
  if (!P->Started) {
    P->Armed = false;
    if (P->Queue) P->Queue->Close();
    return {};
  }
  Stop(recordSetting);
  P->Armed = false;
  if (P->Following) P->AwaitTheEnd();
  if (P->StreamOut) {
    P->StreamOut->AttachSinkStream(nullptr);
    const std::string failure = P->RecordingFailure();
    if (failure.empty()) return {};
    return failure + "\n" +
           FillIn(
               Tr("Sound", "%1 には %2 秒の音声があります。"),
               {recordSetting.AviFileName, SecondsText(P->QueuedSeconds(P->StreamBytesPerSecond))});
  }
  P->WaveOut.StopOutput(false);
  P->WaveOut.AttachSinkStream(nullptr);
  if (!P->Wav) return P->StartFailure;
  const std::string failure = P->RecordingFailure();
  const std::string kept = SecondsText(P->KeptSeconds());
  std::string message;
  if (P->ActiveMP3Out == nullptr) {
    if (!failure.empty())
      message =
          failure + "\n" +
          FillIn(Tr("Sound", "%1 に %2 秒の音声が残っています。"), {P->Wav->FileName(), kept});
  } else {
    const std::string conversion = P->Convert(progress);
    if (conversion.empty()) {
      P->Wav->RemoveName();
      if (!failure.empty())
        message = failure + "\n" +
                  FillIn(Tr("Sound", "%1 には %2 秒の音声があります。"), {P->OutFileName, kept});
    } else {
      // The sound stays in the temporary WAV file, which is named so it can be found.
      message = (failure.empty() ? "" : failure + "\n") + conversion + "\n" +
                FillIn(Tr("Sound", "録音された %1 秒の音声は %2 に残っています。"),
                       {kept, P->Wav->FileName()});
    }
  }
  P->Wav.reset();
  return message;
}

void TSoundRecorder::Discard(TCaptureSetting& recordSetting) {
  if (!recordSetting.AudioEnabled || !P->Armed) return;
  P->Armed = false;
  P->DXAudioIn.StopFollowing();
  if (P->StreamOut) {
    if (P->Started) P->StreamOut->StopOutput(false);
    P->StreamOut->AttachSinkStream(nullptr);
    P->Queue->Close();
  } else if (P->Started) {
    P->WaveOut.StopOutput(false);
    P->WaveOut.AttachSinkStream(nullptr);
    if (P->Wav) P->Wav->RemoveName();
  }
  P->Wav.reset();
  recordSetting.AudioEnabled = false;
}

bool TSoundRecorder::IsRecording() const {
  return P->Armed && P->Started && P->RecordingOut().IsRunning();
}

double TSoundRecorder::RecordedSeconds() const {
  if (!P->Armed || !P->Started) return 0;
  return P->StreamOut ? P->QueuedSeconds(P->StreamBytesPerSecond) : P->KeptSeconds();
}

double TSoundRecorder::PaddedSeconds() const {
  if (!P->Started || P->DXAudioIn.InSampleRate() == 0) return 0;
  return static_cast<double>(P->DXAudioIn.PaddedFrames()) / P->DXAudioIn.InSampleRate();
}

bool TSoundRecorder::EndWaitExpired() const { return P->Started && P->DXAudioIn.EndWaitExpired(); }

int32_t TSoundRecorder::Overruns() const {
  return P->Started ? P->DXAudioIn.OverrunCount() - P->OverrunsAtStart : 0;
}

std::shared_ptr<TSoundQueue> TSoundRecorder::SoundQueue() const {
  return P->Armed ? P->Queue : nullptr;
}

std::string TSoundRecorder::RecordingFileName() const {
  if (!P->Armed || P->StreamOut) return {};
  if (P->Wav) return P->Wav->FileName();
  return P->ActiveMP3Out != nullptr ? std::string() : P->OutFileName;
}

}  // namespace qc
