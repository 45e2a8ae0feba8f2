// MP3 file sink on the LAME encoder, bound with dlopen.

#include "audio/mp3_out.h"

#include "core/le_bytes.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace qc {
namespace {

constexpr uint32_t kStepBytes = 16384;
// Output buffer for one step: LAME asks for 1.25 x samples + 7200 bytes, and a step never
// hands it more than 8192 frames.
constexpr int32_t kMp3BufferSize = 17440;
constexpr uint32_t kMaxStepFrames = 8192;
// A decoded MP3 stream starts with this many samples of delay (the encoder's 576 and the
// decoder's 529). An MP3 file carries them in its LAME tag for players to cut; a stream inside
// an AVI file has no such tag, so streaming leaves out this much sound at the start instead,
// and the sound keeps its place against the picture.
constexpr double kMp3DelaySamples = 576 + 529;
constexpr const char* kLameMissing = "libmp3lame.so.0 library could not be loaded.";

// The encoder functions used, with the prototypes of LAME's public interface.
struct TLameApi {
  void* (*lame_init)();
  int (*lame_set_num_samples)(void*, unsigned long);
  int (*lame_set_in_samplerate)(void*, int);
  int (*lame_set_num_channels)(void*, int);
  int (*lame_set_out_samplerate)(void*, int);
  int (*lame_set_mode)(void*, int);
  int (*lame_set_copyright)(void*, int);
  int (*lame_set_original)(void*, int);
  int (*lame_set_error_protection)(void*, int);
  int (*lame_set_bWriteVbrTag)(void*, int);
  int (*lame_set_VBR)(void*, int);
  int (*lame_set_VBR_q)(void*, int);
  int (*lame_set_VBR_min_bitrate_kbps)(void*, int);
  int (*lame_set_VBR_max_bitrate_kbps)(void*, int);
  int (*lame_set_brate)(void*, int);
  int (*lame_set_quality)(void*, int);
  int (*lame_init_params)(void*);
  int (*lame_encode_buffer_interleaved)(void*, short*, int, unsigned char*, int);
  void (*id3tag_init)(void*);
  int (*lame_encode_flush)(void*, unsigned char*, int);
  int (*lame_close)(void*);
  // Optional: the filled-in info frame that LAME reserves at the start of the stream.
  size_t (*lame_get_lametag_frame)(void*, unsigned char*, size_t);
};

std::mutex BindingLock;
void* LameModule = nullptr;
bool LameLoaded = false;
int LameUsers = 0;
TLameApi Lame{};
std::string LibraryOverride;

template <typename F>
bool Bind(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(LameModule, name));
  return slot != nullptr;
}

// Binds the library for one more user. A library that lacks one of the functions used counts
// as missing.
void LoadLameLibrary() {
  std::lock_guard lock(BindingLock);
  ++LameUsers;
  if (LameLoaded || LameModule != nullptr) return;
  std::string name = "libmp3lame.so.0";
  if (!LibraryOverride.empty()) {
    name = LibraryOverride;
  } else if (const char* env = std::getenv("QC_LAME_LIBRARY"); env != nullptr && *env != 0) {
    name = env;
  }
  LameModule = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (LameModule == nullptr) return;
  bool all =
      Bind(Lame.lame_init, "lame_init") &&
      Bind(Lame.lame_set_num_samples, "lame_set_num_samples") &&
      Bind(Lame.lame_set_in_samplerate, "lame_set_in_samplerate") &&
      Bind(Lame.lame_set_num_channels, "lame_set_num_channels") &&
      Bind(Lame.lame_set_out_samplerate, "lame_set_out_samplerate") &&
      Bind(Lame.lame_set_mode, "lame_set_mode") &&
      Bind(Lame.lame_set_copyright, "lame_set_copyright") &&
      Bind(Lame.lame_set_original, "lame_set_original") &&
      Bind(Lame.lame_set_error_protection, "lame_set_error_protection") &&
      Bind(Lame.lame_set_bWriteVbrTag, "lame_set_bWriteVbrTag") &&
      Bind(Lame.lame_set_VBR, "lame_set_VBR") && Bind(Lame.lame_set_VBR_q, "lame_set_VBR_q") &&
      Bind(Lame.lame_set_VBR_min_bitrate_kbps, "lame_set_VBR_min_bitrate_kbps") &&
      Bind(Lame.lame_set_VBR_max_bitrate_kbps, "lame_set_VBR_max_bitrate_kbps") &&
      Bind(Lame.lame_set_brate, "lame_set_brate") &&
      Bind(Lame.lame_set_quality, "lame_set_quality") &&
      Bind(Lame.lame_init_params, "lame_init_params") &&
      Bind(Lame.lame_encode_buffer_interleaved, "lame_encode_buffer_interleaved") &&
      Bind(Lame.id3tag_init, "id3tag_init") && Bind(Lame.lame_encode_flush, "lame_encode_flush") &&
      Bind(Lame.lame_close, "lame_close");
  Bind(Lame.lame_get_lametag_frame, "lame_get_lametag_frame");
  if (!all) {
    dlclose(LameModule);
    LameModule = nullptr;
    Lame = TLameApi{};
    return;
  }
  LameLoaded = true;
}

