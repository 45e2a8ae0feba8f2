// TDXAudioIn against a private sound server: device list, start failures, limits, real captures
// into WAV files, overruns and a server that goes away.

#include "audio/dx_audio_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "audio/au_test_source.h"
#include "audio/wave_out.h"
#include "support/process.h"
#include "support/pulse_server.h"
#include "support/sound_analysis.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using namespace std::chrono_literals;
using test::PulseServer;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

// Exposes the start and the block production, to see their messages (the pipeline swallows a
// failed start).
class TProbeAudioIn : public TDXAudioIn {
 public:
  using TDXAudioIn::ProduceBlock;
  using TDXAudioIn::StartSource;
  using TDXAudioIn::StopSource;
  int64_t Total() const { return TotalBytes.load(); }
};

std::string StartMessage(TProbeAudioIn& in) {
  try {
    in.StartSource();
  } catch (const EAuException& e) {
    return e.what();
  }
  return "";
}

int32_t DeviceIndex(const TDXAudioIn& in, const std::string& name) {
  for (int32_t i = 1; i < in.CaptureDeviceCount(); ++i)
    if (in.CaptureDeviceName(i) == name) return i;
  return -1;
}

void SetFormat(TDXAudioIn& in, uint32_t bits, uint32_t rate, uint32_t channels) {
  in.SetInBitsPerSample(bits);
  in.SetInSampleRate(rate);
  in.SetInChannels(channels);
}

TEST(AudioCaptureIn, DefaultsAndRecTime) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/qc-no-such-server/native", 1);
  TDXAudioIn in;
  ::unsetenv("PULSE_SERVER");
  EXPECT_EQ(in.InBitsPerSample(), 8u);
  EXPECT_EQ(in.InChannels(), 1u);
  EXPECT_EQ(in.InSampleRate(), 8000u);
  EXPECT_EQ(in.SamplesToRead, -1);
  EXPECT_EQ(in.RecTime(), -1);
  EXPECT_EQ(in.DeviceNumber, 0);
  EXPECT_EQ(in.GetTotalBytes(), -1);
  EXPECT_EQ(in.DurationSeconds(), 0);

  SetFormat(in, 16, 44100, 2);
  struct {
    int32_t RecTime;
    int64_t Samples;
    int32_t Seconds;
  } cases[] = {
      {10, 441000, 10}, {0, 0, 0}, {-1, -1, 0}, {-7, -1, 0}, {100000, 4410000000LL, 100000}};
  for (const auto& c : cases) {
    in.SetRecTime(c.RecTime);
    EXPECT_EQ(in.RecTime(), c.RecTime);
    EXPECT_EQ(in.SamplesToRead, c.Samples) << c.RecTime;
    EXPECT_EQ(in.SampleCount(), c.Samples) << c.RecTime;
    EXPECT_EQ(in.DurationSeconds(), c.Seconds) << c.RecTime;
  }
}

TEST(AudioCaptureIn, DeviceListDefaultFirst) {
  PulseServer server;
  TDXAudioIn in;
  ASSERT_EQ(in.CaptureDeviceCount(), 2);
  EXPECT_EQ(in.CaptureDeviceName(0), "[既定] Sine source at 1000 Hz");
  EXPECT_EQ(DeviceIndex(in, "Monitor of Null Output"), 1);
  for (int32_t bad : {2, 3, -1, 1000}) EXPECT_EQ(in.CaptureDeviceName(bad), "") << bad;
}

TEST(AudioCaptureIn, NoServerNoDevices) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/qc-no-such-server/native", 1);
  TProbeAudioIn in;
  ::unsetenv("PULSE_SERVER");
  EXPECT_EQ(in.CaptureDeviceCount(), 0);
  EXPECT_EQ(in.CaptureDeviceName(0), "");
  EXPECT_EQ(StartMessage(in), "Invalid device number");
}

