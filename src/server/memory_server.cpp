#include "server/memory_server.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace qc::server {
namespace {

// A serving thread that cannot go on (a mutex that cannot be used) ends the whole server: the
// client sees the process gone and stops sending.
[[noreturn]] void Abandon(const char* what) {
  std::fprintf(stderr, "stowhold: %s\n", what);
  std::fflush(stderr);
  ::_exit(channel::secFailure);
}

// Memory the machine has at all (RAM and swap): a ring larger than that can never be held, and
// touching it would only wake the out-of-memory killer.
unsigned long long TotalMemory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return ~0ull;
  return (static_cast<unsigned long long>(info.totalram) + info.totalswap) * info.mem_unit;
}

}  // namespace

TMemoryServer::TMemoryServer(std::string channel, uint32_t blockBytes, uint32_t blockCapacity)
    : Channel(std::move(channel)), BlockBytes(blockBytes), BlockCapacity(blockCapacity) {}

TMemoryServer::~TMemoryServer() {
  StopThreads();
  if (Blocks) ::munmap(Blocks, BlocksLength);
}

void TMemoryServer::OpenObjects() {
  auto name = [&](const char* suffix) { return channel::ObjectName(Channel, suffix); };
  try {
    ReadMutex = channel::TNamedMutex::Open(name(channel::kReadMutexSuffix));
    WriteMutex = channel::TNamedMutex::Open(name(channel::kWriteMutexSuffix));
    ReadEvent = channel::TNamedEvent::Open(name(channel::kReadEventSuffix));
    WriteEvent = channel::TNamedEvent::Open(name(channel::kWriteEventSuffix));
    ExitEvent = channel::TNamedEvent::Open(name(channel::kExitEventSuffix));
    InitEvent = channel::TNamedEvent::Open(name(channel::kInitEventSuffix));
    ReadDoneEvent = channel::TNamedEvent::Open(name(channel::kReadDoneEventSuffix));
    WriteDoneEvent = channel::TNamedEvent::Open(name(channel::kWriteDoneEventSuffix));
  } catch (const channel::EChannelError& e) {
    throw TServerFailure{channel::secObjectMissing, std::string("stowhold: ") + e.what()};
  }
  try {
    ReadView = channel::TSharedRegion::Open(name(channel::kReadMemorySuffix), BlockBytes);
    WriteView = channel::TSharedRegion::Open(name(channel::kWriteMemorySuffix), BlockBytes);
  } catch (const channel::EChannelError&) {
    throw TServerFailure{channel::secSharedMemory, channel::kNoSharedMemoryText};
  }
}

void TMemoryServer::AllocateBlocks() {
  if (BlockCapacity == 0) return;
  const unsigned long long total = static_cast<unsigned long long>(BlockBytes) * BlockCapacity;
  const std::string what = "stowhold: cannot allocate " + std::to_string(BlockCapacity) +
                           " blocks of " + std::to_string(BlockBytes) + " bytes";
  if (total / BlockCapacity != BlockBytes || total > TotalMemory())
    throw TServerFailure{channel::secAllocation, what + ": more than this machine has"};
  // One mapping for the whole store, committed at once (where the system accounts commitments)
  // and its pages zero-filled as they are first used. Populating
  // it all up front cost about 0.6 s of system time per GB at every start, for slots that a
  // recording whose encoder keeps up never touches (stored blocks go into the slot freed last).
  // Huge pages, where the system offers them, make a slot used for the first time cost a
  // fault per 2 MB instead of per 4 KiB.
  void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    throw TServerFailure{channel::secAllocation, what + ": " + std::strerror(errno)};
  ::madvise(p, total, MADV_HUGEPAGE);
  Blocks = static_cast<uint8_t*>(p);
  BlocksLength = total;
  SlotOfPosition.assign(BlockCapacity, 0);
  FreeSlots.reserve(BlockCapacity);
  for (uint32_t slot = BlockCapacity; slot > 0; --slot)
    FreeSlots.push_back(slot - 1);  // slot 0 first
}

