#pragma once
// An AVI file with one video stream and at most one sound stream, written chunk by chunk: RIFF
// 'AVI ' with the headers, the chunks and an idx1 index, continued past the segment limit by
// OpenDML 'AVIX' segments, each with a standard index per stream (ix00, ix01) listed in that
// stream's super index (indx).
//
// The file stays readable at every moment: each frame goes to disk in one write, the sizes of a
// segment's RIFF and movi lists are left 0 (meaning "to the end of the file") until the segment
// is complete, and the headers are brought up to date whenever a segment is completed.
//
// Large frames (a full 1080p frame is 6 MB) go past the page cache: the file is opened a second
// time with O_DIRECT, and each such chunk starts on a block boundary and is followed by a JUNK
// chunk up to the next one, so every write is whole aligned blocks. The kernel then reads the
// frame straight from our memory instead of copying it into cached pages. Where the file system
// refuses direct writes, frames are written through the page cache as usual.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video/avi_audio_format.h"

namespace qc {

class TByteBuffer;

// What the stream header (strh), format (strf) and name (strn) say.
struct TAviStreamFormat {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Rate = 0;                 // frames per second (over a scale of 1)
  uint32_t Handler = 0;              // codec code of the stream header; 0 for none
  int32_t Quality = -1;              // stream quality; -1 the codec's default
  uint32_t SuggestedBufferSize = 0;  // raised at the end to the largest frame when smaller
  bool Compressed = false;           // frame chunks are '00dc' (compressed) or '00db' (DIB)
  std::vector<uint8_t> Format;       // strf: a BITMAPINFOHEADER and any codec set-up data
  std::string Name;                  // strn, stored with a terminating zero byte
};

// Not thread-safe: one thread at a time.
class TAviFileWriter {
 public:
  // OpenDML's customary segment size, below every reader's 32-bit limits.
  static constexpr uint64_t kDefaultSegmentLimit = uint64_t{1} << 30;
  // Room reserved in the header for segment entries: 2048 segments of 1 GiB.
  static constexpr uint32_t kSuperIndexEntries = 2048;

  // Frames of at least this many bytes are written past the page cache.
  static constexpr size_t kDefaultDirectFrameBytes = size_t{1} << 20;
  // Such a frame whose bytes start kDirectPhase bytes past a multiple of kDirectAlignment in
  // memory goes to the file without being copied (all but its first and last block); any other
  // is copied through a small staging buffer on the way.
  static constexpr size_t kDirectAlignment = 4096;
  static constexpr size_t kDirectPhase = 8;

  // Takes ownership of fd, an empty file open for writing. segmentLimit is the size at which a
  // RIFF segment is completed and the next begun; directFrameBytes the smallest frame written
  // past the page cache, 0 for none (both lowered by tests).
  TAviFileWriter(int fd, uint64_t segmentLimit = kDefaultSegmentLimit,
                 size_t directFrameBytes = kDefaultDirectFrameBytes);
  // Completes the file when Finish has not been called.
  ~TAviFileWriter();
  TAviFileWriter(const TAviFileWriter&) = delete;
  TAviFileWriter& operator=(const TAviFileWriter&) = delete;

  // Writes the headers, with a sound stream when audio is given. Returns 0 or an AVI result
  // code (LastError tells why).
  int32_t Begin(const TAviStreamFormat& format, const TAviAudioFormat* audio = nullptr);
  // Appends one frame chunk, written with one system call, and only when the file has room for
  // it and for the index that will list it. A failed write is cut off again, so the file ends
  // after the last complete chunk, and every later call fails without writing: a frame that
  // follows a lost one could not be decoded. Returns 0 or kAviErrFileWrite.
  int32_t WriteFrame(const void* data, size_t size, bool keyFrame);
  // Appends one chunk of the sound stream (whole units of its format), likewise.
  int32_t WriteAudio(const void* data, size_t size);
  // Completes the segment, writes the indexes, fills in the totals and closes the file. The
  // first failure is returned; what could be written stays readable. Later calls return 0.
  int32_t Finish();

  uint32_t FramesWritten() const { return Streams[0].Chunks; }
  // Units of the sound stream written so far (its strh length).
  uint64_t AudioUnitsWritten() const { return Streams.size() > 1 ? Streams[1].Length : 0; }
  // The file's size so far.
  uint64_t BytesWritten() const { return File.End; }
  // Frames written past the page cache so far.
  uint32_t DirectFrames() const { return Direct.Frames; }
  const std::string& LastError() const { return Error; }

 private:
  struct TIndexEntry {
    uint64_t Offset;  // of the chunk's data
    uint32_t Size;    // of the chunk's data
    uint8_t Stream;
    bool Key;
  };
  struct TSegmentEntry {
    uint64_t Offset;    // of the stream's ix0n chunk
    uint32_t Size;      // of that chunk, header included
    uint32_t Duration;  // the stream's units in the segment
  };

