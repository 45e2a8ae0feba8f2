// The PulseAudio layer against a private server: the source list and the record ring.

#include "platform/pulse/pulse_capture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/text_codec.h"
#include "support/pulse_server.h"
#include "support/sound_analysis.h"
#include "support/temp_dir.h"

namespace qc::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PulseCutUtf8, KeepsWholeCharacters) {
  const std::string ja = "日本語";  // three 3-byte characters
  struct Case {
    std::string Text;
    std::size_t Max;
    std::string Want;
  } cases[] = {
      {"abc", 127, "abc"},
      {"abcdef", 3, "abc"},
      {"", 5, ""},
      {ja, 9, ja},
      {ja, 8, "日本"},
      {ja, 7, "日本"},
      {ja, 6, "日本"},
      {ja, 5, "日"},
      {"a" + ja, 3, "a"},
      {"\xC3\xA4\xC3\xB6", 3, "\xC3\xA4"},  // ä ö, cut inside ö
      {"\xF0\x9F\x8E\xA4x", 3, ""},         // a 4-byte character cut
      {"\xF0\x9F\x8E\xA4x", 4, "\xF0\x9F\x8E\xA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.Text, c.Max), c.Want) << c.Text << " / " << c.Max;
}

TEST(PulseSources, DefaultFirstThenEveryOtherSourceOnce) {
  test::PulseServer server;
  auto list = EnumeratePulseSources(16, 127);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Id, "");
  EXPECT_EQ(list[0].Description, "Sine source at 1000 Hz");
  EXPECT_EQ(list[1].Id, "qcnull.monitor");
  EXPECT_EQ(list[1].Description, "Monitor of Null Output");

  // Another default: it moves to the front, the sine source keeps a place of its own.
  ASSERT_EQ(server.Pactl({"set-default-source", "qcnull.monitor"}).ExitCode, 0);
  list = EnumeratePulseSources(16, 127);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Id, "");
  EXPECT_EQ(list[0].Description, "Monitor of Null Output");
  EXPECT_EQ(list[1].Id, "qcsine");
}

TEST(PulseSources, AtMostSixteenAndNamesCutWithoutSplittingCharacters) {
  // 120 ASCII bytes and three 3-byte characters: 129 bytes, cut to 126 (the 127th byte would
  // split the last character).
  const std::string longName = std::string(120, 'x') + "日本語";
  std::vector<std::string> extra = {
      "load-module module-null-source source_name=long description=\"" + longName + "\""};
  for (int i = 0; i < 18; ++i)
    extra.push_back("load-module module-null-source source_name=n" + std::to_string(i));
  test::PulseServer server(extra);
  auto list = EnumeratePulseSources(16, 127);
  ASSERT_EQ(list.size(), 16u);
  auto it =
      std::find_if(list.begin(), list.end(), [](const TPulseSource& s) { return s.Id == "long"; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->Description, std::string(120, 'x') + "日本");
  for (const auto& s : list) EXPECT_LE(s.Description.size(), 127u);
}

TEST(PulseSources, NoServerGivesNoSourcesQuickly) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/qc-no-such-server/native", 1);
  const auto start = Clock::now();
  EXPECT_TRUE(EnumeratePulseSources(16, 127).empty());
  TPulseCapture capture;
  int rc = capture.Connect();
  EXPECT_NE(rc, 0);
  EXPECT_EQ(PulseErrorText(rc), "Connection refused");
  EXPECT_LT(Clock::now() - start, 3s);
  ::unsetenv("PULSE_SERVER");
}

TEST(PulseSources, SilentServerTimesOut) {
  // A socket that takes connections and never answers: the connection attempt must give up.
  test::TempDir dir;
  const std::string path = dir.File("native");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
  const auto start = Clock::now();
  EXPECT_TRUE(EnumeratePulseSources(16, 127, 500ms).empty());
  TPulseCapture capture;
  EXPECT_EQ(PulseErrorText(capture.Connect(500ms)), "Timeout");
  EXPECT_LT(Clock::now() - start, 3s);
  ::unsetenv("PULSE_SERVER");
  ::close(fd);
}