TEST(AudioCaptureIn, StartFailures) {
  PulseServer server;
  TProbeAudioIn in;
  SetFormat(in, 16, 44100, 2);
  ASSERT_EQ(in.CaptureDeviceCount(), 2);

  // The device number must lie inside the list.
  for (int32_t bad : {2, -1}) {
    in.DeviceNumber = bad;
    EXPECT_EQ(StartMessage(in), "Invalid device number") << bad;
  }

  // Already started.
  in.DeviceNumber = 0;
  ASSERT_EQ(StartMessage(in), "");
  EXPECT_EQ(StartMessage(in), "The component is busy");
  in.StopSource();

  // A format the server cannot carry.
  SetFormat(in, 12, 44100, 2);
  EXPECT_EQ(StartMessage(in), "Failed to create DirectSound buffer");
  in.StopSource();
  SetFormat(in, 16, 44100, 2);

  // A device that went away after the list was made.
  in.DeviceNumber = DeviceIndex(in, "Monitor of Null Output");
  ASSERT_EQ(server.Pactl({"unload-module", "module-null-sink"}).ExitCode, 0);
  EXPECT_EQ(StartMessage(in), "Failed to create DirectSound buffer");
  in.StopSource();

  // No server any more: the server's own words follow the fixed text.
  in.DeviceNumber = 0;
  server.Stop();
  EXPECT_EQ(StartMessage(in), "Failed to create DirectSound device: Connection refused");
  in.StopSource();

  // Not started at all.
  uint8_t* buffer = nullptr;
  uint32_t bytes = 100;
  try {
    in.ProduceBlock(buffer, bytes);
    ADD_FAILURE() << "no exception";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "The Stream is not opened");
  }
}

TEST(AudioCaptureIn, FailedStartMakesAnEmptyRecording) {
  PulseServer server;
  TDXAudioIn in;
  SetFormat(in, 16, 44100, 2);
  in.DeviceNumber = in.CaptureDeviceCount();
  test::TempDir dir;
  TWaveOut sink;
  sink.SetInput(&in);
  sink.SetFileName(dir.File("none.wav"));
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  ASSERT_TRUE(test::PumpUntil([&] { return done > 0; }, 10s));
  EXPECT_EQ(sink.GetFailureText(), "");
  auto wav = test::ReadWav(dir.File("none.wav"));
  EXPECT_EQ(wav.DataBytes, 0u);
  // The source is idle again: a good device number now records.
  in.DeviceNumber = 0;
  in.SetRecTime(1);
  sink.StartOutput();
  ASSERT_TRUE(test::PumpUntil([&] { return done > 1; }, 15s));
  EXPECT_EQ(test::ReadWav(dir.File("none.wav")).DataBytes, 176400u);
}

// Pulls blocks as the WAV sink does until the source says there is no more.
int64_t PullAll(TDXAudioIn& in, uint32_t step = 16384) {
  int64_t total = 0;
  for (;;) {
    uint8_t* buffer = nullptr;
    uint32_t bytes = step;
    in.NextBlock(buffer, bytes);
    if (bytes == 0) return total;
    EXPECT_LE(bytes, step);
    total += bytes;
  }
}

TEST(AudioCaptureIn, RecTimeLimitsWhatIsHandedOut) {
  PulseServer server({}, true);
  TProbeAudioIn in;
  SetFormat(in, 16, 44100, 2);
  in.DeviceNumber = DeviceIndex(in, PulseServer::kToneDescription);
  ASSERT_GT(in.DeviceNumber, 0);

  // 10 s at 44100 Hz, 16 bits, 2 channels: exactly 1764000 bytes, the last block cut to fit.
  in.SetRecTime(10);
  in.OpenInput();
  EXPECT_EQ(in.SamplesToRead, 441000);
  EXPECT_EQ(in.Total(), 1764000);
  EXPECT_EQ(PullAll(in, 16000), 1764000);
  EXPECT_EQ(PullAll(in), 0);
  in.CloseInput();

  // RecTime 0, or SamplesToRead 0 without a time: nothing at all.
  in.SetRecTime(0);
  in.OpenInput();
  EXPECT_EQ(PullAll(in), 0);
  in.CloseInput();
  in.SetRecTime(-1);
  in.SamplesToRead = 0;
  in.OpenInput();
  EXPECT_EQ(PullAll(in), 0);
  in.CloseInput();
}

