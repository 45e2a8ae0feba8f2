// Feeds arbitrary bytes to the BMP loader. Whatever it accepts must save and load back to the
// same bitmap, and must also load converted to 24 bits (the encoder's path).

#include <cstdlib>

#include "video/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qc::TBitmap bmp;
  try {
    bmp.LoadFromBytes(data, size);
  } catch (const qc::EBitmapError&) {
    return 0;
  }
  const std::vector<uint8_t> saved = bmp.SaveToBytes();
  qc::TBitmap again;
  again.LoadFromBytes(saved);
  if (!(again == bmp)) std::abort();
  qc::TBitmap wide;
  wide.LoadFromBytesAs(qc::pf24bit, data, size);
  if (wide.Width() != bmp.Width() || wide.Height() != bmp.Height()) std::abort();
  return 0;
}
