// WAV file sink: PCM and IMA ADPCM, rewrite and append.

#include "audio/wave_out.h"

#include "audio/ima_adpcm_tables.h"
#include "core/le_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qc {
namespace {

constexpr uint32_t kPcmStepBytes = 16384;  // one PCM step moves at most this, with one write

// A size field holds 32 bits; a longer file keeps the largest value rather than a wrapped one.
uint32_t SizeField(int64_t v) {
  if (v < 0) return 0;
  return v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

void WriteU32At(TAuStream& s, int64_t pos, uint32_t value) {
  uint8_t b[4];
  PutLe32(b, value);
  s.SetPosition(pos);
  s.WriteBuffer(b, 4);
}

// Frames per ADPCM block for block size B and C channels.
uint32_t SamplesPerBlock(uint32_t b, uint32_t c) { return (2 / c) * (b - 4 * c) + 1; }

bool FileExists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

}  // namespace

TWaveOut::TWaveOut() = default;

TWaveOut::~TWaveOut() { ShutdownOutput(); }

void TWaveOut::SetWavType(TWavType value) {
  if (Running) return;
  if (value == wtPCM || value == wtDVIADPCM) WavTypeValue = value;
}

void TWaveOut::SetBlockSize(uint16_t value) {
  if (Running) return;
  if (value != 0 && value % 4 == 0) BlockSizeValue = value;
}

void TWaveOut::SetFileMode(TFileOutputMode mode) { FileModeValue = mode; }

void TWaveOut::RefuseRun(const char* message) {
  CloseSource();
  FreeSinkStream();
  throw EAuException(message);
}

void TWaveOut::ScanExistingHeader() {
  TExistingWaveHeader h = ScanExistingWaveHeader(*SinkStream);
  OldType = h.OldType;
  OldRate = h.OldRate;
  OldChannels = h.OldChannels;
  OldBits = h.OldBits;
  OldFactSamples = h.FactSamples;
  FactPos = h.FactPos;
  OldDataSize = h.DataSize;
  DataSizePos = h.DataSizePos;
  HeaderBytes = h.HeaderBytes;
  RiffSizePos = h.RiffSizePos;
  OldBlockSize = h.BlockAlign;
}

void TWaveOut::PrepareOutput() {
  InputDone = false;
  RunFrames = 0;
  OldDataSize = 0;
  Appending = false;
  HeaderReady = false;
  if (SinkStream == nullptr) {
    if (FileNameW.empty()) throw EAuException("File name is not assigned.");
    if (FileExists(FileNameW) && FileModeValue != foRewrite) {
      SinkStream = new TAuFileStream(
          FileNameW, TAuFileStream::fmOpenReadWrite | TAuFileStream::fmShareExclusive);
    } else {
      SinkStream = new TAuFileStream(FileNameW, TAuFileStream::fmCreate);
    }
    SinkStreamGiven = false;
  }
  OpenSource();
  TAuInput* in = Input();

  if (FileModeValue == foAppend && SinkStream->Size() > 0) {
    ScanExistingHeader();
    if (OldType != wtPCM && OldType != wtDVIADPCM)
      RefuseRun("Cannot append data to this .wav file.");
    WavTypeValue = OldType;
    Appending = true;
  }

  const uint32_t bits = in->InBitsPerSample();
  const uint32_t channels = in->InChannels();
  const uint32_t rate = in->InSampleRate();
  if (WavTypeValue == wtPCM) {
    if (Appending) {
      if (rate != OldRate || bits != OldBits || channels != OldChannels)
        RefuseRun("Cannot append data in different audio format.");
      SinkStream->Seek(0, TSeekOrigin::soEnd);
    } else {
      WritePcmHeader();
    }
    RunChannels = static_cast<uint16_t>(channels);
    RunBlockAlign = static_cast<uint16_t>((bits * channels) / 8);
  } else {
    if (bits != 16)
      RefuseRun(("Cannot encode " + std::to_string(bits) + " bit sound into ADPCM.").c_str());
    if (Appending) {
      if (rate != OldRate || channels != OldChannels)
        RefuseRun("Cannot append data in different audio format.");
    }
    // The encoder keeps state for two channels, and a stereo block holds whole groups of
    // eight samples per channel. An existing file dictates the block size (once it passes).
    const uint32_t b = Appending ? OldBlockSize : BlockSizeValue;
    if (channels < 1 || channels > 2 || b <= 4 * channels || b % 4 != 0 ||
        (channels == 2 && (b - 8) % 8 != 0))
      RefuseRun(Appending ? "Cannot append data to this .wav file."
                          : "Cannot encode this sound format into ADPCM.");
    if (Appending) {
      BlockSizeValue = OldBlockSize;
      SinkStream->Seek(0, TSeekOrigin::soEnd);
    } else {
      WriteAdpcmHeader();
      StepIndex[0] = 0;
      StepIndex[1] = 0;
    }
    RunChannels = static_cast<uint16_t>(channels);
    RunBlockAlign = static_cast<uint16_t>(b);
    const uint32_t s = SamplesPerBlock(b, channels);
    AdpcmIn.assign(static_cast<size_t>(s) * channels, 0);
    AdpcmOut.assign(b, 0);
  }
  if (!Appending) HeaderBytes = WavTypeValue == wtPCM ? 44 : 60;
  HeaderReady = true;
}

void TWaveOut::WritePcmHeader() {
  TAuInput* in = Input();
  const uint32_t bits = in->InBitsPerSample();
  const uint32_t channels = in->InChannels();
  const uint32_t rate = in->InSampleRate();
  const uint32_t align = (bits * channels) / 8;
  // An open-ended source gives the largest sizes here; FinishOutput writes the real ones. A
  // size too large for the field is held at the largest value, never wrapped.
  const int64_t total = in->GetTotalBytes();
  const uint32_t dataSize = total < 0 ? 0xFFFFFFFFu : SizeField(total);
  uint8_t h[44];
  std::memcpy(h + 0, "RIFF", 4);
  PutLe32(h + 4, SizeField(int64_t{dataSize} + 36));  // RIFF size: file length - 8
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  PutLe32(h + 16, 16);  // format chunk size
  PutLe16(h + 20, 1);   // PCM
  PutLe16(h + 22, channels);
  PutLe32(h + 24, rate);          // frames per second
  PutLe32(h + 28, rate * align);  // bytes per second
  PutLe16(h + 32, align);         // block align
  PutLe16(h + 34, bits);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataSize);  // data size
  SinkStream->WriteBuffer(h, sizeof h);
  RiffSizePos = 4;
  DataSizePos = 40;
}

