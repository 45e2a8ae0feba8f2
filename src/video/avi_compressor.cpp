/*
 * Writes an AVI file frame by frame. OpenFile checks the picture format, creates the file, settles
 * on raw frames or a codec (possibly picked through CodecChooser) and has TAviFileWriter write the
 * header; AddFrame appends each frame as a key packet or hands it to a TVideoEncoder, whose
 * packets come back through WritePacket; AddAudio appends sound; CloseFile flushes the encoder and
 * finishes the file. A failed packet write sets WriteFailed, after which frame and sound writes
 * return kAviErrFileWrite until the file is closed. Failures return a code and leave their text in
 * Error.
 */
#include "video/avi_compressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/text_codec.h"
#include "video/avi_file_writer.h"
#include "video/codec_encoder.h"
#include "video/codec_list.h"
#include "video/riff_bytes.h"

namespace qc {

namespace {

constexpr size_t kMaxNameBytes = 63;

// The 40-byte BITMAPINFOHEADER, followed by the codec's set-up data.
std::vector<uint8_t> BitmapFormat(uint32_t width, uint32_t height, uint16_t bitCount,
                                  uint32_t compression, uint32_t imageSize,
                                  std::span<const uint8_t> extra) {
  TByteBuffer b;
  b.U32(40);                            // biSize
  b.I32(static_cast<int32_t>(width));   // biWidth
  b.I32(static_cast<int32_t>(height));  // biHeight: positive, rows bottom-up
  b.U16(1);                             // biPlanes
  b.U16(bitCount);                      // biBitCount
  b.U32(compression);                   // biCompression: 0 (BI_RGB) or the codec's code
  b.U32(imageSize);                     // biSizeImage
  b.I32(0);                             // biXPelsPerMeter
  b.I32(0);                             // biYPelsPerMeter
  b.U32(0);                             // biClrUsed
  b.U32(0);                             // biClrImportant
  b.Append(extra);
  return {b.Data(), b.Data() + b.Size()};
}

}  // namespace

TAVICompressor::TAVICompressor()
    : SegmentLimit(TAviFileWriter::kDefaultSegmentLimit),
      DirectFrameBytes(TAviFileWriter::kDefaultDirectFrameBytes) {}

TAVICompressor::~TAVICompressor() { CloseFile(); }

int32_t TAVICompressor::Fail(int32_t code, const std::string& why) {
  Error = why;
  return code;
}

int32_t TAVICompressor::OpenFile(const std::string& fileName, const TAVIStreamParams& params) {
  CloseFile();
  Error.clear();
  if (params.Width == 0 || params.Height == 0 || params.Width > 32767 || params.Height > 32767 ||
      params.Rate == 0)
    return Fail(kAviErrBadFormat, "bad picture size or frame rate");
  if (params.BitCount != 24 && params.BitCount != 32)
    return Fail(kAviErrBadFormat, "frames must have 24 or 32 bits per pixel");
  // Rows are padded to a multiple of 4 bytes: 101 pixels at 24 bits are 303 bytes, stored as 304.
  RowStride = ((size_t{params.Width} * params.BitCount + 31) / 32) * 4;
  FrameBytes = RowStride * params.Height;
  // FrameBytes is later cast to uint32_t for the buffer size and biSizeImage; this bound keeps it
  // within that type.
  if (FrameBytes > 0x7FFFFFF0) return Fail(kAviErrBadFormat, "frames too large for an AVI file");

  // The codec the caller names, which is also where a chooser starts.
  TCodecOptions options;
  const auto named = FindCodec(params.Handler);
  // An unknown handler starts as raw; with compression wanted and no chooser shown it fails below.
  options.CodecId = named ? named->Id : kRawCodecId;
  options.Quality = params.Quality;
  options.KeyFrameEvery = params.KeyFrameEvery;
  options.BytesPerSecond = params.BytesPerSecond;
  options.Flags = params.Flags;

  // Replace an existing file; only a file, never a device or a folder of that name.
  struct stat st {};
  // lstat looks at a link itself, so a symbolic link is accepted and removed, not the file it
  // points to.
  if (::lstat(fileName.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return Fail(kAviErrFileOpen, "'" + fileName + "' exists and is not a file");
    ::unlink(fileName.c_str());
  }
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return Fail(kAviErrFileOpen, "cannot create '" + fileName + "': " + std::strerror(errno));
  auto file = std::make_unique<TAviFileWriter>(fd, SegmentLimit, DirectFrameBytes);

  if (params.Compress) {
    // A dialog is shown only when asked for and a chooser is set; otherwise the named codec must
    // exist.
    if (params.ShowDialog && CodecChooser) {
      TCodecOptions initial = options;
      initial.Flags |= kCompressValid;
      const auto chosen = CodecChooser->ChooseCodec(initial, OwnerWindow);
      if (!chosen) {
        // The writer is destroyed before the file it created is removed, so a cancelled choice
        // leaves no file behind.
        file.reset();
        ::unlink(fileName.c_str());
        Error = "the codec choice was cancelled";
        return kAviCancelled;
      }
      options = *chosen;
    } else if (!named) {
      return Fail(kAviErrNoCompressor, "no codec '" + params.Handler + "' in this build");
    }
  } else {
    // Without compression the frames are raw whatever handler was named.
    options.CodecId = kRawCodecId;
  }

  TAviStreamFormat format;
  format.Width = params.Width;
  format.Height = params.Height;
  format.Rate = params.Rate;
  format.Quality = options.Quality;
  format.SuggestedBufferSize = static_cast<uint32_t>(FrameBytes);
  format.Name = CutUtf8(params.Name, kMaxNameBytes);

  std::unique_ptr<TVideoEncoder> encoder;
  if (options.CodecId == kRawCodecId) {
    format.Compressed = false;
    format.Format = BitmapFormat(params.Width, params.Height, params.BitCount, 0,
                                 static_cast<uint32_t>(FrameBytes), {});
  } else {
    // Checked again because the chooser may return a different codec id.
    if (!FindCodec(options.CodecId))
      return Fail(kAviErrNoCompressor, "no codec '" + options.CodecId + "' in this build");
    try {
      TEncoderSettings settings;
      settings.Width = params.Width;
      settings.Height = params.Height;
      settings.Rate = params.Rate;
      settings.BitCount = params.BitCount;
      settings.Options = options;
      encoder = std::make_unique<TVideoEncoder>(settings);
    } catch (const std::exception& e) {
      return Fail(kAviErrCompressor, e.what());
    }
    format.Compressed = true;
    format.Handler = encoder->FourCC();
    // The bitmap header carries the encoder's FourCC and coded bit depth, with its set-up data
    // after it.
    format.Format =
        BitmapFormat(params.Width, params.Height, encoder->CodedBitCount(), encoder->FourCC(),
                     static_cast<uint32_t>(FrameBytes), encoder->ExtraData());
  }

  // A sound stream header is written only when the caller's audio format has bytes.
  if (const int32_t rc = file->Begin(format, params.Audio.Present() ? &params.Audio : nullptr);
      rc != kAviOk)
    return Fail(rc, file->LastError());
  // The file and encoder are kept only after the header succeeded; earlier failures leave AVIFile
  // empty, since CloseFile ran first, so later frames get kAviErrBadHandle.
  AVIFile = std::move(file);
  CompressedStream = std::move(encoder);
  FrameIndex = 0;
  SamplesWritten = 0;
  BytesWritten = 0;
  WriteFailed = false;
  return kAviOk;
}

// Counts packets and bytes for the current frame only (AddFrame resets both); the first failed
// write latches WriteFailed.
int32_t TAVICompressor::WritePacket(const uint8_t* data, size_t size, bool keyFrame) {
  if (WriteFailed) return kAviErrFileWrite;
  const int32_t rc = AVIFile->WriteFrame(data, size, keyFrame);
  if (rc != kAviOk) {
    WriteFailed = true;
    return Fail(rc, AVIFile->LastError());
  }
  ++SamplesWritten;
  BytesWritten += static_cast<int32_t>(size);
  return kAviOk;
}

int32_t TAVICompressor::AddFrame(const void* bits, size_t size, std::shared_ptr<const void> owner) {
  if (!AVIFile) return Fail(kAviErrBadHandle, "no AVI file is open");
  // The index advances even for a frame rejected below.
  ++FrameIndex;
  SamplesWritten = 0;
  BytesWritten = 0;
  if (!bits || size != FrameBytes)
    return Fail(kAviErrBadSize, "frame of " + std::to_string(size) + " bytes, expected " +
                                    std::to_string(FrameBytes));
  // After a lost packet the rest could not be decoded: nothing more is encoded or appended.
  if (WriteFailed) return kAviErrFileWrite;
  // Without an encoder each frame's bytes are written unchanged as a key-frame packet.
  if (!CompressedStream) return WritePacket(static_cast<const uint8_t*>(bits), size, true);
  const int32_t rc = CompressedStream->Encode(
      static_cast<const uint8_t*>(bits), RowStride,
      [this](const uint8_t* data, size_t n, bool key) { return WritePacket(data, n, key); },
      std::move(owner));
  // Write failures already set Error in WritePacket; only encoder and memory failures take the
  // encoder's text.
  if (rc == kAviErrCompressor || rc == kAviErrMemory) Error = CompressedStream->LastError();
  return rc;
}

int32_t TAVICompressor::AddAudio(const void* data, size_t size) {
  if (!AVIFile) return Fail(kAviErrBadHandle, "no AVI file is open");
  if (WriteFailed) return kAviErrFileWrite;
  const int32_t rc = AVIFile->WriteAudio(data, size);
  // Only a write failure stops later writes; other sound errors leave the file usable.
  if (rc == kAviErrFileWrite) WriteFailed = true;
  return rc == kAviOk ? rc : Fail(rc, AVIFile->LastError());
}

uint64_t TAVICompressor::AudioUnitsWritten() const {
  return AVIFile ? AVIFile->AudioUnitsWritten() : 0;
}

uint64_t TAVICompressor::FileBytes() const { return AVIFile ? AVIFile->BytesWritten() : 0; }

int32_t TAVICompressor::CloseFile() {
  int32_t result = kAviOk;
  // After a failed write the encoder is not flushed, so its pending packets are dropped.
  if (CompressedStream && AVIFile && !WriteFailed) {
    result = CompressedStream->Flush(
        [this](const uint8_t* data, size_t n, bool key) { return WritePacket(data, n, key); });
  }
  CompressedStream.reset();
  // Cleared before Finish, which still runs after a failed write, so the next file starts fresh.
  WriteFailed = false;
  if (AVIFile) {
    const int32_t rc = AVIFile->Finish();
    // A flush failure is kept in preference to a later Finish failure.
    if (rc != kAviOk && result == kAviOk) result = Fail(rc, AVIFile->LastError());
    AVIFile.reset();
  }
  return result;
}

}  // namespace qc
