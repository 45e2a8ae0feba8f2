#pragma once
// The named objects of a channel on Linux: POSIX shared-memory objects holding a block, a robust
// process-shared mutex, or an auto-reset event (layouts in channel_layout.h). Used by both the
// main program (which creates them) and stowhold (which opens them).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/channel_layout.h"

namespace qc::channel {

// "/" + channel + suffix.
std::string ObjectName(const std::string& channel, const char* suffix);

// A channel name that can prefix the object names: not empty, no '/', not too long.
bool IsValidChannelName(const std::string& channel);

// Thread-safe. A fresh channel name: the decimal digits of a random number from 0 to
// 2147483646 drawn from the kernel's random source, never the same as the previous one.
std::string NewChannelName();

// A named object could not be created, opened or mapped.
class EChannelError : public std::runtime_error {
 public:
  enum TStage { stOpen, stMap };
  EChannelError(TStage stage, int error, std::string objectName, const std::string& message)
      : std::runtime_error(message), Stage(stage), Error(error), Name(std::move(objectName)) {}
  TStage FailedStage() const { return Stage; }
  int ErrorNumber() const { return Error; }
  const std::string& ObjectNameText() const { return Name; }

 private:
  TStage Stage;
  int Error;
  std::string Name;
};

// One shared-memory object mapped whole with read/write access. Move-only; unmapped when
// destroyed. The object's descriptor is closed once it is mapped.
class TSharedRegion {
 public:
  TSharedRegion() = default;
  ~TSharedRegion();
  TSharedRegion(TSharedRegion&& other) noexcept;
  TSharedRegion& operator=(TSharedRegion&& other) noexcept;
  TSharedRegion(const TSharedRegion&) = delete;
  TSharedRegion& operator=(const TSharedRegion&) = delete;

  // Creates name exclusively (owner-only), sizes it to length and maps it. *created is set as
  // soon as the name exists, so that a caller can remove it when a later step fails.
  static TSharedRegion Create(const std::string& name, std::size_t length, bool* created);
  // Opens an existing name; its size must be exactly length.
  static TSharedRegion Open(const std::string& name, std::size_t length);

  void* Data() const { return Address; }
  std::size_t Length() const { return Size; }
  explicit operator bool() const { return Address != nullptr; }

 private:
  void* Address = nullptr;
  std::size_t Size = 0;
};

// A mutex shared between the two processes. Lock/Unlock are thread-safe in the usual sense.
class TNamedMutex {
 public:
  TNamedMutex() = default;
  static TNamedMutex Create(const std::string& name, bool* created);
  static TNamedMutex Open(const std::string& name);

  // Waits without limit. A holder that died leaves the mutex to us (its data is taken as it is).
  // Throws std::system_error only when the mutex is unusable.
  void Lock();
  void Unlock();
  explicit operator bool() const { return static_cast<bool>(Region); }

 private:
  TSharedRegion Region;
};

// Holds a TNamedMutex for one scope.
class TMutexLock {
 public:
  explicit TMutexLock(TNamedMutex& mutex) : Mutex(mutex) { Mutex.Lock(); }
  ~TMutexLock() { Mutex.Unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TNamedMutex& Mutex;
};

// An auto-reset event shared between the two processes. Thread-safe.
class TNamedEvent {
 public:
  TNamedEvent() = default;
  static TNamedEvent Create(const std::string& name, bool* created);
  static TNamedEvent Open(const std::string& name);

  // Sets the event and wakes one waiter; stays set until a wait takes it.
  void Signal();
  // Waits up to timeoutMs (negative: no limit) for the event and takes it. False on time-out.
  bool Wait(int timeoutMs);
  // The number that goes with the event (channel_layout.h): set before signalling, read after
  // waking.
  void SetSequence(uint64_t value);
  uint64_t Sequence() const;
  explicit operator bool() const { return static_cast<bool>(Region); }

 private:
  TSharedRegion Region;
};

// Names created by this process, removed (shm_unlink) by UnlinkAll and when destroyed.
class TCreatedNames {
 public:
  TCreatedNames() = default;
  ~TCreatedNames() { UnlinkAll(); }
  TCreatedNames(const TCreatedNames&) = delete;
  TCreatedNames& operator=(const TCreatedNames&) = delete;
  void Add(const std::string& name) { Names.push_back(name); }
  void UnlinkAll() noexcept;

 private:
  std::vector<std::string> Names;
};

// The ten objects of one channel as the main program holds them, created in the order the server
// expects. Every name this object created is removed by UnlinkNames, by the destructor, and when
// creation fails part-way; names that were there before are never removed.
class TChannel {
  // First member: still there to remove the names when a later member's creation throws.
  TCreatedNames Created;

 public:
  // Creates all ten objects of channel with sections of blockBytes bytes. Throws EChannelError.
  TChannel(const std::string& channel, std::size_t blockBytes);
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // Removes the names; mappings stay usable, and the objects live on while anyone maps them.
  void UnlinkNames() noexcept { Created.UnlinkAll(); }

  const std::string& Name() const { return ChannelName; }

  TSharedRegion ReadMemory, WriteMemory;
  TNamedMutex ReadMutex, WriteMutex;
  TNamedEvent ReadEvent, ReadDoneEvent, WriteEvent, WriteDoneEvent, ExitEvent, InitEvent;

 private:
  std::string ChannelName;
};

}  // namespace qc::channel