void TWaveOut::WriteAdpcmHeader() {
  TAuInput* in = Input();
  const uint32_t c = in->InChannels();
  const uint32_t r = in->InSampleRate();
  const uint32_t bits = in->InBitsPerSample();
  const uint32_t b = BlockSizeValue;
  const uint32_t s = SamplesPerBlock(b, c);
  const int64_t total = in->GetTotalBytes();
  const int64_t frames =
      total < 0 ? 0 : total / static_cast<int64_t>(bits / 8) / static_cast<int64_t>(c);
  const uint32_t sampleCount = SizeField(frames);
  const uint32_t dataSize =
      SizeField(static_cast<int64_t>(std::nearbyint(static_cast<double>(frames) / s)) * b);
  uint8_t h[60];
  std::memcpy(h + 0, "RIFF", 4);
  PutLe32(h + 4, SizeField(int64_t{dataSize} + 52));  // RIFF size
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  PutLe32(h + 16, 20);    // format chunk size
  PutLe16(h + 20, 0x11);  // IMA/DVI ADPCM
  PutLe16(h + 22, c);
  PutLe32(h + 24, r);            // frames per second
  PutLe32(h + 28, (r / s) * b);  // bytes per second
  PutLe16(h + 32, b);            // block align
  PutLe16(h + 34, 4);            // bits per sample
  PutLe16(h + 36, 2);            // extra bytes
  PutLe16(h + 38, s);            // samples per block
  std::memcpy(h + 40, "fact", 4);
  PutLe32(h + 44, 4);
  PutLe32(h + 48, sampleCount);  // frames of the source
  std::memcpy(h + 52, "data", 4);
  PutLe32(h + 56, dataSize);  // data size
  SinkStream->WriteBuffer(h, sizeof h);
  RiffSizePos = 4;
  FactPos = 48;
  DataSizePos = 56;
}