TEST(PulseSources, ServerWithoutSourcesGivesNone) {
  test::PulseServer server;
  ASSERT_EQ(server.Pactl({"unload-module", "module-sine-source"}).ExitCode, 0);
  ASSERT_EQ(server.Pactl({"unload-module", "module-null-sink"}).ExitCode, 0);
  EXPECT_TRUE(EnumeratePulseSources(16, 127).empty());
}

// Opens source id at the format, starts it, and returns it running.
std::unique_ptr<TPulseCapture> OpenRunning(const std::string& id, unsigned bits, unsigned rate,
                                           unsigned channels, std::size_t frames = 65536) {
  auto capture = std::make_unique<TPulseCapture>();
  EXPECT_EQ(capture->Connect(), 0);
  EXPECT_EQ(capture->CreateStream(id, bits, rate, channels, frames * channels * (bits / 8)), 0);
  EXPECT_EQ(capture->Start(), 0);
  return capture;
}

// Reads everything captured so far (at most a ring's worth), as the capture source does.
std::string TakeAll(TPulseCapture& capture, bool* lapped = nullptr) {
  std::uint64_t n = std::min<std::uint64_t>(capture.Captured(), capture.RingBytes());
  std::string out(n, '\0');
  bool l = capture.Read(out.data(), out.size());
  if (lapped) *lapped = l;
  return out;
}

