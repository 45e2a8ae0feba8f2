// TBitmap: storage, format changes and the BMP file image.

#include "video/bitmap.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

#include "core/le_bytes.h"
#include "video/pixel_rows.h"

namespace qc {
namespace {

// Compression codes of the BMP information header: BI_RGB stores plain pixels, BI_BITFIELDS adds
// three colour masks after a 40-byte header.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
// The only masks accepted: 5-6-5 for 16 bits and 8-8-8 for 32 bits. Images with other masks are
// rejected, not reinterpreted.
constexpr uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t kMasks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Rounds the row's bits up to a multiple of 32, then counts bytes. For example, 3 pixels at 24
// bits are 72 bits, (72 + 31) / 32 = 3 words, so 12 bytes: 9 of pixels and 3 of padding. A width
// of 0 gives 0.
size_t StrideOf(int width, int bits) {
  return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
}

// Relies on BitsPerPixel returning 0 for every format it does not list.
void CheckFormat(TPixelFormat format) {
  if (BitsPerPixel(format) == 0)
    throw EBitmapError("unsupported pixel format " + std::to_string(static_cast<int>(format)));
}

// Where the pieces of a BMP image are, after every size and offset has been checked against
// the image's length.
struct TBmpLayout {
  int Width = 0;
  int Height = 0;
  bool TopDown = false;
  TPixelFormat Format = pf24bit;
  const uint8_t* Pixels = nullptr;  // first row stored in the image
  size_t Stride = 0;
  const uint8_t* Colours = nullptr;  // 8 bits: the colour table (B, G, R, 0 entries)
  uint32_t ColourCount = 0;
};

[[noreturn]] void Malformed(const std::string& what) {
  throw EBitmapError("invalid BMP image: " + what);
}

// Checks every field before any pointer into the image is formed, so the bitmap is only touched
// once the whole layout has been proven to lie within size bytes.
TBmpLayout ParseBmp(const uint8_t* data, size_t size) {
  constexpr size_t kHeaders = TBitmap::kFileHeaderSize + TBitmap::kInfoHeaderSize;
  if (data == nullptr || size < kHeaders)
    Malformed("truncated: " + std::to_string(size) + " bytes, the headers alone take " +
              std::to_string(kHeaders));
  if (data[0] != 'B' || data[1] != 'M') Malformed("no \"BM\" signature");
  // bfOffBits, the offset of the pixel data, at byte 10 of the 14-byte file header.
  const uint32_t offBits = GetLe32(data + 10);
  const uint8_t* info = data + TBitmap::kFileHeaderSize;
  const uint32_t infoSize = GetLe32(info);
  if (infoSize < TBitmap::kInfoHeaderSize)
    Malformed("information header of " + std::to_string(infoSize) + " bytes, 40 expected");
  // size is at least 54 here, so the subtraction cannot wrap.
  if (infoSize > size - TBitmap::kFileHeaderSize)
    Malformed("truncated: the information header takes " + std::to_string(infoSize) + " bytes");
  // The 40 header bytes are known to be present, so these fixed offsets are all in range.
  const int32_t width = static_cast<int32_t>(GetLe32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(GetLe32(info + 8));
  const uint16_t planes = GetLe16(info + 12);
  const uint16_t bits = GetLe16(info + 14);
  const uint32_t compression = GetLe32(info + 16);
  const uint32_t clrUsed = GetLe32(info + 32);
  if (planes != 1) Malformed(std::to_string(planes) + " planes");
  // A height of -2^31 has no positive counterpart; the range check below rejects it first.
  if (width < 0 || width > TBitmap::kMaxDimension || rawHeight < -TBitmap::kMaxDimension ||
      rawHeight > TBitmap::kMaxDimension)
    Malformed("size " + std::to_string(width) + " x " + std::to_string(rawHeight) +
              " out of range");

  TBmpLayout l;
  l.Width = width;
  // A negative height marks rows stored top-down. Its magnitude is the row count.
  l.Height = rawHeight < 0 ? -rawHeight : rawHeight;
  l.TopDown = rawHeight < 0;
  // Moves past the colour table or masks as they are read, ending where pixel data may start.
  size_t tablesEnd = TBitmap::kFileHeaderSize + infoSize;
  auto checkMasks = [&](const uint32_t(&expected)[3]) {
    // The masks follow a 40-byte header, or are its fields 40..51 in the longer headers.
    const uint8_t* m;
    // A header of at least 52 bytes carries the masks itself, so nothing after it is consumed.
    if (infoSize >= TBitmap::kInfoHeaderSize + 12) {
      m = info + TBitmap::kInfoHeaderSize;
    } else {
      if (size - tablesEnd < 12) Malformed("truncated: the colour masks are missing");
      m = data + tablesEnd;
      tablesEnd += 12;
    }
    for (int i = 0; i < 3; ++i)
      if (GetLe32(m + 4 * i) != expected[i]) return false;
    return true;
  };
  bool supported = false;
  switch (bits) {
    case 8:
      if (compression == BI_RGB) {
        l.Format = pf8bit;
        // A clrUsed of 0 means the full 256 entries.
        l.ColourCount = clrUsed == 0 ? 256 : clrUsed;
        if (l.ColourCount > 256)
          Malformed(std::to_string(clrUsed) + " colours for 8 bits per pixel");
        // Dividing the remaining bytes by 4 compares whole entries without multiplying a count
        // taken from the file.
        if ((size - tablesEnd) / 4 < l.ColourCount)
          Malformed("truncated: the colour table is missing");
        l.Colours = data + tablesEnd;
        tablesEnd += 4 * static_cast<size_t>(l.ColourCount);
        supported = true;
      }
      break;
    case 16:
      if (compression == BI_BITFIELDS) {
        l.Format = pf16bit;
        supported = checkMasks(kMasks565);
      }
      break;
    case 24:
      l.Format = pf24bit;
      supported = compression == BI_RGB;
      break;
    case 32:
      l.Format = pf32bit;
      // Short-circuiting means masks are read, and tablesEnd advanced, only for BI_BITFIELDS.
      supported = compression == BI_RGB || (compression == BI_BITFIELDS && checkMasks(kMasks888));
      break;
    default:
      break;
  }
  if (!supported)
    throw EBitmapError("unsupported BMP image: " + std::to_string(bits) +
                       " bits per pixel, compression " + std::to_string(compression));
  l.Stride = StrideOf(l.Width, bits);
  // At most 131068 bytes per row times 32767 rows, which fits size_t.
  const size_t pixelBytes = l.Stride * static_cast<size_t>(l.Height);
  // Checking offBits against size first means size - offBits below cannot wrap.
  if (offBits < tablesEnd || offBits > size)
    Malformed("pixel data offset " + std::to_string(offBits) + " outside the image");
  if (size - offBits < pixelBytes)
    Malformed("truncated: " + std::to_string(pixelBytes) + " pixel bytes from offset " +
              std::to_string(offBits) + ", the image has " + std::to_string(size) + " bytes");
  l.Pixels = data + offBits;
  return l;
}

// Converts one row of Count pixels from one depth to another through the 32-bit form.
void ConvertRow(uint8_t* dst, TPixelFormat dstFormat, const uint8_t* src, TPixelFormat srcFormat,
                int count, const uint32_t* srcPalette, uint8_t* scratch32) {
  // Same depth copies the whole stride, padding included.
  if (srcFormat == dstFormat) {
    std::memcpy(dst, src, StrideOf(count, BitsPerPixel(srcFormat)));
    return;
  }
  // The two widenings to 24 bits have single-step routines and need no scratch row. Every other
  // pair passes through 32-bit pixels in scratch32.
  if (dstFormat == pf24bit && srcFormat == pf8bit)
    return rows::Pal8To24(dst, src, count, srcPalette);
  if (dstFormat == pf24bit && srcFormat == pf16bit) return rows::Rgb565To24(dst, src, count);
  const uint8_t* p = src;
  switch (srcFormat) {
    case pf8bit:
      rows::Pal8To32(scratch32, src, count, srcPalette);
      p = scratch32;
      break;
    case pf16bit:
      rows::Rgb565To32(scratch32, src, count);
      p = scratch32;
      break;
    case pf24bit:
      rows::Bgr24To32(scratch32, src, count);
      p = scratch32;
      break;
    default:
      // A 32-bit source is read in place: p still points at src.
      break;  // 32 bits already
  }
  switch (dstFormat) {
    case pf8bit:
      rows::Bgrx32To8(dst, p, count, 1, HalftoneLookup());
      break;
    case pf16bit:
      rows::Bgrx32To565(dst, p, count, 1);
      break;
    case pf24bit:
      rows::Bgrx32To24(dst, p, count, 1);
      break;
    default:
      rows::Bgrx32To32(dst, p, count, 1);
      break;
  }
}

// Must mirror ConvertRow's paths. Returning false for a pair that does go through scratch32 would
// hand ConvertRow an empty buffer.
bool NeedsScratch(TPixelFormat src, TPixelFormat dst) {
  return src != dst && !(dst == pf24bit && (src == pf8bit || src == pf16bit));
}

}  // namespace

size_t RowStride(int width, TPixelFormat format) { return StrideOf(width, BitsPerPixel(format)); }

int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf8bit:
      return 8;
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    default:
      return 0;
  }
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  CheckFormat(format);
  // Set before SetSize, because SetSize allocates with FPixelFormat.
  FPixelFormat = format;
  if (format == pf8bit) FPalette.assign(HalftonePalette(), HalftonePalette() + 256);
  SetSize(width, height);
}

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension)
    throw EBitmapError("bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                       " out of range");
  // A 0 on either axis empties both, so Empty() and the stride agree. For example, 5 x 0 becomes 0
  // x 0.
  if (width == 0 || height == 0) width = height = 0;
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  FStride = StrideOf(width, BitsPerPixel(format));
  // resize keeps the existing capacity, which is what lets repeated loads of the same size avoid
  // allocating. The contents are not cleared here.
  FPixels.resize(FStride * static_cast<size_t>(height));
}