// Releases one user's binding; the library goes when the last user does.
void UnloadLameLibrary() {
  std::lock_guard lock(BindingLock);
  if (LameUsers > 0) --LameUsers;
  if (LameUsers > 0) return;
  LameLoaded = false;
  if (LameModule != nullptr) dlclose(LameModule);
  LameModule = nullptr;
  Lame = TLameApi{};
}

}  // namespace

int BitRateKbps(TMP3BitRate rate) {
  static const int kKbps[] = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                              96, 112, 128, 144, 160, 192, 224, 256, 320};
  const unsigned i = rate;
  return i < sizeof kKbps / sizeof kKbps[0] ? kKbps[i] : 0;
}

TMP3Out::TMP3Out() { LoadLameLibrary(); }

TMP3Out::~TMP3Out() {
  ShutdownOutput();
  UnloadLameLibrary();
}

bool TMP3Out::LameAvailable() {
  LoadLameLibrary();
  bool loaded;
  {
    std::lock_guard lock(BindingLock);
    loaded = LameLoaded;
  }
  UnloadLameLibrary();
  return loaded;
}

void TMP3Out::SetLameLibraryName(const std::string& name) {
  std::lock_guard lock(BindingLock);
  LibraryOverride = name;
}

void TMP3Out::PrepareOutput() {
  if (!LameLoaded) throw EAuException(kLameMissing);
  if (SinkStream == nullptr) {
    if (FileNameW.empty()) throw EAuException("File name is not assigned.");
    SinkStream = new TAuFileStream(FileNameW, TAuFileStream::fmCreate);
    SinkStreamGiven = false;
  }
  StreamStart = SinkStream->Position();
  OpenSource();
  TAuInput* in = Input();
  RunBits = in->InBitsPerSample();
  RunChannels = in->InChannels();
  const uint32_t rate = in->InSampleRate();
  if (RunChannels < 1 || RunChannels > 2 ||
      (RunBits != 8 && RunBits != 16 && RunBits != 24 && RunBits != 32))
    throw EAuException("Cannot encode this sound format into MP3.");
  const uint32_t frameBytes = RunBits / 8 * RunChannels;
  // Whole frames, and never more frames than the output buffer is sized for.
  RequestBytes = std::min(kStepBytes, kMaxStepFrames * frameBytes);
  RequestBytes -= RequestBytes % frameBytes;

  Encoder = Lame.lame_init();
  if (Encoder == nullptr) throw std::runtime_error("LAME init failed");
  const int64_t total = in->GetTotalBytes();
  // LAME reads all ones as "count unknown".
  unsigned long frames = 0xFFFFFFFFul;
  if (total > 0) {
    const int64_t count = total / frameBytes;
    if (count < 0xFFFFFFFFLL) frames = static_cast<unsigned long>(count);
  }
  Lame.lame_set_num_samples(Encoder, frames);
  Lame.lame_set_in_samplerate(Encoder, static_cast<int>(rate));
  Lame.lame_set_num_channels(Encoder, 2);  // mono is widened to two equal channels
  int outRate = 0;
  switch (SampleRate) {
    case sr32kHz:
      outRate = 32000;
      break;
    case sr41kHz:
      outRate = 44100;
      break;  // the MP3 rate meant by "41 kHz"
    case sr48kHz:
      outRate = 48000;
      break;
    default:
      outRate = 0;
      break;
  }
  if (rate < 41000) outRate = 32000;
  SkipFrames = 0;
  if (StreamMode) {
    outRate = static_cast<int>(OutputRate(rate, SampleRate));
    Lame.lame_set_bWriteVbrTag(Encoder, 0);
    SkipFrames = std::llround(kMp3DelaySamples * rate / outRate);
  }
  Lame.lame_set_out_samplerate(Encoder, outRate);
  Lame.lame_set_mode(Encoder, RunChannels == 1 ? static_cast<int>(MONO) : static_cast<int>(Mode));
  Lame.lame_set_copyright(Encoder, Copyright ? 1 : 0);
  Lame.lame_set_original(Encoder, Original ? 1 : 0);
  Lame.lame_set_error_protection(Encoder, CRC ? 1 : 0);
  if (EnableVBR) {
    if (WriteVBRHeader) Lame.lame_set_bWriteVbrTag(Encoder, 1);
    Lame.lame_set_VBR(Encoder, 2);
    Lame.lame_set_VBR_q(Encoder, VBRQuality);
    if (VBRMaxBitrate < VBRMinBitrate) std::swap(VBRMinBitrate, VBRMaxBitrate);
    Lame.lame_set_VBR_min_bitrate_kbps(Encoder, VBRMinBitrate);
    Lame.lame_set_VBR_max_bitrate_kbps(Encoder, VBRMaxBitrate);
  } else {
    Lame.lame_set_brate(Encoder, BitRateKbps(BitRate));
    Lame.lame_set_quality(Encoder, Quality <= ql9 ? static_cast<int>(Quality) : 0);
  }
  if (Lame.lame_init_params(Encoder) == -1) throw std::runtime_error("LAME init failed");
  Mp3BufferSize = kMp3BufferSize;
  Mp3Buffer.assign(static_cast<size_t>(Mp3BufferSize), 0);
}