uint32_t TMemoryServer::TakeFreeSlot() {
  std::lock_guard lock(FreeLock);
  const uint32_t slot = FreeSlots.back();  // never empty: the store is not full
  FreeSlots.pop_back();
  return slot;
}

void TMemoryServer::FreeSlot(uint32_t slot) {
  std::lock_guard lock(FreeLock);
  FreeSlots.push_back(slot);
}

void TMemoryServer::Run() {
  OpenObjects();
  std::memset(ReadView.Data(), 0, BlockBytes);
  std::memset(WriteView.Data(), 0, BlockBytes);
  AllocateBlocks();
  try {
    Fetcher = std::thread([this] { FetchThread(); });
    Storer = std::thread([this] { StoreThread(); });
  } catch (const std::system_error& e) {
    throw TServerFailure{channel::secFailure,
                         std::string("stowhold: cannot start a thread: ") + e.what()};
  }
  InitEvent.Signal();
  ExitEvent.Wait(-1);
  StopThreads();
}

void TMemoryServer::StopThreads() {
  StoreStop.store(true);
  FetchStop.store(true);
  // Only threads that run are woken: a server that failed to start sends the client nothing.
  if (Fetcher.joinable()) ReadEvent.Signal();
  if (Storer.joinable()) WriteEvent.Signal();
  if (Fetcher.joinable()) Fetcher.join();
  if (Storer.joinable()) Storer.join();
}

void TMemoryServer::FetchThread() {
  try {
    if (FetchStop.load()) return;
    for (;;) {
      ReadEvent.Wait(-1);
      if (FetchStop.load()) return;
      {
        channel::TMutexLock lock(ReadMutex);
        // Only the request's own number is served: a wake-up left from an earlier request finds
        // it already answered and copies nothing over the block the client is reading.
        const uint64_t wanted = ReadEvent.Sequence();
        const uint64_t fetch = FetchPosition.load();
        if (wanted != 0 && wanted == FetchedBlocks + 1 && fetch < StorePosition.load()) {
          const uint32_t slot = SlotOfPosition[fetch % BlockCapacity];
          std::memcpy(ReadView.Data(), SlotMemory(slot), BlockBytes);
          FreeSlot(slot);
          FetchPosition.store(fetch + 1);
          FetchedBlocks = wanted;
          ReadDoneEvent.SetSequence(wanted);
          ReadDoneEvent.Signal();
        } else if (wanted != 0 && wanted == FetchedBlocks) {
          ReadDoneEvent.Signal();  // asked again after a late answer: the view still holds it
        }
      }
      // Wrap: both positions go down together, so the store thread never sees one without the
      // other.
      if (FetchPosition.load() == BlockCapacity) {
        channel::TMutexLock lock(WriteMutex);
        FetchPosition.fetch_sub(BlockCapacity);
        StorePosition.fetch_sub(BlockCapacity);
      }
      if (FetchStop.load()) return;
    }
  } catch (const std::exception& e) {
    Abandon(e.what());
  }
}

void TMemoryServer::StoreThread() {
  try {
    if (StoreStop.load()) return;
    for (;;) {
      WriteEvent.Wait(-1);
      if (StoreStop.load()) return;
      {
        channel::TMutexLock lock(WriteMutex);
        // The request stands only while its number is there; the client withdraws it (0) under
        // this mutex before it changes the view, so what is copied is the block it numbered.
        const uint64_t number = WriteEvent.Sequence();
        const uint64_t store = StorePosition.load();
        if (number != 0 && number == StoredBlocks + 1 &&
            store - FetchPosition.load() < BlockCapacity) {
          const uint32_t slot = TakeFreeSlot();
          std::memcpy(SlotMemory(slot), WriteView.Data(), BlockBytes);
          SlotOfPosition[store % BlockCapacity] = slot;
          StorePosition.store(store + 1);
          StoredBlocks = number;
          WriteDoneEvent.SetSequence(number);
          WriteDoneEvent.Signal();
        } else if (number != 0 && number == StoredBlocks) {
          WriteDoneEvent.Signal();
        }
      }
      if (StoreStop.load()) return;
    }
  } catch (const std::exception& e) {
    Abandon(e.what());
  }
}

}  // namespace qc::server