// Waits until Captured() reaches bytes; false after a generous deadline.
bool WaitForCaptured(TPulseCapture& capture, std::uint64_t bytes) {
  const auto deadline = Clock::now() + 60s;
  while (capture.Captured() < bytes) {
    if (Clock::now() > deadline) return false;
    capture.WaitForData(100ms);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Reads until at least bytes arrived in one unlapped stretch. A reader kept away longer than the
// ring lasts (a loaded machine) is told so by Read and starts the stretch again.
std::string ReadStretch(TPulseCapture& capture, std::size_t bytes) {
  std::string data;
  const auto deadline = Clock::now() + 60s;
  while (data.size() < bytes && Clock::now() < deadline) {
    capture.WaitForData(1s);
    bool lapped = false;
    std::string piece = TakeAll(capture, &lapped);
    if (lapped) data.clear();
    data += piece;
  }
  return data;
}

TEST(PulseCapture, DeliversTheToneInEachFormat) {
  test::PulseServer server({}, true);
  struct Case {
    unsigned Bits, Rate, Channels;
    double BreakLimit;  // quantisation noise of the format, relative to the tone's peak
  } cases[] = {
      {8, 22050, 1, 0.08}, {16, 44100, 2, 0.002}, {24, 48000, 2, 0.001}, {16, 22050, 1, 0.002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bits) + " bits " + std::to_string(c.Rate) + " Hz " +
                 std::to_string(c.Channels) + " ch");
    auto capture = OpenRunning(test::PulseServer::kToneSource, c.Bits, c.Rate, c.Channels);
    EXPECT_EQ(capture->FrameBytes(), c.Channels * c.Bits / 8);
    // The first piece may begin with the resampler settling: start after it.
    ASSERT_TRUE(WaitForCaptured(*capture, 1));
    TakeAll(*capture);
    // 0.6 s of sound, however long the source takes to deliver it on a loaded machine.
    const std::size_t want = c.Rate * 6 / 10 * capture->FrameBytes();
    std::string data = ReadStretch(*capture, want);
    ASSERT_GE(data.size(), want);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    for (unsigned ch = 0; ch < c.Channels; ++ch) {
      auto x = test::DecodePcmChannel(p, data.size(), c.Bits, c.Channels, ch);
      // It is the 1 kHz tone, in one piece: the source's tone never breaks, so any break is ours.
      EXPECT_EQ(test::DominantFrequency(x, c.Rate), 1000);
      EXPECT_LT(test::LongestSilence(x, c.Rate), 0.010);
      EXPECT_LT(test::LargestToneBreak(x, c.Rate, 1000), c.BreakLimit);
    }
  }
}

TEST(PulseCapture, LappedRingIsDetectedAndOnlyTheNewestSoundHandedOut) {
  test::PulseServer server({}, true);
  auto capture = OpenRunning(test::PulseServer::kToneSource, 16, 44100, 2);
  const std::size_t ring = capture->RingBytes();
  ASSERT_EQ(ring, 65536u * 4);
  ASSERT_TRUE(WaitForCaptured(*capture, 4410 * 4));
  bool lapped = true;
  std::string before = TakeAll(*capture, &lapped);
  EXPECT_FALSE(lapped);
  // The reader stays away until the writer has gone a quarter of a ring past it.
  ASSERT_TRUE(WaitForCaptured(*capture, ring + ring / 4));
  std::string after = TakeAll(*capture, &lapped);
  EXPECT_TRUE(lapped);
  EXPECT_EQ(after.size(), ring);
  // The ring's content is one unbroken stretch: no stale part spliced to a fresh one.
  auto x = test::DecodePcmChannel(reinterpret_cast<const std::uint8_t*>(after.data()), after.size(),
                                  16, 2);
  EXPECT_LT(test::LargestToneBreak(x, 44100, 1000), 0.002);
  // After the lap the reader follows the writer again, without a break between reads.
  ASSERT_TRUE(WaitForCaptured(*capture, 4410 * 4));
  std::string next = TakeAll(*capture, &lapped);
  EXPECT_FALSE(lapped);
  std::string joined = after + next;
  x = test::DecodePcmChannel(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size(),
                             16, 2);
  EXPECT_LT(test::LargestToneBreak(x, 44100, 1000), 0.002);
  // The sound skipped was the oldest: a splice of the first read onto the newest would break.
  std::string spliced = before + after;
  x = test::DecodePcmChannel(reinterpret_cast<const std::uint8_t*>(spliced.data()), spliced.size(),
                             16, 2);
  EXPECT_GT(test::LargestToneBreak(x, 44100, 1000), 0.01);
}

TEST(PulseCapture, ServerGoingAwayEndsTheStreamAndKeepsWhatArrived) {
  test::PulseServer server;
  auto capture = OpenRunning("", 16, 44100, 2);
  ASSERT_TRUE(WaitForCaptured(*capture, 1));
  bool ended = true;
  EXPECT_GT(capture->Captured(&ended), 0u);
  EXPECT_FALSE(ended);
  server.Stop();
  const auto start = Clock::now();
  capture->WaitForData(5s);  // returns at once: data is waiting
  while (!ended && Clock::now() - start < 30s) {
    capture->Captured(&ended);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
  std::string rest = TakeAll(*capture);
  EXPECT_GT(rest.size(), 0u);
  EXPECT_EQ(capture->Captured(), 0u);
  // Nothing more will come: waiting for it ends at once.
  const auto waitStart = Clock::now();
  capture->WaitForData(10s);
  EXPECT_LT(Clock::now() - waitStart, 5s);
}

TEST(PulseCapture, RefusedStreams) {
  test::PulseServer server;
  struct Case {
    std::string Id;
    unsigned Bits, Rate, Channels;
    std::string Want;
  } cases[] = {
      {"no-such-source", 16, 44100, 2, "No such entity"},
      {"", 12, 44100, 2, "Invalid argument"},
      {"", 32, 44100, 2, "Invalid argument"},
      {"", 16, 0, 2, "Invalid argument"},
      {"", 16, 44100, 0, "Invalid argument"},
      {"", 16, 44100, 300, "Invalid argument"},
  };
  for (const auto& c : cases) {
    TPulseCapture capture;
    ASSERT_EQ(capture.Connect(), 0);
    EXPECT_EQ(PulseErrorText(capture.CreateStream(c.Id, c.Bits, c.Rate, c.Channels, 65536)), c.Want)
        << c.Id << " " << c.Bits << "/" << c.Rate << "/" << c.Channels;
  }
}

}  // namespace
}  // namespace qc::platform