bool TWaveOut::OutputStep(bool abort) {
  if (!OutputAllowed) return true;
  if (abort || InputDone) return false;
  if (WavTypeValue == wtDVIADPCM) return AdpcmStep();
  // A failure of the source or of the write ends the run through the failure path, which
  // keeps what was written and fills in the header.
  // Whole frames only: a stop after any step leaves no torn frame at the end.
  uint8_t* buffer = nullptr;
  const uint32_t align = std::max<uint32_t>(RunBlockAlign, 1);
  uint32_t bytes = kPcmStepBytes - kPcmStepBytes % align;
  Input()->NextBlock(buffer, bytes);
  if (bytes > 0 && buffer != nullptr) SinkStream->WriteBuffer(buffer, bytes);
  return bytes > 0;
}

bool TWaveOut::AdpcmStep() {
  const int32_t wanted = static_cast<int32_t>(AdpcmIn.size() * sizeof(int16_t));
  std::fill(AdpcmIn.begin(), AdpcmIn.end(), 0);
  auto* dst = reinterpret_cast<uint8_t*>(AdpcmIn.data());
  int32_t got = 0;
  while (got < wanted) {
    int32_t n = Input()->CopyNextBlock(dst + got, wanted - got);
    if (n <= 0) {
      InputDone = true;
      break;
    }
    got += n;
  }
  const int32_t frameBytes = 2 * RunChannels;
  if (got < frameBytes) return false;  // nothing more: no block of silence only
  RunFrames += got / frameBytes;
  std::fill(AdpcmOut.begin(), AdpcmOut.end(), 0);
  EncodeAdpcmBlock(AdpcmIn.data(), AdpcmOut.data());
  SinkStream->WriteBuffer(AdpcmOut.data(), static_cast<int64_t>(AdpcmOut.size()));
  return true;
}

void TWaveOut::EncodeAdpcmBlock(const int16_t* in, uint8_t* out) {
  const uint32_t channels = RunChannels;
  const uint32_t blockAlign = RunBlockAlign;
  const uint32_t blockSamples = SamplesPerBlock(blockAlign, channels);
  for (uint32_t c = 0; c < channels; ++c) {
    int32_t predictor = in[c];
    int32_t index = StepIndex[c];
    Predictor[c] = static_cast<int16_t>(predictor);
    uint8_t* header = out + 4 * c;
    PutLe16(header, static_cast<uint16_t>(Predictor[c]));
    header[2] = static_cast<uint8_t>(index);
    header[3] = 0;
    for (uint32_t i = 1; i < blockSamples; ++i) {
      int32_t diff = in[i * channels + c] - predictor;
      int32_t step = kImaStepTable[index];
      uint8_t code = 0;
      if (diff < 0) {
        code = 8;
        diff = -diff;
      }
      int32_t delta = step >> 3;
      if (diff >= step) {
        code |= 4;
        diff -= step;
        delta += step;
      }
      step >>= 1;
      if (diff >= step) {
        code |= 2;
        diff -= step;
        delta += step;
      }
      step >>= 1;
      if (diff >= step) {
        code |= 1;
        delta += step;
      }
      predictor += (code & 8) ? -delta : delta;
      predictor = std::clamp(predictor, -32767, 32767);
      index = std::clamp(index + kImaIndexTable[code], 0, kImaMaxIndex);

      const uint32_t j = i - 1;  // position among the coded samples of this channel
      uint32_t byte;
      if (channels == 1) {
        byte = 4 + j / 2;
      } else {
        byte = 4 * channels + (j / 8) * 4 * channels + 4 * c + (j % 8) / 2;
      }
      if (j % 2 == 0) {
        out[byte] |= code;
      } else {
        out[byte] |= static_cast<uint8_t>(code << 4);
      }
    }
    StepIndex[c] = static_cast<uint8_t>(index);
  }
}

