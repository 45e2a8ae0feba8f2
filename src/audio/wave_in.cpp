#include "audio/wave_in.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/adpcm_decode.h"
#include "audio/wave_converter.h"

namespace qc {
namespace {

static_assert(std::endian::native == std::endian::little,
              "decoded samples are handed out as little-endian 16-bit values");

// Reads up to Count bytes, going on after short reads until the end of the stream.
int64_t ReadFully(TAuStream& s, void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = s.Read(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

TWaveIn::TWaveIn() : Samples(kBlockBytes / 2) {}

TWaveIn::~TWaveIn() {
  ReleaseReaders();
  try {
    CloseSourceFile();
  } catch (...) {
    // An attached stream that cannot be rewound is the caller's; nothing to release here.
  }
}

TWavType TWaveIn::GetFileType() {
  OpenSourceFile();
  return FileType;
}

int64_t TWaveIn::GetDataStart() {
  OpenSourceFile();
  return DataStart;
}

void TWaveIn::OpenSourceFile() {
  std::lock_guard lock(OpenLock);
  if (OpenDepth > 0) return;
  FileType = wtUnsupported;
  Header = TWaveHeaderInfo{};
  FileBits = FileRate = FileChannels = 0;
  TotalBytes = 0;
  DataStart = 0;
  SkipFrames = 0;
  if (!StreamGiven) {
    OwnStream = std::make_unique<TAuFileStream>(
        FileNameW, TAuFileStream::fmOpenRead | TAuFileStream::fmShareDenyWrite);
    SourceStream = OwnStream.get();
  }
  if (SourceStream == nullptr) throw EAuException("The file name is not assigned");
  try {
    int64_t start = 0;
    CanSeek = true;
    try {
      start = SourceStream->Position();
    } catch (const EAuException&) {
      CanSeek = false;
    }
    Header = ScanWaveHeader([this](uint8_t* dst, std::size_t n) {
      return static_cast<std::size_t>(SourceStream->Read(dst, static_cast<int64_t>(n)));
    });
    DataStart = start + Header.DataOffset;
    // The data chunk holds the smaller of its declared size and what the file holds (a killed
    // recording, or a writer to a pipe, declares 0xFFFFFFFF). Unknown only on a stream that
    // cannot seek, when the declared size is that "unknown" value.
    DataBytes = Header.DataSize;
    if (CanSeek) {
      DataBytes =
          std::min<int64_t>(DataBytes, std::max<int64_t>(0, SourceStream->Size() - DataStart));
    } else if (Header.DataSize == 0xFFFFFFFFu) {
      DataBytes = -1;
    }
    FloatBits = 0;
    switch (Header.FileType) {
      case wtPCM: {
        // Frames must fit the block buffer; a zero frame size leaves the start to fail.
        const uint64_t frameBytes = uint64_t{Header.Channels} * Header.Bits / 8;
        if (frameBytes > kBlockBytes) break;
        FileType = wtPCM;
        FileChannels = Header.Channels;
        FileBits = Header.Bits;
        FileRate = Header.Rate;
        TotalBytes =
            DataBytes < 0
                ? -1
                : DataBytes - DataBytes % static_cast<int64_t>(std::max<uint64_t>(frameBytes, 1));
        if (Header.Float) {
          // Handed out as 32-bit integers: exact for 32-bit floats within full scale.
          FloatBits = Header.Bits;
          FileBits = 32;
          if (TotalBytes > 0) TotalBytes = TotalBytes / (FloatBits / 32);
        }
        break;
      }
      case wtDVIADPCM:
      case wtMSADPCM: {
        FileType = Header.FileType;
        FileChannels = Header.Channels;
        FileBits = 16;
        FileRate = Header.Rate;
        // The fact count, but never more frames than the data holds (a fact of 0 means the
        // writer did not know: the data's blocks count).
        int64_t frames = Header.FactSamples;
        if (DataBytes >= 0) {
          const int64_t whole = DataBytes / Header.BlockAlign;
          const std::size_t rest = static_cast<std::size_t>(DataBytes % Header.BlockAlign);
          const std::size_t restFrames = std::min<std::size_t>(
              Header.SamplesPerBlock, FileType == wtDVIADPCM ? ImaBlockFrames(rest, FileChannels)
                                                             : MsBlockFrames(rest, FileChannels));
          const int64_t held = whole * Header.SamplesPerBlock + static_cast<int64_t>(restFrames);
          frames = frames == 0 ? held : std::min(frames, held);
        }
        TotalBytes = frames * 2 * FileChannels;
        BlockData.assign(Header.BlockAlign, 0);
        const std::size_t decoded = std::size_t{Header.SamplesPerBlock} * FileChannels;
        Samples.assign(std::max<std::size_t>(kBlockBytes / 2, decoded), 0);
        break;
      }
      case wtACM:
        if (OpenConverted()) FileType = wtACM;
        break;
      case wtUnsupported:
        break;
    }
  } catch (...) {
    if (OwnStream) {
      SourceStream = nullptr;
      OwnStream.reset();
    }
    throw;
  }
  BufferNext = 1;
  BufferLast = 0;
  OpenDepth = 1;
}

bool TWaveIn::OpenConverted() {
  TWaveConverter converter;
  converter.LoadData(*SourceStream, Header);
  if (converter.ConvertToPcm() != 0) return false;
  OriginalStream = SourceStream;
  OriginalGiven = StreamGiven;
  ConvertedStream = std::make_unique<TAuMemoryStream>(std::move(converter.Pcm()));
  SourceStream = ConvertedStream.get();
  FileChannels = converter.Channels();
  FileBits = 16;
  FileRate = converter.Rate();
  TotalBytes = ConvertedStream->Size();
  DataStart = 0;
  return true;
}

void TWaveIn::CloseSourceFile() {
  std::lock_guard lock(OpenLock);
  if (OpenDepth <= 0) return;
  OpenDepth = 0;
  if (ConvertedStream) {
    SourceStream = OriginalStream;
    OriginalStream = nullptr;
    ConvertedStream.reset();
  }
  if (OwnStream) {
    SourceStream = nullptr;
    OwnStream.reset();
  } else if (SourceStream != nullptr && CanSeek) {
    SourceStream->SetPosition(0);
  }
}

void TWaveIn::SeekInData(uint64_t offset) {
  // Past the end of the stream reads give nothing; clamping keeps the sum in range.
  const int64_t size = SourceStream->Size();
  int64_t target = size;
  if (DataStart <= size && offset <= static_cast<uint64_t>(size - DataStart))
    target = DataStart + static_cast<int64_t>(offset);
  SourceStream->SetPosition(target);
}

bool TWaveIn::PositionAtSample(int64_t& sample) {
  BufferNext = 1;
  BufferLast = 0;
  SkipFrames = 0;
  if (sample < 0) sample = 0;
  if (SourceStream == nullptr) return false;
  const auto frame = static_cast<uint64_t>(sample);
  switch (FileType) {
    case wtPCM:
    case wtACM: {
      const uint64_t frameBytes =
          uint64_t{(FloatBits != 0 ? FloatBits : FileBits) / 8} * FileChannels;
      const uint64_t limit =
          std::numeric_limits<uint64_t>::max() / std::max<uint64_t>(frameBytes, 1);
      SeekInData(frame > limit ? std::numeric_limits<uint64_t>::max() : frame * frameBytes);
      return true;
    }
    case wtDVIADPCM:
    case wtMSADPCM: {
      // Seek to the block holding the frame; the refill drops the frames before it.
      const uint64_t block = frame / Header.SamplesPerBlock;
      SkipFrames = static_cast<uint32_t>(frame % Header.SamplesPerBlock);
      const uint64_t limit = std::numeric_limits<uint64_t>::max() / Header.BlockAlign;
      SeekInData(block > limit ? std::numeric_limits<uint64_t>::max() : block * Header.BlockAlign);
      return true;
    }
    case wtUnsupported:
      break;
  }
  return false;
}

void TWaveIn::RefillAdpcm() {
  BufferNext = 1;
  BufferLast = 0;
  // Blocks end with the data chunk; what follows it (a LIST chunk) is not sound.
  int64_t want = Header.BlockAlign;
  if (CanSeek && DataBytes >= 0)
    want = std::clamp<int64_t>(DataStart + DataBytes - SourceStream->Position(), 0, want);
  const int64_t got = want > 0 ? ReadFully(*SourceStream, BlockData.data(), want) : 0;
  const unsigned channels = FileChannels;
  const std::size_t blockBytes = static_cast<std::size_t>(got);
  std::size_t frames = FileType == wtDVIADPCM ? ImaBlockFrames(blockBytes, channels)
                                              : MsBlockFrames(blockBytes, channels);
  frames = std::min<std::size_t>(frames, Header.SamplesPerBlock);
  if (frames == 0) return;
  if (FileType == wtDVIADPCM) {
    DecodeImaAdpcmBlock(BlockData.data(), blockBytes, channels, frames, Samples.data());
  } else {
    DecodeMsAdpcmBlock(BlockData.data(), blockBytes, channels, Header.Coefs.data(),
                       Header.CoefCount, frames, Samples.data());
  }
  const std::size_t skip = std::min<std::size_t>(SkipFrames, frames);
  SkipFrames = 0;
  BufferLast = static_cast<uint32_t>(frames * channels * 2);
  BufferNext = static_cast<uint32_t>(1 + skip * channels * 2);
}

int64_t TWaveIn::ReadFloats(uint8_t* dest, int64_t want) {
  const int64_t samples = want / 4;
  const int64_t sourceBytes = samples * (FloatBits / 8);
  FloatData.resize(static_cast<std::size_t>(sourceBytes));
  const int64_t got = ReadFully(*SourceStream, FloatData.data(), sourceBytes) / (FloatBits / 8);
  for (int64_t i = 0; i < got; ++i) {
    double v;
    if (FloatBits == 32) {
      float f;
      std::memcpy(&f, FloatData.data() + 4 * i, 4);
      v = f;
    } else {
      std::memcpy(&v, FloatData.data() + 8 * i, 8);
    }
    // Full scale is 1.0; beyond it (and NaN) the sample is clamped.
    const double scaled = std::nearbyint(v * 2147483648.0);
    int32_t out;
    if (!(scaled > -2147483648.0)) {
      out = std::numeric_limits<int32_t>::min();
    } else if (scaled >= 2147483647.0) {
      out = std::numeric_limits<int32_t>::max();
    } else {
      out = static_cast<int32_t>(scaled);
    }
    std::memcpy(dest + 4 * i, &out, 4);
  }
  return got * 4;
}

void TWaveIn::ProduceBlock(uint8_t*& buffer, uint32_t& bytes) {
  if (!InUse) throw EAuException("The Stream is not opened");
  const uint64_t frameBytes = uint64_t{FileChannels} * FileBits / 8;
  auto* block = reinterpret_cast<uint8_t*>(Samples.data());
  if (BufferNext > BufferLast && SourceStream != nullptr) {
    switch (FileType) {
      case wtPCM:
      case wtACM: {
        BufferNext = 1;
        BufferLast = 0;
        if (frameBytes > 0 && frameBytes <= kBlockBytes) {
          const int64_t want = kBlockBytes - kBlockBytes % frameBytes;
          int64_t got = 0;
          if (FloatBits == 0) {
            got = ReadFully(*SourceStream, block, want);
          } else {
            got = ReadFloats(block, want);
          }
          // A torn frame at the end of the file is not handed out.
          BufferLast = static_cast<uint32_t>(got - got % static_cast<int64_t>(frameBytes));
        }
        break;
      }
      case wtDVIADPCM:
      case wtMSADPCM:
        RefillAdpcm();
        break;
      case wtUnsupported:
        break;
    }
  }
  const uint32_t available = BufferNext <= BufferLast ? BufferLast - BufferNext + 1 : 0;
  bytes = frameBytes == 0 ? 0 : bytes - static_cast<uint32_t>(bytes % frameBytes);
  bytes = std::min(bytes, available);
  buffer = block + (BufferNext - 1);
  BufferNext += bytes;
}

}  // namespace qc
