#pragma once
// The memory server's state: the channel objects it opened, the ring of blocks, and the two
// threads that serve store and fetch requests until the client asks it to end.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_objects.h"

namespace qc::server {

// A failure that ends the server with Code after Message has been printed.
struct TServerFailure {
  int Code;
  std::string Message;
};

class TMemoryServer {
 public:
  TMemoryServer(std::string channel, uint32_t blockBytes, uint32_t blockCapacity);
  ~TMemoryServer();
  TMemoryServer(const TMemoryServer&) = delete;
  TMemoryServer& operator=(const TMemoryServer&) = delete;

  // Opens the objects, maps and zero-fills the views, allocates and zero-fills every block,
  // starts the serving threads and only then signals "_InitEvent"; serves until "_ExitEvent",
  // then stops both threads and frees everything. Throws TServerFailure (before "_InitEvent"
  // has been signalled) when something cannot be had.
  void Run();

 private:
  void OpenObjects();
  void AllocateBlocks();
  void FetchThread();
  void StoreThread();
  void StopThreads();
  uint8_t* SlotMemory(uint32_t slot) const {
    return Blocks + slot * static_cast<std::size_t>(BlockBytes);
  }
  // The most recently freed slot (its pages are the warmest), and giving one back.
  uint32_t TakeFreeSlot();
  void FreeSlot(uint32_t slot);

  std::string Channel;
  uint32_t BlockBytes;
  uint32_t BlockCapacity;

  channel::TNamedMutex ReadMutex, WriteMutex;
  channel::TNamedEvent ReadEvent, WriteEvent, ExitEvent, InitEvent, ReadDoneEvent, WriteDoneEvent;
  channel::TSharedRegion ReadView, WriteView;

  // BlockCapacity slots of BlockBytes bytes in one anonymous mapping. The ring holds, for each
  // position, the slot its block is in (SlotOfPosition[p % BlockCapacity]); a stored block goes
  // into the slot freed last. While the encoder keeps up, a recording so reuses the same few
  // slots, whose pages are mapped and cached already, instead of walking through the whole
  // store: a first touch of each page costs more than the copy itself, much more under a
  // hypervisor that maps guest pages lazily.
  uint8_t* Blocks = nullptr;
  std::size_t BlocksLength = 0;
  std::vector<uint32_t> SlotOfPosition;
  std::mutex FreeLock;  // guards FreeSlots; held only to push or pop
  std::vector<uint32_t> FreeSlots;

  // Held blocks are StorePosition - FetchPosition; the slot of position p is p % BlockCapacity.
  // FetchPosition is written only by the fetch thread; StorePosition is advanced by the store
  // thread and, at a wrap, reduced by the fetch thread together with FetchPosition under
  // "_WriteMutex".
  std::atomic<uint64_t> FetchPosition{0};
  std::atomic<uint64_t> StorePosition{0};
  // Blocks served in each direction since the start, the numbers of channel_layout.h. Each is
  // used by its own thread only.
  uint64_t FetchedBlocks = 0;
  uint64_t StoredBlocks = 0;
  std::atomic<bool> FetchStop{false};
  std::atomic<bool> StoreStop{false};
  std::thread Fetcher, Storer;
};

}  // namespace qc::server
