// Feeds arbitrary bytes to the BMP loader. Whatever it accepts must save and load back to the
// same bitmap, and must also load converted to 24 bits (the encoder's path).

#include <cstdlib>

#include "video/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qc::TBitmap Bmp;
  try {
    Bmp.LoadFromBytes(Data, Size);
  } catch (const qc::EBitmapError&) {
    return 0;
  }
  const std::vector<uint8_t> Saved = Bmp.SaveToBytes();
  qc::TBitmap Again;
  Again.LoadFromBytes(Saved);
  if (!(Again == Bmp)) std::abort();
  qc::TBitmap Wide;
  Wide.LoadFromBytesAs(qc::pf24bit, Data, Size);
  if (Wide.Width() != Bmp.Width() || Wide.Height() != Bmp.Height()) std::abort();
  return 0;
}