void TBitmap::SetSize(int width, int height) {
  Allocate(width, height, FPixelFormat);
  std::fill(FPixels.begin(), FPixels.end(), uint8_t{0});
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  CheckFormat(format);
  if (format == FPixelFormat) return;
  // Converts into a separate bitmap and swaps only at the end. A throw from allocation leaves this
  // bitmap as it was.
  TBitmap converted;
  converted.Allocate(FWidth, FHeight, format);
  std::vector<uint8_t> scratch(NeedsScratch(FPixelFormat, format) ? 4 * size_t(FWidth) : 0);
  for (int row = 0; row < FHeight; ++row)
    ConvertRow(converted.ScanLine(row), format, ScanLine(row), FPixelFormat, FWidth,
               FPalette.data(), scratch.data());
  FPixels.swap(converted.FPixels);
  FStride = converted.FStride;
  FPixelFormat = format;
  // Conversion to 8 bits maps to halftone indices, so the palette must be the halftone one, not
  // the old palette.
  if (format == pf8bit)
    FPalette.assign(HalftonePalette(), HalftonePalette() + 256);
  else
    FPalette.clear();
}

uint8_t* TBitmap::ScanLine(int row) {
  return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= FHeight)
    throw EBitmapError("scan line " + std::to_string(row) + " out of range (height " +
                       std::to_string(FHeight) + ")");
  // Rows are stored bottom-up, so row 0 is the last in the block. With height 4, row 0 starts at 3
  // * FStride.
  return FPixels.data() + static_cast<size_t>(FHeight - 1 - row) * FStride;
}