  // Where things are in the file.
  struct TFileState {
    int Fd = -1;
    uint64_t End = 0;        // where the next chunk goes
    uint64_t RiffStart = 0;  // the current segment's 'RIFF'
    uint64_t MoviStart = 0;  // the current segment's 'LIST' of 'movi'
    bool FirstSegment = true;
    bool SegmentOpen = false;  // a movi list takes frames
    // Offsets of header fields filled in later.
    uint64_t AvihAt = 0;
    uint64_t DmlhAt = 0;
    std::vector<TIndexEntry> Segment;  // chunks of the current segment in file order (the
                                       // first segment's make idx1 too)
  };
  // What has been written into one stream.
  struct TStreamState {
    uint32_t ChunkId = 0;     // '00dc' or '00db'; '01wb'
    uint32_t IndexId = 0;     // 'ix00'; 'ix01'
    uint32_t SampleSize = 0;  // bytes a unit of the strh length; 0: a chunk is a unit
    uint32_t BytesPerSecond = 0;
    uint32_t Suggested = 0;  // the suggested buffer size asked for
    uint32_t Chunks = 0;
    uint64_t Length = 0;  // in units
    uint32_t ChunksInFirstSegment = 0;
    uint32_t LargestChunk = 0;
    uint64_t SegmentStartLength = 0;        // Length when the current segment began
    std::vector<TSegmentEntry> SuperIndex;  // completed segments
    uint64_t StrhAt = 0;
    uint64_t IndxAt = 0;
  };

  struct TAlignedFree {
    void operator()(uint8_t* p) const;
  };
  // Writing past the page cache.
  struct TDirectState {
    size_t FrameBytes = 0;  // smallest frame written this way; 0 once given up
    int Fd = -1;            // the file opened again with O_DIRECT, once a frame needs it
    size_t Block = 0;       // alignment of offsets, sizes and memory of its writes
    std::unique_ptr<uint8_t, TAlignedFree> Stage;  // whole blocks on their way to the file
    size_t StageSize = 0;
    uint32_t Frames = 0;
  };

  int32_t AppendFrame(const void* data, size_t size, bool keyFrame);
  int32_t CloseSegment();
  int32_t BeginSegment();
  int32_t UpdateHeader();
  uint64_t IndexBytes(size_t chunks) const;
  // Starts a new segment when a chunk of this many bytes would take the current one past its
  // limit, and opens one where none is open.
  int32_t MakeRoom(uint64_t chunkBytes);
  // Appends a chunk of a stream through the page cache and indexes it.
  int32_t AppendChunk(uint8_t stream, const void* data, size_t size, bool keyFrame);
  void AddStreamHeader(TByteBuffer& h, uint8_t stream, uint32_t type, uint32_t handler,
                       uint32_t scale, uint32_t rate, int32_t quality, uint32_t sampleSize,
                       uint32_t suggested, uint32_t width, uint32_t height,
                       const std::vector<uint8_t>& format, const std::string& name);
  // Appends bytes at the end; on failure cuts the file back and returns false.
  bool Append(const void* a, size_t aSize, const void* b = nullptr, size_t bSize = 0);
  bool PatchU32(uint64_t at, uint32_t value);
  // Makes sure the file can grow to end bytes: within the file-size limit and the free space of
  // its file system. False when it cannot.
  bool EnsureRoom(uint64_t end);
  // Drops the last chunk of the open segment from the file and the index (to make room for the
  // index when it could not be written).
  void DropLastChunk();
  // Opens the direct path if it is not open yet; false when the file system has none.
  bool OpenDirect();
  void CloseDirect();
  // Appends a JUNK chunk so the file ends at least 8 bytes on and at a block boundary.
  bool PadToBlock();
  // Appends a frame chunk past the page cache; false with errno set when it could not.
  bool AppendDirect(const uint8_t header[8], const void* data, size_t size);
  void AddToIndex(uint8_t stream, uint64_t at, size_t size, bool keyFrame);
  bool Fail(const std::string& what);

  // Room for what is still to come: the chunks are never allowed to take what the index needs.
  struct TRoomState {
    uint64_t SizeLimit = 0;   // the process's file-size limit; 0 for none
    bool Check = true;        // the file system tells its free space
    bool Privileged = false;  // free space includes the administrator's reserve
  };

  TFileState File;
  TRoomState Room;
  TDirectState Direct;
  std::vector<TStreamState> Streams;  // the video stream first
  TAviStreamFormat Format;
  uint64_t SegmentLimit;
  bool Begun = false;
  bool WriteFailed = false;  // a chunk could not be written: nothing more is appended
  std::string Error;
};

}  // namespace qc
