#pragma once
// Memory straight from the system for large buffers that are filled again and again (frames):
// zeroed, page-aligned, and backed by huge pages where the system offers them, so that touching
// a fresh buffer costs a few faults instead of one per 4 KiB.

#include <cstddef>
#include <cstdint>

namespace qc::platform {

class TPageBlock {
 public:
  TPageBlock() = default;
  // At least bytes bytes. Throws std::bad_alloc when the system has no memory to give.
  explicit TPageBlock(size_t bytes);
  ~TPageBlock();
  TPageBlock(TPageBlock&& other) noexcept;
  TPageBlock& operator=(TPageBlock&& other) noexcept;
  TPageBlock(const TPageBlock&) = delete;
  TPageBlock& operator=(const TPageBlock&) = delete;

  uint8_t* Data() const { return Base; }
  size_t Size() const { return Bytes; }

 private:
  uint8_t* Base = nullptr;
  size_t Bytes = 0;
};

}  // namespace qc::platform