struct FormatCase {
  uint32_t Bits, Rate, Channels;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.Bits << " bits, " << c.Rate << " Hz, " << c.Channels << " ch";
}

class AudioCaptureFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioCaptureFormat, ThreeSecondsIntoWav) {
  const FormatCase c = GetParam();
  PulseServer server({}, true);
  TDXAudioIn in;
  SetFormat(in, c.Bits, c.Rate, c.Channels);
  in.DeviceNumber = DeviceIndex(in, PulseServer::kToneDescription);
  ASSERT_GT(in.DeviceNumber, 0);
  std::atomic<int> overruns{0};
  in.OnOverrun = [&](TAuComponent*) { ++overruns; };

  test::TempDir dir;
  const std::string file = dir.File("tone.wav");
  TWaveOut sink;
  sink.SetInput(&in);
  sink.SetFileName(file);
  const uint64_t mark = server.ToneFrames();
  sink.StartOutput();
  // Three seconds of the source's sound, however long a loaded machine takes to deliver them.
  ASSERT_TRUE(test::PumpUntil([&] { return server.ToneFrames() >= mark + 3 * 44100; }, 60s));
  sink.StopOutput(false);
  const double delivered = static_cast<double>(server.ToneFrames() - mark) / 44100;
  EXPECT_EQ(sink.GetFailureText(), "");
  // A reader kept away longer than the ring lasts loses sound, and must say so.
  EXPECT_EQ(in.OverrunCount(), overruns.load());

  auto wav = test::ReadWav(file);
  EXPECT_EQ(wav.Bits, c.Bits);
  EXPECT_EQ(wav.Rate, c.Rate);
  EXPECT_EQ(wav.Channels, c.Channels);
  EXPECT_EQ(wav.DataBytes, wav.Data.size());
  const double seconds = static_cast<double>(wav.DataBytes) / (c.Rate * c.Channels * (c.Bits / 8));
  // Not more than the source delivered (and what waited in its pipe), nor much less: only the
  // sound still on its way at the stop is missing.
  EXPECT_LE(seconds, delivered + 0.1);
  EXPECT_GE(seconds, in.OverrunCount() == 0 ? delivered - 0.5 : 0.5);

  // An independent reader agrees on the length.
  if (test::HaveProgram("soxi")) {
    auto r = test::RunProcess({"soxi", "-D", file});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NEAR(std::stod(r.Out), seconds, 0.001);
  }

