#pragma once
// The engine's frame image: a device-independent bitmap at 8 (halftone palette), 16 (5-6-5),
// 24 or 32 bits per pixel whose rows lie bottom-up in one contiguous block, each row padded to a
// multiple of 4 bytes, and its BMP file image (the form in which frames travel through the
// frame store).
//
// A TBitmap is not thread-safe; one thread owns it at a time.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/pixel_format.h"

namespace qc {

// Bits per pixel of a supported format (8, 16, 24, 32); 0 for the others.
int BitsPerPixel(TPixelFormat format);

// A BMP image that cannot be loaded (malformed, truncated, unsupported), or a bitmap operation
// given an unsupported format or size. The message says which.
class EBitmapError : public std::runtime_error {
 public:
  explicit EBitmapError(const std::string& message) : std::runtime_error(message) {}
};

// A 32-bit picture somebody else owns: rows of 4-byte pixels (blue, green, red, unused), row 0
// the top row, rows Stride bytes apart (negative for a bottom-up block). This is how X11 hands
// over a screen image and how a 32-bit TBitmap is read as a source.
struct TPixels32 {
  const uint8_t* Data = nullptr;  // row 0, pixel 0
  ptrdiff_t Stride = 0;
  int Width = 0;
  int Height = 0;
};

// Pixel rows somebody else owns, laid out as a TBitmap's: bottom row first, Stride bytes apart,
// at 8 (halftone palette), 16 (5-6-5), 24 or 32 bits per pixel. How the frame store's buffers are
// drawn into without a bitmap of their own.
struct TBitmapView {
  uint8_t* Bits = nullptr;  // the bottom row
  int Width = 0;
  int Height = 0;
  size_t Stride = 0;
  TPixelFormat Format = pf24bit;

  bool Empty() const { return Width <= 0 || Height <= 0 || Bits == nullptr; }
  // Row Row, 0 the top row; the caller keeps Row inside the view.
  uint8_t* ScanLine(int row) const { return Bits + static_cast<size_t>(Height - 1 - row) * Stride; }
};

class TBitmap {
 public:
  // Largest width or height accepted. Resampling positions carry 16 integer bits, and every
  // image size computed from these fits in 64 bits with room to spare.
  static constexpr int kMaxDimension = 32767;
  static constexpr size_t kFileHeaderSize = 14;
  static constexpr size_t kInfoHeaderSize = 40;

  TBitmap() = default;  // empty (0 x 0), 24 bits per pixel
  TBitmap(int width, int height, TPixelFormat format);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  // Changes the depth and keeps the picture (8 bits: nearest halftone colour; 16 bits:
  // truncation to 5-6-5; from 16 bits: bit replication; from 8 bits: palette lookup).
  // Throws EBitmapError for a format other than 3, 5, 6 or 7.
  void SetPixelFormat(TPixelFormat format);
  // New size, all pixels black (palette index 0 at 8 bits). Throws EBitmapError outside
  // 0..MaxDimension. A size of 0 on either axis makes the bitmap empty.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }

  // Bytes of one row including its padding to 4 bytes.
  size_t Stride() const { return FStride; }
  // Row Row (0 = top row). Throws EBitmapError when Row is not a row of the bitmap.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  // The whole pixel block, bottom row first (= ScanLine(Height - 1)); ImageSize() bytes.
  uint8_t* Bits() { return FPixels.data(); }
  const uint8_t* Bits() const { return FPixels.data(); }
  size_t ImageSize() const { return FPixels.size(); }

  // The palette of an 8-bit bitmap: 256 entries 0x00RRGGBB. A new 8-bit bitmap has the
  // halftone palette (HalftonePalette()); a loaded one keeps the palette of its file.
  const uint32_t* Palette() const { return FPalette.data(); }

  // Size in bytes of the BMP image SaveToBytes writes: 14 + 40 header bytes, then 1024 bytes
  // of palette (8 bits) or 12 bytes of masks (16 bits), then ImageSize() pixel bytes.
  size_t BmpSize() const;
  // Writes the BMP image: into Out (resized to BmpSize(), its capacity reused), into exactly
  // BmpSize() bytes at Dest, or onto a stream.
  void SaveToBytes(std::vector<uint8_t>& out) const;
  std::vector<uint8_t> SaveToBytes() const;
  void SaveToMemory(uint8_t* dest) const;
  void SaveToStream(std::ostream& stream) const;

