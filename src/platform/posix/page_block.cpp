/*
 * Maps anonymous private memory, so it arrives zeroed. Blocks of 2 MiB or more are rounded to and
 * aligned on huge-page boundaries with a huge-page hint, and smaller ones are rounded to 4 KiB
 * pages. The moves pass the mapping on, so only one owner unmaps it.
 */
#include "platform/posix/page_block.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace qc::platform {

namespace {
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

TPageBlock::TPageBlock(size_t bytes) {
  const bool huge = bytes >= kHugePage;
  const size_t align = huge ? kHugePage : kPage;
  // Example: 3 MiB rounds to 4 MiB and maps 6 MiB, and 5000 bytes round to 8192.
  const size_t size = (bytes + align - 1) / align * align;
  // Huge pages need an aligned start: map one huge page more and give back what lies outside.
  const size_t mapped = huge ? size + kHugePage : size;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<uint8_t*>(p);
  if (huge) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(start);
    auto* aligned = reinterpret_cast<uint8_t*>((at + kHugePage - 1) / kHugePage * kHugePage);
    if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
    // If the mapping starts 1 MiB past a boundary, 1 MiB is cut from the front and 6 − 1 − 4 = 1
    // MiB from the back.
    const size_t tail = mapped - static_cast<size_t>(aligned - start) - size;
    if (tail > 0) ::munmap(aligned + size, tail);
    start = aligned;
    ::madvise(start, size, MADV_HUGEPAGE);  // a hint: without it the block works as well
  }
  Base = start;
  Bytes = size;
}

TPageBlock::~TPageBlock() {
  if (Base) ::munmap(Base, Bytes);
}

TPageBlock::TPageBlock(TPageBlock&& other) noexcept
    : Base(std::exchange(other.Base, nullptr)), Bytes(std::exchange(other.Bytes, 0)) {}

TPageBlock& TPageBlock::operator=(TPageBlock&& other) noexcept {
  if (this != &other) {
    if (Base) ::munmap(Base, Bytes);
    Base = std::exchange(other.Base, nullptr);
    Bytes = std::exchange(other.Bytes, 0);
  }
  return *this;
}

}  // namespace qc::platform
