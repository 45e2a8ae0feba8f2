// TBitmap: storage, format changes and the BMP file image.

#include "video/bitmap.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

#include "video/pixel_rows.h"

namespace qc {
namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t Masks565[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t Masks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

size_t StrideOf(int Width, int Bits) {
  return (static_cast<size_t>(Width) * static_cast<size_t>(Bits) + 31) / 32 * 4;
}

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Get32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}
uint8_t* Put16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  return P + 2;
}
uint8_t* Put32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
  return P + 4;
}

void CheckFormat(TPixelFormat Format) {
  if (BitsPerPixel(Format) == 0)
    throw EBitmapError("unsupported pixel format " + std::to_string(static_cast<int>(Format)));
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

[[noreturn]] void Malformed(const std::string& What) {
  throw EBitmapError("invalid BMP image: " + What);
}

TBmpLayout ParseBmp(const uint8_t* Data, size_t Size) {
  constexpr size_t Headers = TBitmap::FileHeaderSize + TBitmap::InfoHeaderSize;
  if (Data == nullptr || Size < Headers)
    Malformed("truncated: " + std::to_string(Size) + " bytes, the headers alone take " +
              std::to_string(Headers));
  if (Data[0] != 'B' || Data[1] != 'M') Malformed("no \"BM\" signature");
  const uint32_t OffBits = Get32(Data + 10);
  const uint8_t* Info = Data + TBitmap::FileHeaderSize;
  const uint32_t InfoSize = Get32(Info);
  if (InfoSize < TBitmap::InfoHeaderSize)
    Malformed("information header of " + std::to_string(InfoSize) + " bytes, 40 expected");
  if (InfoSize > Size - TBitmap::FileHeaderSize)
    Malformed("truncated: the information header takes " + std::to_string(InfoSize) + " bytes");
  const int32_t Width = static_cast<int32_t>(Get32(Info + 4));
  const int32_t RawHeight = static_cast<int32_t>(Get32(Info + 8));
  const uint16_t Planes = Get16(Info + 12);
  const uint16_t Bits = Get16(Info + 14);
  const uint32_t Compression = Get32(Info + 16);
  const uint32_t ClrUsed = Get32(Info + 32);
  if (Planes != 1) Malformed(std::to_string(Planes) + " planes");
  // A height of -2^31 has no positive counterpart; the range check below rejects it first.
  if (Width < 0 || Width > TBitmap::MaxDimension || RawHeight < -TBitmap::MaxDimension ||
      RawHeight > TBitmap::MaxDimension)
    Malformed("size " + std::to_string(Width) + " x " + std::to_string(RawHeight) +
              " out of range");

  TBmpLayout L;
  L.Width = Width;
  L.Height = RawHeight < 0 ? -RawHeight : RawHeight;
  L.TopDown = RawHeight < 0;
  size_t TablesEnd = TBitmap::FileHeaderSize + InfoSize;
  auto CheckMasks = [&](const uint32_t (&Expected)[3]) {
    // The masks follow a 40-byte header, or are its fields 40..51 in the longer headers.
    const uint8_t* M;
    if (InfoSize >= TBitmap::InfoHeaderSize + 12) {
      M = Info + TBitmap::InfoHeaderSize;
    } else {
      if (Size - TablesEnd < 12) Malformed("truncated: the colour masks are missing");
      M = Data + TablesEnd;
      TablesEnd += 12;
    }
    for (int I = 0; I < 3; ++I)
      if (Get32(M + 4 * I) != Expected[I]) return false;
    return true;
  };
  bool Supported = false;
  switch (Bits) {
    case 8:
      if (Compression == BI_RGB) {
        L.Format = pf8bit;
        L.ColourCount = ClrUsed == 0 ? 256 : ClrUsed;
        if (L.ColourCount > 256)
          Malformed(std::to_string(ClrUsed) + " colours for 8 bits per pixel");
        if ((Size - TablesEnd) / 4 < L.ColourCount)
          Malformed("truncated: the colour table is missing");
        L.Colours = Data + TablesEnd;
        TablesEnd += 4 * static_cast<size_t>(L.ColourCount);
        Supported = true;
      }
      break;
    case 16:
      if (Compression == BI_BITFIELDS) {
        L.Format = pf16bit;
        Supported = CheckMasks(Masks565);
      }
      break;
    case 24:
      L.Format = pf24bit;
      Supported = Compression == BI_RGB;
      break;
    case 32:
      L.Format = pf32bit;
      Supported = Compression == BI_RGB || (Compression == BI_BITFIELDS && CheckMasks(Masks888));
      break;
    default:
      break;
  }
  if (!Supported)
    throw EBitmapError("unsupported BMP image: " + std::to_string(Bits) +
                       " bits per pixel, compression " + std::to_string(Compression));
  L.Stride = StrideOf(L.Width, Bits);
  const size_t PixelBytes = L.Stride * static_cast<size_t>(L.Height);
  if (OffBits < TablesEnd || OffBits > Size)
    Malformed("pixel data offset " + std::to_string(OffBits) + " outside the image");
  if (Size - OffBits < PixelBytes)
    Malformed("truncated: " + std::to_string(PixelBytes) + " pixel bytes from offset " +
              std::to_string(OffBits) + ", the image has " + std::to_string(Size) + " bytes");
  L.Pixels = Data + OffBits;
  return L;
}

// Converts one row of Count pixels from one depth to another through the 32-bit form.
void ConvertRow(uint8_t* Dst, TPixelFormat DstFormat, const uint8_t* Src, TPixelFormat SrcFormat,
                int Count, const uint32_t* SrcPalette, uint8_t* Scratch32) {
  if (SrcFormat == DstFormat) {
    std::memcpy(Dst, Src, StrideOf(Count, BitsPerPixel(SrcFormat)));
    return;
  }
  if (DstFormat == pf24bit && SrcFormat == pf8bit) return rows::Pal8To24(Dst, Src, Count, SrcPalette);
  if (DstFormat == pf24bit && SrcFormat == pf16bit) return rows::Rgb565To24(Dst, Src, Count);
  const uint8_t* P = Src;
  switch (SrcFormat) {
    case pf8bit: rows::Pal8To32(Scratch32, Src, Count, SrcPalette); P = Scratch32; break;
    case pf16bit: rows::Rgb565To32(Scratch32, Src, Count); P = Scratch32; break;
    case pf24bit: rows::Bgr24To32(Scratch32, Src, Count); P = Scratch32; break;
    default: break;  // 32 bits already
  }
  switch (DstFormat) {
    case pf8bit: rows::Bgrx32To8(Dst, P, Count, 1, HalftoneLookup()); break;
    case pf16bit: rows::Bgrx32To565(Dst, P, Count, 1); break;
    case pf24bit: rows::Bgrx32To24(Dst, P, Count, 1); break;
    default: rows::Bgrx32To32(Dst, P, Count, 1); break;
  }
}

bool NeedsScratch(TPixelFormat Src, TPixelFormat Dst) {
  return Src != Dst && !(Dst == pf24bit && (Src == pf8bit || Src == pf16bit));
}

}  // namespace

