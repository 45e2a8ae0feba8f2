#include "video/avi_file_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "video/avi_result.h"
#include "video/riff_bytes.h"

namespace qc {

namespace {

constexpr uint32_t kAvifHasIndex = 0x00000010;
constexpr uint32_t kAvifIsInterleaved = 0x00000100;
constexpr uint32_t kAviifKeyFrame = 0x00000010;  // idx1 entry flag
constexpr uint32_t kNotKeyFrame = 0x80000000;    // standard index size bit
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
constexpr uint32_t kAvihSize = 56;
constexpr uint32_t kStrhSize = 56;
constexpr uint32_t kDmlhSize = 248;
constexpr uint32_t kIndexHeaderSize = 24;  // of indx and ix00, after the chunk header
constexpr uint32_t kSuperEntrySize = 16;
constexpr uint32_t kStdEntrySize = 8;
constexpr uint32_t kIdx1EntrySize = 16;
// A frame's size shares its standard index field with the key-frame bit.
constexpr size_t kLargestFrame = 0x7FFFFFFF - 16;
// Offsets within a segment are 32-bit in the standard indexes and RIFF sizes.
constexpr uint64_t kLargestSegment = uint64_t{1} << 31;
// Direct writes go through a staging buffer of this size: small enough to stay in the
// processor's cache between the copy into it and the write, large enough to keep the system
// calls few.
constexpr size_t kStageBytes = size_t{1} << 20;
constexpr size_t kSmallestBlock = 4096;

uint32_t Clamp32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

int16_t Clamp16(uint32_t v) { return static_cast<int16_t>(std::min<uint32_t>(v, 32767)); }

// Writes all of v at the offset, however many calls it takes; false with errno set when a
// call fails (a call that writes nothing counts as a full disk).
bool WriteAll(int fd, iovec* v, int n, uint64_t at) {
  for (;;) {
    while (n > 0 && v->iov_len == 0) {
      ++v;
      --n;
    }
    if (n == 0) return true;
    const ssize_t wrote = ::pwritev(fd, v, n, static_cast<off_t>(at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    at += static_cast<uint64_t>(wrote);
    size_t left = static_cast<size_t>(wrote);
    while (n > 0 && left >= v->iov_len) {
      left -= v->iov_len;
      ++v;
      --n;
    }
    if (n > 0) {
      v->iov_base = static_cast<uint8_t*>(v->iov_base) + left;
      v->iov_len -= left;
    }
  }
}

}  // namespace

TAviFileWriter::TAviFileWriter(int fd, uint64_t segmentLimit, size_t directFrameBytes)
    : Streams(1), SegmentLimit(std::min(segmentLimit, kLargestSegment)) {
  File.Fd = fd;
  Direct.FrameBytes = directFrameBytes;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    Room.SizeLimit = static_cast<uint64_t>(limit.rlim_cur);
  Room.Privileged = ::geteuid() == 0;  // may use the blocks kept for the administrator
}

void TAviFileWriter::TAlignedFree::operator()(uint8_t* p) const { std::free(p); }

TAviFileWriter::~TAviFileWriter() { Finish(); }

bool TAviFileWriter::Fail(const std::string& what) {
  if (Error.empty()) Error = what;
  return false;
}

bool TAviFileWriter::Append(const void* a, size_t aSize, const void* b, size_t bSize) {
  static const uint8_t kPad = 0;
  iovec parts[3] = {{const_cast<void*>(a), aSize},
                    {const_cast<void*>(b), bSize},
                    {const_cast<uint8_t*>(&kPad), (aSize + bSize) & 1}};
  if (!WriteAll(File.Fd, parts, 3, File.End)) {
    const int err = errno;
    // Cut off the part that made it, so the file ends after the last whole chunk.
    const bool cut = ::ftruncate(File.Fd, static_cast<off_t>(File.End)) == 0;
    static_cast<void>(cut);
    return Fail(std::string("cannot write the AVI file: ") + std::strerror(err));
  }
  File.End += aSize + bSize + parts[2].iov_len;
  return true;
}

bool TAviFileWriter::PatchU32(uint64_t at, uint32_t value) {
  uint8_t bytes[4];
  PutLe32(bytes, value);
  if (::pwrite(File.Fd, bytes, 4, static_cast<off_t>(at)) != 4)
    return Fail(std::string("cannot update the AVI headers: ") + std::strerror(errno));
  return true;
}

bool TAviFileWriter::EnsureRoom(uint64_t end) {
  if (Room.SizeLimit != 0 && end > Room.SizeLimit)
    return Fail("the AVI file has reached the file size limit (" + std::to_string(Room.SizeLimit) +
                " bytes)");
  // The file system's free space, as this user may use it. Reserving the blocks instead
  // (fallocate before each frame) made a 1080p recording cost more CPU per frame; a disk that
  // fills between this look and the write is caught at the close, which gives up chunks for
  // the index.
  struct statvfs fs {};
  if (!Room.Check || ::fstatvfs(File.Fd, &fs) != 0 || fs.f_frsize == 0) {
    Room.Check = false;
    return true;
  }
  const uint64_t blocks = Room.Privileged ? fs.f_bfree : fs.f_bavail;
  const uint64_t free = blocks > UINT64_MAX / fs.f_frsize ? UINT64_MAX : blocks * fs.f_frsize;
  if (end - File.End > free)
    return Fail(std::string("no room for the AVI file: ") + std::strerror(ENOSPC));
  return true;
}

bool TAviFileWriter::OpenDirect() {
  if (Direct.Fd >= 0) return true;
  if (Direct.FrameBytes == 0 || File.Fd < 0) return false;
  // A second descriptor of the same file; headers and indexes keep their plain writes.
  const std::string self = "/proc/self/fd/" + std::to_string(File.Fd);
  const int fd = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    Direct.FrameBytes = 0;  // not on this file system: the page cache it is
    return false;
  }
  // Whole file-system blocks: smaller aligned writes would make the file system read and merge.
  size_t block = kSmallestBlock;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_blksize > 0) {
    const auto size = static_cast<size_t>(st.st_blksize);
    if (size > block && size <= kStageBytes && (size & (size - 1)) == 0) block = size;
  }
  void* stage = std::aligned_alloc(std::max(block, kDirectAlignment), kStageBytes);
  if (stage == nullptr) {
    ::close(fd);
    Direct.FrameBytes = 0;
    return false;
  }
  Direct.Fd = fd;
  Direct.Block = block;
  Direct.Stage.reset(static_cast<uint8_t*>(stage));
  Direct.StageSize = kStageBytes;
  return true;
}

void TAviFileWriter::CloseDirect() {
  if (Direct.Fd >= 0) ::close(Direct.Fd);
  Direct.Fd = -1;
  Direct.Stage.reset();
}

bool TAviFileWriter::PadToBlock() {
  const uint64_t block = Direct.Block;
  const uint64_t next = (File.End + 8 + block - 1) / block * block;
  std::vector<uint8_t> junk(static_cast<size_t>(next - File.End), 0);
  PutLe32(junk.data(), FourCC("JUNK"));
  PutLe32(junk.data() + 4, static_cast<uint32_t>(junk.size() - 8));
  return Append(junk.data(), junk.size());
}

bool TAviFileWriter::AppendDirect(const uint8_t header[8], const void* data, size_t size) {
  // The chunk, its pad byte, and a JUNK chunk filling the last block (at least its header).
  const uint64_t block = Direct.Block;
  const uint64_t chunk = 8 + size + (size & 1);
  uint64_t total = (chunk + block - 1) / block * block;
  if (total != chunk && total - chunk < 8) total += block;
  const uint64_t junkSize = total - chunk;
  uint8_t junk[8];
  PutLe32(junk, FourCC("JUNK"));
  PutLe32(junk + 4, static_cast<uint32_t>(junkSize == 0 ? 0 : junkSize - 8));
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint8_t* const stage = Direct.Stage.get();

  // Frame bytes placed kDirectPhase past an aligned address: the first block (header and the
  // first bytes) and the last (the rest, pad and JUNK) are staged, every block between goes
  // from the frame's own memory.
  const uint64_t head = block - 8;
  if (size >= head + block && 3 * block <= Direct.StageSize &&
      reinterpret_cast<uintptr_t>(bytes + head) % kDirectAlignment == 0) {
    const uint64_t middle = (size - head) / block * block;
    const uint64_t rest = size - head - middle;
    const uint64_t tailSize = total - block - middle;
    std::memcpy(stage, header, 8);
    std::memcpy(stage + 8, bytes, head);
    uint8_t* const tail = stage + block;
    std::memcpy(tail, bytes + head + middle, rest);
    std::memset(tail + rest, 0, tailSize - rest);
    if (junkSize != 0) std::memcpy(tail + rest + (size & 1), junk, 8);
    iovec v[3] = {{stage, block}, {const_cast<uint8_t*>(bytes + head), middle}, {tail, tailSize}};
    if (!WriteAll(Direct.Fd, v, 3, File.End)) return false;
    File.End += total;
    ++Direct.Frames;
    return true;
  }

  struct TPiece {
    const uint8_t* Bytes;  // null: zeros
    uint64_t Size;
  };
  const TPiece pieces[] = {{header, 8},
                           {bytes, size},
                           {nullptr, size & 1},
                           {junk, junkSize == 0 ? uint64_t{0} : uint64_t{8}},
                           {nullptr, junkSize == 0 ? 0 : junkSize - 8}};
  size_t piece = 0;
  uint64_t inPiece = 0;
  for (uint64_t done = 0; done < total;) {
    // Fill the stage from the pieces, then write it: whole blocks every time.
    const auto n = static_cast<size_t>(std::min<uint64_t>(Direct.StageSize, total - done));
    for (size_t filled = 0; filled < n;) {
      const TPiece& p = pieces[piece];
      const auto take = static_cast<size_t>(std::min<uint64_t>(p.Size - inPiece, n - filled));
      if (p.Bytes != nullptr)
        std::memcpy(stage + filled, p.Bytes + inPiece, take);
      else
        std::memset(stage + filled, 0, take);
      filled += take;
      inPiece += take;
      if (inPiece == p.Size) {
        ++piece;
        inPiece = 0;
      }
    }
    iovec v{stage, n};
    if (!WriteAll(Direct.Fd, &v, 1, File.End + done)) return false;
    done += n;
  }
  File.End += total;
  ++Direct.Frames;
  return true;
}

uint64_t TAviFileWriter::IndexBytes(size_t chunks) const {
  // An ix0n per stream with chunks in the segment, at most all of them; idx1 in the first.
  uint64_t bytes =
      Streams.size() * uint64_t{8 + kIndexHeaderSize} + uint64_t{kStdEntrySize} * chunks;
  if (File.FirstSegment) bytes += 8 + uint64_t{kIdx1EntrySize} * chunks;
  return bytes;
}

void TAviFileWriter::AddStreamHeader(TByteBuffer& h, uint8_t stream, uint32_t type,
                                     uint32_t handler, uint32_t scale, uint32_t rate,
                                     int32_t quality, uint32_t sampleSize, uint32_t suggested,
                                     uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& format, const std::string& name) {
  TStreamState& st = Streams[stream];
  const size_t strl = h.Size();
  h.U32(FourCC("LIST"));
  h.U32(0);  // size, below
  h.U32(FourCC("strl"));

  h.U32(FourCC("strh"));
  h.U32(kStrhSize);
  st.StrhAt = h.Size();
  h.U32(type);             // fccType
  h.U32(handler);          // fccHandler
  h.U32(0);                // dwFlags
  h.U16(0);                // wPriority
  h.U16(0);                // wLanguage
  h.U32(0);                // dwInitialFrames
  h.U32(scale);            // dwScale
  h.U32(rate);             // dwRate
  h.U32(0);                // dwStart
  h.U32(0);                // dwLength, at the end
  h.U32(suggested);        // dwSuggestedBufferSize
  h.I32(quality);          // dwQuality
  h.U32(sampleSize);       // dwSampleSize: 0 when chunks vary in size
  h.I16(0);                // rcFrame.left
  h.I16(0);                // rcFrame.top
  h.I16(Clamp16(width));   // rcFrame.right
  h.I16(Clamp16(height));  // rcFrame.bottom

  h.U32(FourCC("strf"));
  h.U32(static_cast<uint32_t>(format.size()));
  h.Append(format);
  h.PadEven();

  h.U32(FourCC("indx"));
  h.U32(kIndexHeaderSize + kSuperEntrySize * kSuperIndexEntries);
  st.IndxAt = h.Size();
  h.U16(4);                                       // wLongsPerEntry
  h.U8(0);                                        // bIndexSubType
  h.U8(kIndexOfIndexes);                          // bIndexType
  h.U32(0);                                       // nEntriesInUse, as segments complete
  h.U32(st.ChunkId);                              // dwChunkId
  h.Zeros(12);                                    // dwReserved[3]
  h.Zeros(kSuperEntrySize * kSuperIndexEntries);  // {qwOffset, dwSize, dwDuration} entries

  if (!name.empty()) {
    h.U32(FourCC("strn"));
    h.U32(static_cast<uint32_t>(name.size() + 1));
    h.Append({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    h.U8(0);
    h.PadEven();
  }
  h.PatchU32(strl + 4, static_cast<uint32_t>(h.Size() - strl - 8));
}

int32_t TAviFileWriter::Begin(const TAviStreamFormat& format, const TAviAudioFormat* audio) {
  Format = format;
  if (format.Rate == 0 || format.Width == 0 || format.Height == 0) {
    Error = "bad stream format";
    return kAviErrBadFormat;
  }
  if (audio && (audio->Scale == 0 || audio->Rate == 0 || audio->WaveFormat.size() < 16)) {
    Error = "bad sound stream format";
    return kAviErrBadFormat;
  }
  Streams.assign(audio ? 2 : 1, TStreamState{});
  Streams[0].ChunkId = format.Compressed ? FourCC("00dc") : FourCC("00db");
  Streams[0].IndexId = FourCC("ix00");
  Streams[0].Suggested = format.SuggestedBufferSize;
  if (audio) {
    Streams[1].ChunkId = FourCC("01wb");
    Streams[1].IndexId = FourCC("ix01");
    Streams[1].SampleSize = audio->SampleSize;
    Streams[1].BytesPerSecond = audio->BytesPerSecond;
  }

  TByteBuffer h;
  h.U32(FourCC("RIFF"));
  h.U32(0);  // size: 0 (to the end of the file) until the segment is complete
  h.U32(FourCC("AVI "));
  const size_t hdrl = h.Size();
  h.U32(FourCC("LIST"));
  h.U32(0);  // size, below
  h.U32(FourCC("hdrl"));

  h.U32(FourCC("avih"));
  h.U32(kAvihSize);
  File.AvihAt = h.Size();
  h.U32(1000000 / format.Rate);                  // dwMicroSecPerFrame
  h.U32(0);                                      // dwMaxBytesPerSec, at the end
  h.U32(0);                                      // dwPaddingGranularity
  h.U32(kAvifHasIndex | kAvifIsInterleaved);     // dwFlags
  h.U32(0);                                      // dwTotalFrames (of the first segment), at the end
  h.U32(0);                                      // dwInitialFrames
  h.U32(static_cast<uint32_t>(Streams.size()));  // dwStreams
  h.U32(format.SuggestedBufferSize);             // dwSuggestedBufferSize
  h.U32(format.Width);                           // dwWidth
  h.U32(format.Height);                          // dwHeight
  h.Zeros(16);                                   // dwReserved[4]

  AddStreamHeader(h, 0, FourCC("vids"), format.Handler, 1, format.Rate, format.Quality, 0,
                  format.SuggestedBufferSize, format.Width, format.Height, format.Format,
                  format.Name);
  if (audio)
    AddStreamHeader(h, 1, FourCC("auds"), 0, audio->Scale, audio->Rate, -1, audio->SampleSize, 0, 0,
                    0, audio->WaveFormat, audio->Name);

  h.U32(FourCC("LIST"));
  h.U32(4 + 8 + kDmlhSize);
  h.U32(FourCC("odml"));
  h.U32(FourCC("dmlh"));
  h.U32(kDmlhSize);
  File.DmlhAt = h.Size();
  h.U32(0);                // dwTotalFrames (all segments), at the end
  h.Zeros(kDmlhSize - 4);  // dwFuture[]
  h.PatchU32(hdrl + 4, static_cast<uint32_t>(h.Size() - hdrl - 8));

  File.MoviStart = h.Size();
  h.U32(FourCC("LIST"));
  h.U32(0);  // size: 0 (to the end of the file) until the segment is complete
  h.U32(FourCC("movi"));

  File.End = 0;
  File.RiffStart = 0;
  if (!Append(h.Data(), h.Size())) return kAviErrFileWrite;
  Begun = true;
  File.SegmentOpen = true;
  return kAviOk;
}

int32_t TAviFileWriter::BeginSegment() {
  TByteBuffer h;
  h.U32(FourCC("RIFF"));
  h.U32(0);  // size: 0 (to the end of the file) until the segment is complete
  h.U32(FourCC("AVIX"));
  h.U32(FourCC("LIST"));
  h.U32(0);  // size, likewise
  h.U32(FourCC("movi"));
  const uint64_t at = File.End;
  if (!Append(h.Data(), h.Size())) return kAviErrFileWrite;
  File.RiffStart = at;
  File.MoviStart = at + 12;
  File.SegmentOpen = true;
  for (auto& st : Streams) st.SegmentStartLength = st.Length;
  return kAviOk;
}

int32_t TAviFileWriter::CloseSegment() {
  // The indexes go after the segment's chunks. Where the disk has no room left for them (a full
  // disk the room check could not see coming), chunks are dropped from the end until they fit:
  // a file whose index lists fewer chunks plays; one without an index does not.
  bool ok = true;
  const auto& chunks = File.Segment;
  uint64_t moviEnd = File.End;
  bool room = true;
  for (;;) {
    std::vector<size_t> segments;
    for (const auto& st : Streams) segments.push_back(st.SuperIndex.size());
    room = true;
    for (size_t s = 0; s < Streams.size() && room; ++s) {
      TStreamState& st = Streams[s];
      const auto count = static_cast<size_t>(std::count_if(
          chunks.begin(), chunks.end(), [s](const TIndexEntry& e) { return e.Stream == s; }));
      if (count == 0) continue;
      if (st.SuperIndex.size() >= kSuperIndexEntries) {
        ok = Fail("the AVI file has more segments than its index can list");
        continue;
      }
      // Standard index of the stream's chunks in the segment, inside its movi list.
      TByteBuffer ix;
      ix.Reserve(8 + kIndexHeaderSize + kStdEntrySize * count);
      ix.U32(st.IndexId);
      ix.U32(static_cast<uint32_t>(kIndexHeaderSize + kStdEntrySize * count));
      ix.U16(2);                             // wLongsPerEntry
      ix.U8(0);                              // bIndexSubType
      ix.U8(kIndexOfChunks);                 // bIndexType
      ix.U32(static_cast<uint32_t>(count));  // nEntriesInUse
      ix.U32(st.ChunkId);                    // dwChunkId
      ix.U64(File.RiffStart);                // qwBaseOffset
      ix.U32(0);                             // dwReserved3
      for (const auto& f : chunks) {
        if (f.Stream != s) continue;
        ix.U32(static_cast<uint32_t>(f.Offset - File.RiffStart));  // dwOffset (of the data)
        ix.U32(f.Size | (f.Key ? 0 : kNotKeyFrame));               // dwSize
      }
      const uint64_t at = File.End;
      room = Append(ix.Data(), ix.Size());
      if (room)
        st.SuperIndex.push_back(
            {at, static_cast<uint32_t>(ix.Size()), Clamp32(st.Length - st.SegmentStartLength)});
    }
    moviEnd = File.End;
    if (room && File.FirstSegment) {
      // idx1 after the first movi list, for readers without OpenDML; offsets from 'movi'.
      TByteBuffer idx;
      idx.Reserve(8 + kIdx1EntrySize * chunks.size());
      idx.U32(FourCC("idx1"));
      idx.U32(static_cast<uint32_t>(kIdx1EntrySize * chunks.size()));
      for (const auto& f : chunks) {
        idx.U32(Streams[f.Stream].ChunkId);                                   // dwChunkId
        idx.U32(f.Key ? kAviifKeyFrame : 0);                                  // dwFlags
        idx.U32(static_cast<uint32_t>(f.Offset - 8 - (File.MoviStart + 8)));  // dwOffset
        idx.U32(f.Size);                                                      // dwSize
      }
      room = Append(idx.Data(), idx.Size());
    }
    if (room || chunks.empty()) break;
    // Take back what went in, give up the last chunk, and try again.
    for (size_t s = 0; s < Streams.size(); ++s) Streams[s].SuperIndex.resize(segments[s]);
    DropLastChunk();
    ok = false;
  }
  ok = room && ok;
  ok = PatchU32(File.MoviStart + 4, static_cast<uint32_t>(moviEnd - File.MoviStart - 8)) && ok;
  if (File.FirstSegment) {
    for (auto& st : Streams) st.ChunksInFirstSegment = st.Chunks;
    File.FirstSegment = false;
  }
  ok = PatchU32(File.RiffStart + 4, Clamp32(File.End - File.RiffStart - 8)) && ok;
  File.Segment.clear();
  File.SegmentOpen = false;
  const int32_t header = UpdateHeader();
  return ok ? header : kAviErrFileWrite;
}

void TAviFileWriter::DropLastChunk() {
  const TIndexEntry last = File.Segment.back();
  File.Segment.pop_back();
  TStreamState& st = Streams[last.Stream];
  --st.Chunks;
  st.Length -= st.SampleSize != 0 ? last.Size / st.SampleSize : 1;
  File.End = last.Offset - 8;  // the chunk's header
  Fail("the disk had no room for the index: chunks were dropped from the end");
  const bool cut = ::ftruncate(File.Fd, static_cast<off_t>(File.End)) == 0;
  static_cast<void>(cut);
}

int32_t TAviFileWriter::UpdateHeader() {
  const TStreamState& video = Streams[0];
  const uint32_t firstFrames = File.FirstSegment ? video.Chunks : video.ChunksInFirstSegment;
  uint64_t bytesPerSecond = uint64_t{video.LargestChunk} * Format.Rate;
  bool ok = true;
  for (const auto& st : Streams) {
    bytesPerSecond += st.BytesPerSecond;
    // The segment entries before their count, so a reader never sees a count without entries.
    if (!st.SuperIndex.empty()) {
      TByteBuffer entries;
      for (const auto& e : st.SuperIndex) {
        entries.U64(e.Offset);    // qwOffset
        entries.U32(e.Size);      // dwSize
        entries.U32(e.Duration);  // dwDuration
      }
      const uint64_t at = st.IndxAt + kIndexHeaderSize;
      if (::pwrite(File.Fd, entries.Data(), entries.Size(), static_cast<off_t>(at)) !=
          static_cast<ssize_t>(entries.Size()))
        ok = Fail(std::string("cannot update the AVI headers: ") + std::strerror(errno));
    }
    const uint32_t buffer = std::max(st.Suggested, st.LargestChunk);
    ok = ok && PatchU32(st.IndxAt + 4, static_cast<uint32_t>(st.SuperIndex.size()));
    ok = ok && PatchU32(st.StrhAt + 32, Clamp32(st.Length));
    ok = ok && PatchU32(st.StrhAt + 36, buffer);
  }
  ok = ok && PatchU32(File.AvihAt + 4, Clamp32(bytesPerSecond));
  ok = ok && PatchU32(File.AvihAt + 16, firstFrames);
  ok = ok && PatchU32(File.AvihAt + 28, std::max(Format.SuggestedBufferSize, video.LargestChunk));
  ok = ok && PatchU32(File.DmlhAt, video.Chunks);
  return ok ? kAviOk : kAviErrFileWrite;
}

int32_t TAviFileWriter::MakeRoom(uint64_t chunkBytes) {
  if (File.SegmentOpen && !File.Segment.empty() &&
      File.End + chunkBytes + IndexBytes(File.Segment.size() + 1) - File.RiffStart > SegmentLimit) {
    if (const int32_t rc = CloseSegment(); rc != kAviOk) return rc;
  }
  // Room for the chunk and for the index that will list it, before anything is written, so a
  // chunk refused for want of room leaves room for the index of the chunks before.
  constexpr uint64_t kSegmentHeader = 24;
  const uint64_t segmentHeader = File.SegmentOpen ? 0 : kSegmentHeader;
  if (!EnsureRoom(File.End + segmentHeader + chunkBytes + IndexBytes(File.Segment.size() + 1)))
    return kAviErrFileWrite;
  if (!File.SegmentOpen) return BeginSegment();
  return kAviOk;
}

int32_t TAviFileWriter::AppendChunk(uint8_t stream, const void* data, size_t size, bool keyFrame) {
  uint8_t header[8];
  PutLe32(header, Streams[stream].ChunkId);
  PutLe32(header + 4, static_cast<uint32_t>(size));
  const uint64_t at = File.End;
  if (!Append(header, sizeof header, data, size)) return kAviErrFileWrite;
  AddToIndex(stream, at, size, keyFrame);
  return kAviOk;
}

int32_t TAviFileWriter::WriteFrame(const void* data, size_t size, bool keyFrame) {
  if (!Begun || File.Fd < 0) {
    Error = "the AVI file is not open";
    return kAviErrBadHandle;
  }
  if (size > kLargestFrame) {
    Error = "frame too large for an AVI chunk";
    return kAviErrBadSize;
  }
  if (WriteFailed) return kAviErrFileWrite;  // Error still says why
  const int32_t rc = AppendFrame(data, size, keyFrame);
  if (rc != kAviOk) WriteFailed = true;
  return rc;
}

int32_t TAviFileWriter::AppendFrame(const void* data, size_t size, bool keyFrame) {
  const bool direct = Direct.FrameBytes != 0 && size >= Direct.FrameBytes && OpenDirect();
  // The chunk, and with direct writes the JUNK chunks before and after it at most.
  if (const int32_t rc = MakeRoom(8 + size + (size & 1) + (direct ? 2 * (Direct.Block + 8) : 0));
      rc != kAviOk)
    return rc;
  if (direct) {
    uint8_t header[8];
    PutLe32(header, Streams[0].ChunkId);
    PutLe32(header + 4, static_cast<uint32_t>(size));
    if (File.End % Direct.Block != 0 && !PadToBlock()) return kAviErrFileWrite;
    const uint64_t at = File.End;
    if (AppendDirect(header, data, size)) {
      AddToIndex(0, at, size, keyFrame);
      return kAviOk;
    }
    const int err = errno;
    // Cut off the part that made it, so the file ends after the last whole chunk.
    const bool cut = ::ftruncate(File.Fd, static_cast<off_t>(File.End)) == 0;
    static_cast<void>(cut);
    if (err != EINVAL) {
      Fail(std::string("cannot write the AVI file: ") + std::strerror(err));
      return kAviErrFileWrite;
    }
    // The file system refuses these writes after all: the page cache from now on.
    CloseDirect();
    Direct.FrameBytes = 0;
  }
  return AppendChunk(0, data, size, keyFrame);
}

int32_t TAviFileWriter::WriteAudio(const void* data, size_t size) {
  if (!Begun || File.Fd < 0 || Streams.size() < 2) {
    Error = Streams.size() < 2 ? "the AVI file has no sound stream" : "the AVI file is not open";
    return kAviErrBadHandle;
  }
  const uint32_t unit = Streams[1].SampleSize;
  if (size == 0 || size > kLargestFrame || (unit != 0 && size % unit != 0)) {
    Error = "sound chunk of " + std::to_string(size) + " bytes is not whole units";
    return kAviErrBadSize;
  }
  if (WriteFailed) return kAviErrFileWrite;  // Error still says why
  int32_t rc = MakeRoom(8 + size + (size & 1));
  if (rc == kAviOk) rc = AppendChunk(1, data, size, true);
  if (rc != kAviOk) WriteFailed = true;
  return rc;
}

void TAviFileWriter::AddToIndex(uint8_t stream, uint64_t at, size_t size, bool keyFrame) {
  TStreamState& st = Streams[stream];
  File.Segment.push_back({at + 8, static_cast<uint32_t>(size), stream, keyFrame});
  ++st.Chunks;
  st.Length += st.SampleSize != 0 ? size / st.SampleSize : 1;
  st.LargestChunk = std::max(st.LargestChunk, static_cast<uint32_t>(size));
}

int32_t TAviFileWriter::Finish() {
  if (File.Fd < 0) return kAviOk;
  int32_t result = kAviOk;
  if (Begun) result = File.SegmentOpen ? CloseSegment() : UpdateHeader();
  CloseDirect();
  if (::close(File.Fd) != 0 && result == kAviOk) {
    Fail(std::string("cannot close the AVI file: ") + std::strerror(errno));
    result = kAviErrFileWrite;
  }
  File.Fd = -1;
  Begun = false;
  return result;
}

}  // namespace qc