  const auto* data = reinterpret_cast<const uint8_t*>(wav.Data.data());
  for (uint32_t ch = 0; ch < c.Channels; ++ch) {
    auto x = test::DecodePcmChannel(data, wav.Data.size(), c.Bits, c.Channels, ch);
    EXPECT_EQ(test::DominantFrequency(x, c.Rate), 1000) << "channel " << ch;
    EXPECT_LT(test::LongestSilence(x, c.Rate), 0.010) << "channel " << ch;
    // The source's tone never breaks: past the resampler's first few milliseconds, neither may
    // the recording, unless an overrun was reported.
    x.erase(x.begin(), x.begin() + std::min<std::size_t>(x.size(), c.Rate / 50));
    if (in.OverrunCount() == 0) {
      EXPECT_LT(test::LargestToneBreak(x, c.Rate, 1000), 0.1) << "channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioCaptureFormat,
                         ::testing::Values(FormatCase{8, 22050, 1}, FormatCase{8, 44100, 2},
                                           FormatCase{16, 44100, 2}, FormatCase{16, 48000, 1},
                                           FormatCase{24, 48000, 2}, FormatCase{24, 22050, 1}),
                         [](const ::testing::TestParamInfo<FormatCase>& p) {
                           return std::to_string(p.param.Bits) + "bit_" +
                                  std::to_string(p.param.Rate) + "Hz_" +
                                  std::to_string(p.param.Channels) + "ch";
                         });

TEST(AudioCaptureIn, OverrunIsCountedReportedAndSkipsToTheNewestSound) {
  PulseServer server({}, true);
  TDXAudioIn in;
  SetFormat(in, 16, 44100, 2);
  in.DeviceNumber = DeviceIndex(in, PulseServer::kToneDescription);
  ASSERT_GT(in.DeviceNumber, 0);
  std::atomic<int> overruns{0};
  TAuComponent* sender = nullptr;
  in.OnOverrun = [&](TAuComponent* s) {
    sender = s;
    ++overruns;
  };
  JoinEvents();  // the event thread, as a sink would have it

  const uint32_t ring = 65536 * 4;
  in.OpenInput();
  uint8_t* buffer = nullptr;
  uint32_t bytes = ring;
  in.NextBlock(buffer, bytes);  // one refill: about 200 ms
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, ring);
  EXPECT_EQ(in.OverrunCount(), 0);

  // The reader stays away longer than the ring lasts (65536 frames): until the source has
  // delivered a second more than that.
  ASSERT_TRUE(server.WaitForTone(server.ToneFrames(), 65536 + 44100, 60s));
  bytes = ring;
  in.NextBlock(buffer, bytes);
  EXPECT_EQ(bytes, ring);
  EXPECT_EQ(in.OverrunCount(), 1);
  auto x = test::DecodePcmChannel(buffer, bytes, 16, 2);
  EXPECT_LT(test::LargestToneBreak(x, 44100, 1000), 0.002);  // one unbroken stretch
  std::string lapped(reinterpret_cast<const char*>(buffer), bytes);

  // Caught up again: no further overrun, and the next block continues the last one seamlessly.
  bytes = ring;
  in.NextBlock(buffer, bytes);
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, ring);
  EXPECT_EQ(in.OverrunCount(), 1);
  lapped.append(reinterpret_cast<const char*>(buffer), bytes);
  x = test::DecodePcmChannel(reinterpret_cast<const uint8_t*>(lapped.data()), lapped.size(), 16, 2);
  EXPECT_LT(test::LargestToneBreak(x, 44100, 1000), 0.002);
  in.CloseInput();

  ASSERT_TRUE(test::PumpUntil([&] { return overruns > 0; }, 5s));
  EXPECT_EQ(sender, &in);
  EXPECT_EQ(overruns.load(), 1);
  LeaveEvents();
}

TEST(AudioCaptureIn, ServerGoingAwayCompletesTheFile) {
  PulseServer server({}, true);
  TDXAudioIn in;
  SetFormat(in, 16, 44100, 2);
  in.DeviceNumber = DeviceIndex(in, PulseServer::kToneDescription);
  ASSERT_GT(in.DeviceNumber, 0);
  test::TempDir dir;
  const std::string file = dir.File("cut.wav");
  TWaveOut sink;
  sink.SetInput(&in);
  sink.SetFileName(file);
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  const uint64_t mark = server.ToneFrames();
  sink.StartOutput();
  ASSERT_TRUE(test::PumpUntil([&] { return server.ToneFrames() >= mark + 44100; }, 60s));
  server.Stop();
  const double delivered = static_cast<double>(server.ToneFrames() - mark) / 44100;
  // The sound ends by itself, as an exhausted source: no stop request is needed.
  ASSERT_TRUE(test::PumpUntil([&] { return done > 0; }, 60s));
  EXPECT_EQ(sink.GetFailureText(), "");
  auto wav = test::ReadWav(file);
  EXPECT_EQ(wav.DataBytes, wav.Data.size());
  const double seconds = wav.DataBytes / 176400.0;
  // What arrived is kept; only what was still inside the server is lost with it.
  EXPECT_GT(seconds, delivered - 0.5);
  EXPECT_LE(seconds, delivered + 0.1);
}

}  // namespace
}  // namespace qc