size_t RowStride(int Width, TPixelFormat Format) { return StrideOf(Width, BitsPerPixel(Format)); }

int BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case pf8bit: return 8;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) {
  CheckFormat(Format);
  FPixelFormat = Format;
  if (Format == pf8bit) FPalette.assign(HalftonePalette(), HalftonePalette() + 256);
  SetSize(Width, Height);
}

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format) {
  if (Width < 0 || Height < 0 || Width > MaxDimension || Height > MaxDimension)
    throw EBitmapError("bitmap size " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " out of range");
  if (Width == 0 || Height == 0) Width = Height = 0;
  FWidth = Width;
  FHeight = Height;
  FPixelFormat = Format;
  FStride = StrideOf(Width, BitsPerPixel(Format));
  FPixels.resize(FStride * static_cast<size_t>(Height));
}

void TBitmap::SetSize(int Width, int Height) {
  Allocate(Width, Height, FPixelFormat);
  std::fill(FPixels.begin(), FPixels.end(), uint8_t{0});
}

void TBitmap::SetPixelFormat(TPixelFormat Format) {
  CheckFormat(Format);
  if (Format == FPixelFormat) return;
  TBitmap Converted;
  Converted.Allocate(FWidth, FHeight, Format);
  std::vector<uint8_t> Scratch(NeedsScratch(FPixelFormat, Format) ? 4 * size_t(FWidth) : 0);
  for (int Row = 0; Row < FHeight; ++Row)
    ConvertRow(Converted.ScanLine(Row), Format, ScanLine(Row), FPixelFormat, FWidth,
               FPalette.data(), Scratch.data());
  FPixels.swap(Converted.FPixels);
  FStride = Converted.FStride;
  FPixelFormat = Format;
  if (Format == pf8bit)
    FPalette.assign(HalftonePalette(), HalftonePalette() + 256);
  else
    FPalette.clear();
}

uint8_t* TBitmap::ScanLine(int Row) {
  return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(Row));
}

const uint8_t* TBitmap::ScanLine(int Row) const {
  if (Row < 0 || Row >= FHeight)
    throw EBitmapError("scan line " + std::to_string(Row) + " out of range (height " +
                       std::to_string(FHeight) + ")");
  return FPixels.data() + static_cast<size_t>(FHeight - 1 - Row) * FStride;
}

size_t TBitmap::BmpSize() const {
  size_t Tables = FPixelFormat == pf8bit ? 1024 : FPixelFormat == pf16bit ? 12 : 0;
  return FileHeaderSize + InfoHeaderSize + Tables + FPixels.size();
}