  // Replaces this bitmap with a BMP image (8 bits with a palette of up to 256 colours,
  // 16 bits 5-6-5, 24 bits, 32 bits; bottom-up or top-down). Throws EBitmapError for anything
  // malformed, truncated or unsupported; this bitmap is then unchanged. The pixel storage is
  // reused when the size allows, so loading frame after frame does not allocate.
  void LoadFromBytes(const uint8_t* data, size_t size);
  void LoadFromBytes(const std::vector<uint8_t>& data) { LoadFromBytes(data.data(), data.size()); }
  // The same, converting to Format on the way (the encoder loads every frame as 24 bits this
  // way: no intermediate image).
  void LoadFromBytesAs(TPixelFormat format, const uint8_t* data, size_t size);
  void LoadFromStream(std::istream& stream);

  // A view of a 32-bit bitmap as a top-down picture (negative stride). Throws EBitmapError for
  // another depth.
  TPixels32 Pixels32() const;
  // The pixel rows as a view (valid until the next size or format change).
  TBitmapView View() { return TBitmapView{Bits(), FWidth, FHeight, FStride, FPixelFormat}; }

  friend bool operator==(const TBitmap& a, const TBitmap& b);

 private:
  void Allocate(int width, int height, TPixelFormat format);

  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = pf24bit;
  size_t FStride = 0;
  std::vector<uint8_t> FPixels;
  std::vector<uint32_t> FPalette;  // 256 entries at 8 bits, empty otherwise
};

// The 256-entry halftone palette of 8-bit frames, entries 0x00RRGGBB. Its layout is the
// Windows halftone palette's: the ten static colours of the system palette at 0..9 and
// 246..255, the 6 x 6 x 6 colour cube (levels 0, 51, 102, 153, 204, 255) at 10..225 with
// index 10 + 36 r + 6 g + b, and in the 20 slots that layout leaves free (226..245) grays
// between the cube levels, which the cube lacks: 10, 20, 31, 41, 61, 71, 82, 92, 112, 122, 133,
// 143, 163, 173, 184, 198, 214, 224, 235, 245.
const uint32_t* HalftonePalette();

// Nearest halftone palette index of a colour, from a 6-6-6 bit lookup table built once
// (each colour of the palette maps to its own index). Thread-safe.
const uint8_t* HalftoneLookup();  // 1 << 18 entries, index (r >> 2) << 12 | (g >> 2) << 6 | b >> 2
inline uint8_t NearestHalftoneIndex(const uint8_t* lookup, uint8_t r, uint8_t g, uint8_t b) {
  return lookup[(static_cast<unsigned>(r >> 2) << 12) | (static_cast<unsigned>(g >> 2) << 6) |
                (b >> 2)];
}

// Bytes of one row of Width pixels at Format's depth, padded to a multiple of 4 bytes.
size_t RowStride(int width, TPixelFormat format);

// Draws a rectangle of Src into Dst the way a block copy does: the source rectangle is
// (SrcX, SrcY, |DstW|, |DstH|); a negative DstW or DstH mirrors along that axis, the
// destination then running left (up) from column DstX - 1 (row DstY - 1). Pixels are converted
// to Dst's depth on the way: 32 bits as they are, 24 bits without the fourth byte, 16 bits by
// truncation to 5-6-5, 8 bits to the nearest halftone colour (HalftoneLookup). Everything
// outside either image is clipped away; nothing outside them is read or written.
void DrawPixels32(const TBitmapView& dst, int dstX, int dstY, int dstW, int dstH,
                  const TPixels32& src, int srcX = 0, int srcY = 0);
void DrawPixels32(TBitmap& dst, int dstX, int dstY, int dstW, int dstH, const TPixels32& src,
                  int srcX = 0, int srcY = 0);

// Widens the rows of Src (8 bits with the halftone palette, 16 bits 5-6-5, or already Dst's
// depth) into Dst, 24 or 32 bits per pixel (the fourth byte 0), in one pass. Both views have the
// same size. Throws EBitmapError for any other pair of depths.
void WidenRows(const TBitmapView& dst, const uint8_t* src, size_t srcStride,
               TPixelFormat srcFormat);

}  // namespace qc