size_t TBitmap::BmpSize() const {
  // 1024 bytes is 256 palette entries of 4 bytes; 12 bytes is three 32-bit masks.
  size_t tables = FPixelFormat == pf8bit ? 1024 : FPixelFormat == pf16bit ? 12 : 0;
  return kFileHeaderSize + kInfoHeaderSize + tables + FPixels.size();
}

void TBitmap::SaveToMemory(uint8_t* dest) const {
  // Recomputed from BmpSize so the table size has one source.
  const size_t tables = BmpSize() - kFileHeaderSize - kInfoHeaderSize - FPixels.size();
  uint8_t* p = dest;
  *p++ = 'B';
  *p++ = 'M';
  p = PutLe32(p, static_cast<uint32_t>(BmpSize()));  // bfSize
  p = PutLe32(p, 0);                                 // bfReserved1, 2
  p = PutLe32(p, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize + tables));  // bfOffBits
  p = PutLe32(p, static_cast<uint32_t>(kInfoHeaderSize));                             // biSize
  p = PutLe32(p, static_cast<uint32_t>(FWidth));                                      // biWidth
  // A positive height declares bottom-up rows, matching FPixels as it is copied below.
  p = PutLe32(p, static_cast<uint32_t>(FHeight));                     // biHeight: bottom-up
  p = PutLe16(p, 1);                                                  // biPlanes
  p = PutLe16(p, static_cast<uint16_t>(BitsPerPixel(FPixelFormat)));  // biBitCount
  p = PutLe32(p, FPixelFormat == pf16bit ? BI_BITFIELDS : BI_RGB);    // biCompression
  p = PutLe32(p, static_cast<uint32_t>(FPixels.size()));              // biSizeImage
  p = PutLe32(p, 0);                                                  // biXPelsPerMeter
  p = PutLe32(p, 0);                                                  // biYPelsPerMeter
  p = PutLe32(p, FPixelFormat == pf8bit ? 256 : 0);                   // biClrUsed
  p = PutLe32(p, 0);                                                  // biClrImportant
  if (FPixelFormat == pf8bit) {
    // The mask zeroes the reserved byte. Written little-endian, 0x00RRGGBB becomes the file's B,
    // G, R, 0 order.
    for (int i = 0; i < 256; ++i) p = PutLe32(p, FPalette[static_cast<size_t>(i)] & 0xFFFFFF);
  } else if (FPixelFormat == pf16bit) {
    for (uint32_t m : kMasks565) p = PutLe32(p, m);
  }
  // Guarded because an empty vector need not have a valid data pointer.
  if (!FPixels.empty()) std::memcpy(p, FPixels.data(), FPixels.size());
}

