// quillo-cli convert: a WAV file to MP3 (as after a recording with MP3 output) or to WAV
// (PCM, or IMA ADPCM with --adpcm).
//
//   quillo-cli convert IN.wav OUT.mp3 [--bitrate 64|96|128|160|192] [--quality 0-9]
//   quillo-cli convert IN.wav OUT.wav [--adpcm]
//
// Progress in percent goes to stderr; a failure prints the sink's message and exits with 1.

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "audio/mp3_out.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "cli/commands.h"
#include "core/main_thread.h"
#include "core/translate.h"

namespace qc::cli {
namespace {

// The usage on standard output for --help (exit 0), on standard error for a bad command line.
int Usage(bool asked = false) {
  std::fputs(Tr("Cli",
                "usage: quillo-cli convert IN.wav OUT.mp3 [--bitrate 64|96|128|160|192] "
                "[--quality 0-9]\n"
                "       quillo-cli convert IN.wav OUT.wav [--adpcm]\n")
                 .c_str(),
             asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// One of quillo-cli convert's own lines on standard error.
void Say(const std::string& text) {
  std::fprintf(stderr, "quillo-cli: convert: %s\n", text.c_str());
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

int RunConvert(int argc, char** argv) {
  std::string in, out;
  int bitrate = 128;
  int quality = 5;
  bool adpcm = false, mp3Options = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(true);
    if (a == "--bitrate" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v != "64" && v != "96" && v != "128" && v != "160" && v != "192") return Usage();
      bitrate = std::stoi(v);
      mp3Options = true;
    } else if (a == "--quality" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v.size() != 1 || v[0] < '0' || v[0] > '9') return Usage();
      quality = v[0] - '0';
      mp3Options = true;
    } else if (a == "--adpcm") {
      adpcm = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return Usage();
    }
  }
  if (in.empty() || out.empty()) return Usage();
  const bool toMp3 = EndsWith(out, ".mp3");
  if (!toMp3 && !EndsWith(out, ".wav")) return Usage();
  if ((toMp3 && adpcm) || (!toMp3 && mp3Options)) return Usage();

  // A full disk or a file size limit ends the run with a message, not with a signal.
  std::signal(SIGXFSZ, SIG_IGN);

  TWaveIn source;
  source.SetFileName(in);
  try {
    if (source.InChannels() == 0 || source.InBitsPerSample() == 0) {
      Say(FillIn(Tr("Cli", "%1 holds no sound in a format this program reads"), {in}));
      return 1;
    }
    const uint32_t rate = source.InSampleRate();
    if (rate < kMinSampleRate || rate > kMaxSampleRate) {
      Say(FillIn(
          Tr("Cli", "%1: a sample rate of %2 Hz is not sound this program converts (%3 to %4 Hz)"),
          {in, std::to_string(rate), std::to_string(kMinSampleRate),
           std::to_string(kMaxSampleRate)}));
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillo-cli: convert: %s\n", e.what());
    return 1;
  }

  // The output is written beside its name under an exclusive temporary one and replaces an
  // existing file only when it is complete; converting a file onto itself is refused.
  struct stat inInfo {
  }, outInfo{};
  if (::stat(out.c_str(), &outInfo) == 0 && ::stat(in.c_str(), &inInfo) == 0 &&
      inInfo.st_dev == outInfo.st_dev && inInfo.st_ino == outInfo.st_ino) {
    Say(FillIn(Tr("Cli", "Cannot create file %1: it is the input"), {out}));
    return 1;
  }
  const size_t slash = out.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
  std::unique_ptr<TAuFileStream> file =
      TAuFileStream::CreateExclusive(folder, ".quillo-convert-", toMp3 ? ".mp3" : ".wav", 0666);
  if (!file) {
    Say(FillIn(Tr("Cli", "Cannot create file %1: %2"), {out, std::strerror(errno)}));
    return 1;
  }
  struct TRemoveUnlessKept {
    TAuFileStream& File;
    bool Kept = false;
    ~TRemoveUnlessKept() {
      if (!Kept) File.RemoveName();
    }
  } cleanup{*file};

  std::unique_ptr<TAuFileOut> sink;
  if (toMp3) {
    auto mp3 = std::make_unique<TMP3Out>();
    mp3->BitRate = bitrate == 64    ? br64
                   : bitrate == 96  ? br96
                   : bitrate == 160 ? br160
                   : bitrate == 192 ? br192
                                    : br128;
    mp3->Quality = static_cast<TMP3Quality>(quality);
    mp3->Mode = source.InChannels() == 1 ? MONO : STEREO;
    sink = std::move(mp3);
  } else {
    auto wav = std::make_unique<TWaveOut>();
    wav->SetWavType(adpcm ? wtDVIADPCM : wtPCM);
    sink = std::move(wav);
  }
  sink->AttachSinkStream(file.get());
  sink->SetInput(&source);
  sink->SetStepSleep(0);

  bool done = false;
  int shown = -2;
  sink->OnProgress = [&](TAuComponent*) {
    int p = sink->ProgressPercent();
    if (p >= 0 && p != shown) {
      shown = p;
      std::fprintf(stderr, "\r%3d%%", p);
    }
  };
  sink->OnDone = [&](TAuComponent*) { done = true; };
  try {
    sink->StartOutput();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillo-cli: convert: %s\n", e.what());
    return 1;
  }
  ServeWhileNot([&] { return done; }, std::chrono::milliseconds(20));
  if (shown >= 0) std::fprintf(stderr, "\n");
  std::string failure = sink->GetFailureText();
  sink.reset();
  if (failure.empty()) {
    if (file->RenameTo(out)) {
      cleanup.Kept = true;
    } else {
      failure = FillIn(Tr("Cli", "Cannot create file %1: %2"), {out, std::strerror(errno)});
    }
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "quillo-cli: convert: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}

}  // namespace qc::cli