void TBitmap::SaveToMemory(uint8_t* Dest) const {
  const size_t Tables = BmpSize() - FileHeaderSize - InfoHeaderSize - FPixels.size();
  uint8_t* P = Dest;
  *P++ = 'B';
  *P++ = 'M';
  P = Put32(P, static_cast<uint32_t>(BmpSize()));                          // bfSize
  P = Put32(P, 0);                                                         // bfReserved1, 2
  P = Put32(P, static_cast<uint32_t>(FileHeaderSize + InfoHeaderSize + Tables));  // bfOffBits
  P = Put32(P, static_cast<uint32_t>(InfoHeaderSize));                     // biSize
  P = Put32(P, static_cast<uint32_t>(FWidth));                             // biWidth
  P = Put32(P, static_cast<uint32_t>(FHeight));                            // biHeight: bottom-up
  P = Put16(P, 1);                                                         // biPlanes
  P = Put16(P, static_cast<uint32_t>(BitsPerPixel(FPixelFormat)));         // biBitCount
  P = Put32(P, FPixelFormat == pf16bit ? BI_BITFIELDS : BI_RGB);           // biCompression
  P = Put32(P, static_cast<uint32_t>(FPixels.size()));                     // biSizeImage
  P = Put32(P, 0);                                                         // biXPelsPerMeter
  P = Put32(P, 0);                                                         // biYPelsPerMeter
  P = Put32(P, FPixelFormat == pf8bit ? 256 : 0);                          // biClrUsed
  P = Put32(P, 0);                                                         // biClrImportant
  if (FPixelFormat == pf8bit) {
    for (int I = 0; I < 256; ++I) P = Put32(P, FPalette[static_cast<size_t>(I)] & 0xFFFFFF);
  } else if (FPixelFormat == pf16bit) {
    for (uint32_t M : Masks565) P = Put32(P, M);
  }
  if (!FPixels.empty()) std::memcpy(P, FPixels.data(), FPixels.size());
}

void TBitmap::SaveToBytes(std::vector<uint8_t>& Out) const {
  Out.resize(BmpSize());
  SaveToMemory(Out.data());
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  std::vector<uint8_t> Out;
  SaveToBytes(Out);
  return Out;
}

void TBitmap::SaveToStream(std::ostream& Stream) const {
  const std::vector<uint8_t> Bytes = SaveToBytes();
  Stream.write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
}

void TBitmap::LoadFromBytes(const uint8_t* Data, size_t Size) {
  const TBmpLayout L = ParseBmp(Data, Size);
  LoadFromBytesAs(L.Format, Data, Size);
}

void TBitmap::LoadFromBytesAs(TPixelFormat Format, const uint8_t* Data, size_t Size) {
  CheckFormat(Format);
  const TBmpLayout L = ParseBmp(Data, Size);
  // Nothing below can fail except running out of memory.
  uint32_t FilePalette[256] = {};
  for (uint32_t I = 0; I < L.ColourCount; ++I) FilePalette[I] = Get32(L.Colours + 4 * I) & 0xFFFFFF;
  Allocate(L.Width, L.Height, Format);
  if (Format == pf8bit) {
    if (L.Format == pf8bit)
      FPalette.assign(FilePalette, FilePalette + 256);
    else
      FPalette.assign(HalftonePalette(), HalftonePalette() + 256);
  } else {
    FPalette.clear();
  }
  std::vector<uint8_t> Scratch(NeedsScratch(L.Format, Format) ? 4 * size_t(FWidth) : 0);
  for (int Row = 0; Row < FHeight; ++Row) {
    const int Stored = L.TopDown ? Row : FHeight - 1 - Row;
    ConvertRow(ScanLine(Row), Format, L.Pixels + static_cast<size_t>(Stored) * L.Stride, L.Format,
               FWidth, FilePalette, Scratch.data());
  }
}

void TBitmap::LoadFromStream(std::istream& Stream) {
  const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(Stream),
                                   std::istreambuf_iterator<char>()};
  LoadFromBytes(Bytes.data(), Bytes.size());
}

TPixels32 TBitmap::Pixels32() const {
  if (FPixelFormat != pf32bit) throw EBitmapError("a 32-bit picture needs a 32-bit bitmap");
  TPixels32 P;
  P.Width = FWidth;
  P.Height = FHeight;
  P.Stride = -static_cast<ptrdiff_t>(FStride);
  P.Data = FHeight > 0 ? ScanLine(0) : nullptr;
  return P;
}

bool operator==(const TBitmap& A, const TBitmap& B) {
  if (A.FWidth != B.FWidth || A.FHeight != B.FHeight || A.FPixelFormat != B.FPixelFormat ||
      A.FPalette != B.FPalette)
    return false;
  const size_t RowBytes = static_cast<size_t>(A.FWidth) * BitsPerPixel(A.FPixelFormat) / 8;
  for (int Row = 0; Row < A.FHeight; ++Row)
    if (std::memcmp(A.ScanLine(Row), B.ScanLine(Row), RowBytes) != 0) return false;
  return true;
}

}  // namespace qc