const int16_t* TMP3Out::StereoSamples(const uint8_t* block, uint32_t bytes, int& frames) {
  const uint32_t sampleBytes = RunBits / 8;
  const uint32_t samples = bytes / sampleBytes / RunChannels * RunChannels;
  frames = static_cast<int>(samples / RunChannels);
  const bool aligned = reinterpret_cast<uintptr_t>(block) % alignof(int16_t) == 0;
  if (RunBits == 16 && RunChannels == 2 && aligned) {
    return reinterpret_cast<const int16_t*>(block);  // handed to the encoder as it is
  }
  Widened.resize(static_cast<size_t>(frames) * 2);
  auto sampleAt = [&](uint32_t i) -> int16_t {
    const uint8_t* p = block + static_cast<size_t>(i) * sampleBytes;
    switch (RunBits) {
      case 8:
        return static_cast<int16_t>((p[0] - 128) * 256);  // unsigned 8-bit
      case 16:
        return static_cast<int16_t>(GetLe16(p));
      case 24:
        return static_cast<int16_t>(GetLe16(p + 1));  // upper 16 of 24 bits
      default:
        return static_cast<int16_t>(GetLe16(p + 2));  // upper 16 of 32 bits
    }
  };
  if (RunChannels == 1) {
    for (int i = 0; i < frames; ++i) Widened[2 * i] = Widened[2 * i + 1] = sampleAt(i);
  } else {
    for (uint32_t i = 0; i < samples; ++i) Widened[i] = sampleAt(i);
  }
  return Widened.data();
}

bool TMP3Out::OutputStep(bool abort) {
  if (!OutputAllowed) return true;
  if (abort) return false;
  uint8_t* block = nullptr;
  uint32_t bytes = RequestBytes;
  Input()->NextBlock(block, bytes);
  if (bytes == 0 || block == nullptr) return false;
  int frames = 0;
  InputBlock = StereoSamples(block, bytes, frames);
  if (SkipFrames > 0) {
    const int skip = static_cast<int>(std::min<int64_t>(SkipFrames, frames));
    SkipFrames -= skip;
    InputBlock += static_cast<ptrdiff_t>(skip) * 2;
    frames -= skip;
  }
  if (frames == 0) return true;
  int n = Lame.lame_encode_buffer_interleaved(Encoder, const_cast<short*>(InputBlock), frames,
                                              Mp3Buffer.data(), Mp3BufferSize);
  if (n < 0) return false;  // the run ends as if the source were exhausted
  SinkStream->WriteBuffer(Mp3Buffer.data(), n);
  return true;
}

void TMP3Out::FinishOutput() {
  Lame.id3tag_init(Encoder);
  int n = Lame.lame_encode_flush(Encoder, Mp3Buffer.data(), Mp3BufferSize);
  if (n > 0) SinkStream->WriteBuffer(Mp3Buffer.data(), n);
  // LAME keeps the stream's first frame for its info tag (encoder delay and padding, frame
  // count); left empty it decodes as a frame of silence and players cannot trim the delay.
  if (Lame.lame_get_lametag_frame != nullptr && !StreamMode) {
    size_t tag = Lame.lame_get_lametag_frame(Encoder, Mp3Buffer.data(), Mp3Buffer.size());
    if (tag > 0 && tag <= Mp3Buffer.size()) {
      const int64_t end = SinkStream->Position();
      SinkStream->SetPosition(StreamStart);
      SinkStream->WriteBuffer(Mp3Buffer.data(), static_cast<int64_t>(tag));
      SinkStream->SetPosition(end);
    }
  }
  FreeSinkStream();
  CloseEncoder();
  CloseSource();
}

uint32_t TMP3Out::OutputRate(uint32_t inRate, TMP3SampleRate rate) {
  if (inRate < 41000) return 32000;
  switch (rate) {
    case sr32kHz:
      return 32000;
    case sr41kHz:
      return 44100;
    case sr48kHz:
      return 48000;
    default:
      return inRate >= 48000 ? 48000 : 44100;
  }
}

void TMP3Out::CloseEncoder() noexcept {
  if (Encoder != nullptr && Lame.lame_close != nullptr) Lame.lame_close(Encoder);
  Encoder = nullptr;
  Mp3Buffer.clear();
  Mp3Buffer.shrink_to_fit();
  Widened.clear();
  InputBlock = nullptr;
}

void TMP3Out::ReleaseAfterFailure() noexcept {
  CloseEncoder();
  TAuTaggedFileOut::ReleaseAfterFailure();
}

}  // namespace qc