void TWaveOut::PatchHeader() {
  TAuStream& s = *SinkStream;
  const int64_t length = s.Size();
  const int64_t dataSize = length - HeaderBytes;
  if (WavTypeValue == wtPCM) {
    WriteU32At(s, DataSizePos, SizeField(dataSize));
  } else {
    const uint32_t blockAlign = RunBlockAlign;
    const uint32_t channels = RunChannels;
    const uint32_t blockSamples = SamplesPerBlock(blockAlign, channels);
    // The frames the blocks hold, not whole blocks: the last block is padded. Appended data
    // follows the old blocks whole (their padding decodes as silence).
    const int64_t before = Appending ? int64_t{OldDataSize / blockAlign} * blockSamples : 0;
    const uint32_t samples =
        SizeField(std::min<int64_t>((dataSize / blockAlign) * blockSamples, before + RunFrames));
    if (Appending) {
      WriteU32At(s, DataSizePos, SizeField(dataSize));
      WriteU32At(s, FactPos, samples);
    } else {
      uint8_t h[60];
      s.SetPosition(0);
      s.ReadBuffer(h, sizeof h);
      PutLe32(h + 56, SizeField(dataSize));
      PutLe32(h + 48, samples);
      s.SetPosition(0);
      s.WriteBuffer(h, sizeof h);
    }
  }
  WriteU32At(s, RiffSizePos, SizeField(length - RiffSizePos - 4));
  s.Seek(0, TSeekOrigin::soEnd);
}

void TWaveOut::FinishOutput() {
  TAuInput* in = Input();
  const int64_t total = in->GetTotalBytes();
  // An ADPCM header made from the source's size cannot know the blocks actually written
  // (the last one is padded, a source may deliver less), so its sizes are always filled in.
  // A size the header cannot hold is never padded to: the header keeps the largest value.
  if (total < 0 || total > 0xFFFFFFFFLL - 36 || FileModeValue == foAppend || StopCalled ||
      WavTypeValue == wtDVIADPCM) {
    PatchHeader();
  } else if (WavTypeValue == wtPCM) {
    // A source of known size that ran short: pad with silence to the size in the header.
    const int64_t want = total + 44;
    int64_t pos = SinkStream->Position();
    if (pos < want) {
      std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(want - pos, 65536)), 0);
      while (pos < want) {
        int64_t n = std::min<int64_t>(want - pos, static_cast<int64_t>(zeros.size()));
        SinkStream->WriteBuffer(zeros.data(), n);
        pos += n;
      }
    }
  }
  HeaderReady = false;
  FreeSinkStream();
  CloseSource();
}

void TWaveOut::ReleaseAfterFailure() noexcept {
  if (SinkStream != nullptr && HeaderReady) {
    HeaderReady = false;
    try {
      // Keep whole frames (or blocks) of what was written, and give it a header that says so.
      const int64_t length = SinkStream->Size();
      const int64_t unit = RunBlockAlign > 0 ? RunBlockAlign : 1;
      const int64_t partial = (length - HeaderBytes) % unit;
      if (length > HeaderBytes && partial != 0) SinkStream->SetSize(length - partial);
      PatchHeader();
    } catch (...) {
      // The medium refuses even that; what is there stays.
    }
  }
  TAuStreamedOutput::ReleaseAfterFailure();
}

}  // namespace qc