void TBitmap::SaveToBytes(std::vector<uint8_t>& out) const {
  out.resize(BmpSize());
  SaveToMemory(out.data());
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  std::vector<uint8_t> out;
  SaveToBytes(out);
  return out;
}

void TBitmap::SaveToStream(std::ostream& stream) const {
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size) {
  // Parsed here only to learn the file's own depth. LoadFromBytesAs parses again.
  const TBmpLayout l = ParseBmp(data, size);
  LoadFromBytesAs(l.Format, data, size);
}

void TBitmap::LoadFromBytesAs(TPixelFormat format, const uint8_t* data, size_t size) {
  CheckFormat(format);
  // All validation happens before Allocate or any palette change, which is what leaves the bitmap
  // unchanged when the image is rejected.
  const TBmpLayout l = ParseBmp(data, size);
  // Nothing below can fail except running out of memory.
  uint32_t filePalette[256] = {};
  for (uint32_t i = 0; i < l.ColourCount; ++i)
    filePalette[i] = GetLe32(l.Colours + 4 * i) & 0xFFFFFF;
  Allocate(l.Width, l.Height, format);
  if (format == pf8bit) {
    if (l.Format == pf8bit)
      FPalette.assign(filePalette, filePalette + 256);
    else
      FPalette.assign(HalftonePalette(), HalftonePalette() + 256);
  } else {
    FPalette.clear();
  }
  // Four bytes per pixel, the 32-bit form ConvertRow converts through.
  std::vector<uint8_t> scratch(NeedsScratch(l.Format, format) ? 4 * size_t(FWidth) : 0);
  for (int row = 0; row < FHeight; ++row) {
    // A top-down file stores row 0 first; a bottom-up one stores it last.
    const int stored = l.TopDown ? row : FHeight - 1 - row;
    ConvertRow(ScanLine(row), format, l.Pixels + static_cast<size_t>(stored) * l.Stride, l.Format,
               FWidth, filePalette, scratch.data());
  }
}

void TBitmap::LoadFromStream(std::istream& stream) {
  // Reads the stream to its end; anything after the BMP image is ignored by the parse.
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                   std::istreambuf_iterator<char>()};
  LoadFromBytes(bytes.data(), bytes.size());
}

TPixels32 TBitmap::Pixels32() const {
  if (FPixelFormat != pf32bit) throw EBitmapError("a 32-bit picture needs a 32-bit bitmap");
  TPixels32 p;
  p.Width = FWidth;
  p.Height = FHeight;
  // Starts at the top row, the last in the block, and steps backwards through memory, giving a
  // top-down view without copying.
  p.Stride = -static_cast<ptrdiff_t>(FStride);
  p.Data = FHeight > 0 ? ScanLine(0) : nullptr;
  return p;
}

bool operator==(const TBitmap& a, const TBitmap& b) {
  if (a.FWidth != b.FWidth || a.FHeight != b.FHeight || a.FPixelFormat != b.FPixelFormat ||
      a.FPalette != b.FPalette)
    return false;
  // Compares only the pixel bytes of each row, so padding bytes never make two bitmaps differ. A
  // width of 0 compares nothing.
  const size_t rowBytes = static_cast<size_t>(a.FWidth) * BitsPerPixel(a.FPixelFormat) / 8;
  for (int row = 0; row < a.FHeight; ++row)
    if (std::memcmp(a.ScanLine(row), b.ScanLine(row), rowBytes) != 0) return false;
  return true;
}

}  // namespace qc
