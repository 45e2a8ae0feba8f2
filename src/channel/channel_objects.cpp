/*
 * Puts the channel's named objects on POSIX shared memory: whole mapped regions, process-shared
 * robust mutexes, and auto-reset events built on a futex word, plus the making and checking of
 * channel names. TNamedMutex and TNamedEvent lay their block over a TSharedRegion. Each Create
 * writes the magic last with release order, so an Open that loads it with acquire refuses an
 * object not yet set up. TChannel creates a channel's ten objects one after another and records
 * each name it created in Created, so that the names can be unlinked when a later step fails.
 * Failures come out as EChannelError carrying the stage, the error number and the object name.
 */
#include "channel/channel_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace qc::channel {
namespace {

// Takes an errno value or a pthread return code, which share the same numbering.
std::string ErrorText(int error) { return std::strerror(error); }

// Closes a descriptor when the scope ends.
struct TFd {
  // -1 means nothing to close; Create and Open close their descriptor on return, which POSIX
  // allows because the mapping stays valid without it.
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

void* MapWhole(int fd, std::size_t length, const std::string& name) {
  // Populated up front: the first frames should not pay for page faults.
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) {
    int e = errno;
    throw EChannelError(EChannelError::stMap, e, name,
                        "cannot map \"" + name + "\": " + ErrorText(e));
  }
  return p;
}

// The last argument is needed by the BITSET operations that Wait uses; FUTEX_WAKE ignores it.
// Returns -1 with errno set on failure.
long Futex(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, word, op, value, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Create and Open map exactly sizeof the block, so the cast always covers the whole block.
TSharedMutexBlock* MutexBlock(const TSharedRegion& region) {
  return static_cast<TSharedMutexBlock*>(region.Data());
}

TSharedEventBlock* EventBlock(const TSharedRegion& region) {
  return static_cast<TSharedEventBlock*>(region.Data());
}

}  // namespace

std::string ObjectName(const std::string& channel, const char* suffix) {
  return "/" + channel + suffix;
}

// A '/' would break the single-component name that ObjectName builds. At the limit, 200 characters
// plus "/" and "_WriteDoneEvent" come to 216, within a 255-byte file name.
bool IsValidChannelName(const std::string& channel) {
  if (channel.empty() || channel.size() > kMaxChannelNameLength) return false;
  return channel.find('/') == std::string::npos && channel.find('\0') == std::string::npos;
}

// The static previous value guarantees that two calls in a row within this process never return
// the same name. Each name is the decimal form of a value from 0 to 2147483646.
std::string NewChannelName() {
  static std::mutex lock;
  static std::string previous;
  std::lock_guard guard(lock);
  for (;;) {
    uint32_t value = 0;
    ssize_t n = ::getrandom(&value, sizeof value, 0);
    // A read cut short by a signal is simply retried; any other short or failed read throws.
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof value))
      throw std::system_error(errno, std::generic_category(),
                              "no random numbers for a channel name");
    // Clearing the top bit keeps the value within 0..2147483647.
    value &= 0x7FFFFFFFu;
    if (value == 0x7FFFFFFFu) continue;  // the range ends at 2147483646
    std::string name = std::to_string(value);
    if (name == previous) continue;
    previous = name;
    return name;
  }
}

// ---- TSharedRegion ---------------------------------------------------------------------------

TSharedRegion::~TSharedRegion() {
  // A moved-from region has a null Address and unmaps nothing.
  if (Address) ::munmap(Address, Size);
}

TSharedRegion::TSharedRegion(TSharedRegion&& other) noexcept
    : Address(other.Address), Size(other.Size) {
  other.Address = nullptr;
  other.Size = 0;
}

TSharedRegion& TSharedRegion::operator=(TSharedRegion&& other) noexcept {
  if (this != &other) {
    if (Address) ::munmap(Address, Size);
    Address = other.Address;
    Size = other.Size;
    other.Address = nullptr;
    other.Size = 0;
  }
  return *this;
}

// created turns true only once the exclusive shm_open has succeeded. A caller can then tell that
// the name now exists and must be unlinked, even when sizing or mapping throws afterwards. O_EXCL
// fails with EEXIST rather than open an existing object, and 0600 restricts the object to its
// owner.
TSharedRegion TSharedRegion::Create(const std::string& name, std::size_t length, bool* created) {
  *created = false;
  TFd fd;
  fd.Fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd.Fd < 0) {
    int e = errno;
    throw EChannelError(EChannelError::stOpen, e, name,
                        "cannot create \"" + name + "\": " + ErrorText(e));
  }
  *created = true;
  // A length beyond LLONG_MAX cannot become an off_t, so it is reported as EFBIG without calling
  // ftruncate.
  if (length > static_cast<std::size_t>(LLONG_MAX) ||
      ::ftruncate(fd.Fd, static_cast<off_t>(length)) != 0) {
    int e = length > static_cast<std::size_t>(LLONG_MAX) ? EFBIG : errno;
    throw EChannelError(EChannelError::stOpen, e, name,
                        "cannot size \"" + name + "\": " + ErrorText(e));
  }
  TSharedRegion region;
  region.Address = MapWhole(fd.Fd, length, name);
  region.Size = length;
  return region;
}

TSharedRegion TSharedRegion::Open(const std::string& name, std::size_t length) {
  TFd fd;
  fd.Fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd.Fd < 0) {
    int e = errno;
    throw EChannelError(EChannelError::stOpen, e, name,
                        "cannot open \"" + name + "\": " + ErrorText(e));
  }
  // The other side decides the size; mapping more than the object holds would fault on access.
  struct stat st {};
  if (::fstat(fd.Fd, &st) != 0 || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) != length) {
    throw EChannelError(EChannelError::stMap, EPROTO, name,
                        "\"" + name + "\" has " + std::to_string(st.st_size) + " bytes, not " +
                            std::to_string(length));
  }
  TSharedRegion region;
  region.Address = MapWhole(fd.Fd, length, name);
  region.Size = length;
  return region;
}

// ---- TNamedMutex -----------------------------------------------------------------------------

TNamedMutex TNamedMutex::Create(const std::string& name, bool* created) {
  TNamedMutex m;
  m.Region = TSharedRegion::Create(name, sizeof(TSharedMutexBlock), created);
  TSharedMutexBlock* block = MutexBlock(m.Region);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  // The region is freshly truncated and therefore zero-filled. Because the mutex is robust, a
  // holder's death shows up as EOWNERDEAD in Lock.
  int rc = pthread_mutex_init(&block->Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0)
    throw EChannelError(EChannelError::stOpen, rc, name,
                        "cannot set up \"" + name + "\": " + ErrorText(rc));
  // Stored last with release order: an opener that sees the magic also sees the initialised mutex.
  std::atomic_ref<uint32_t>(block->Magic).store(kMutexMagic, std::memory_order_release);
  return m;
}

TNamedMutex TNamedMutex::Open(const std::string& name) {
  TNamedMutex m;
  m.Region = TSharedRegion::Open(name, sizeof(TSharedMutexBlock));
  if (std::atomic_ref<uint32_t>(MutexBlock(m.Region)->Magic).load(std::memory_order_acquire) !=
      kMutexMagic)
    throw EChannelError(EChannelError::stOpen, EPROTO, name,
                        "\"" + name + "\" is not a channel mutex");
  return m;
}

void TNamedMutex::Lock() {
  pthread_mutex_t* mutex = &MutexBlock(Region)->Mutex;
  int rc = pthread_mutex_lock(mutex);
  // EOWNERDEAD still hands over the lock. Marking it consistent keeps the mutex usable after the
  // next unlock; without that step, POSIX makes it unrecoverable.
  if (rc == EOWNERDEAD) {
    // The other process died while copying; the view holds what it holds, the mutex is ours.
    pthread_mutex_consistent(mutex);
    return;
  }
  // On any other error the lock is not held, and the caller must not unlock.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "channel mutex");
}

void TNamedMutex::Unlock() { pthread_mutex_unlock(&MutexBlock(Region)->Mutex); }

// ---- TNamedEvent -----------------------------------------------------------------------------

TNamedEvent TNamedEvent::Create(const std::string& name, bool* created) {
  TNamedEvent ev;
  ev.Region = TSharedRegion::Create(name, sizeof(TSharedEventBlock), created);
  TSharedEventBlock* block = EventBlock(ev.Region);
  // The event starts with no pending signal and no request (Sequence 0).
  std::atomic_ref<uint32_t>(block->Signalled).store(0);
  std::atomic_ref<uint64_t>(block->Sequence).store(0);
  std::atomic_ref<uint32_t>(block->Magic).store(kEventMagic, std::memory_order_release);
  return ev;
}

TNamedEvent TNamedEvent::Open(const std::string& name) {
  TNamedEvent ev;
  ev.Region = TSharedRegion::Open(name, sizeof(TSharedEventBlock));
  if (std::atomic_ref<uint32_t>(EventBlock(ev.Region)->Magic).load(std::memory_order_acquire) !=
      kEventMagic)
    throw EChannelError(EChannelError::stOpen, EPROTO, name,
                        "\"" + name + "\" is not a channel event");
  return ev;
}

void TNamedEvent::Signal() {
  uint32_t* word = &EventBlock(Region)->Signalled;
  // The flag is set before the wake, so a signal with no sleeper stays pending for the next Wait.
  // FUTEX_WAKE wakes at most one waiter.
  std::atomic_ref<uint32_t>(*word).store(1);
  Futex(word, FUTEX_WAKE, 1, nullptr);
}

void TNamedEvent::SetSequence(uint64_t value) {
  std::atomic_ref<uint64_t>(EventBlock(Region)->Sequence).store(value);
}

uint64_t TNamedEvent::Sequence() const {
  return std::atomic_ref<uint64_t>(EventBlock(Region)->Sequence).load();
}

// timeoutMs greater than 0 waits until an absolute deadline, 0 only tests the flag, and a negative
// value waits without limit. For example, 2500 ms adds 2 s and 500,000,000 ns; if tv_nsec was
// 700,000,000, the sum of 1,200,000,000 carries into one more second.
bool TNamedEvent::Wait(int timeoutMs) {
  uint32_t* word = &EventBlock(Region)->Signalled;
  std::atomic_ref<uint32_t> flag(*word);
  timespec deadline{};
  if (timeoutMs > 0) {
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  for (;;) {
    uint32_t expected = 1;
    // The 1 -> 0 exchange consumes the signal, so each signal releases exactly one Wait.
    if (flag.compare_exchange_strong(expected, 0)) return true;
    if (timeoutMs == 0) return false;
    // Sleeps only while the word is still 0; FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC
    // deadline, so early wake-ups do not stretch the wait.
    long rc = Futex(word, FUTEX_WAIT_BITSET, 0, timeoutMs < 0 ? nullptr : &deadline);
    // One last exchange at the deadline keeps a signal that arrived just then from being reported
    // as a timeout.
    if (rc != 0 && errno == ETIMEDOUT) {
      expected = 1;
      return flag.compare_exchange_strong(expected, 0);
    }
  }
}

// ---- TCreatedNames, TChannel -----------------------------------------------------------------

void TCreatedNames::UnlinkAll() noexcept {
  // Unlink failures are ignored, for example for a name already removed, so this can run during
  // cleanup without throwing.
  for (const auto& name : Names) ::shm_unlink(name.c_str());
  Names.clear();
}

// An invalid name throws before anything is created, leaving Created empty.
TChannel::TChannel(const std::string& channel, std::size_t blockBytes) : ChannelName(channel) {
  if (!IsValidChannelName(channel))
    throw EChannelError(EChannelError::stOpen, EINVAL, channel,
                        "invalid channel name \"" + channel + "\"");
  auto name = [&](const char* suffix) { return ObjectName(channel, suffix); };
  // Each step records its name as soon as it exists, so a failure further on removes it again.
  auto region = [&](const char* suffix) {
    bool created = false;
    std::string n = name(suffix);
    try {
      return TSharedRegion::Create(n, blockBytes, &created);
    } catch (...) {
      if (created) Created.Add(n);
      throw;
    }
  };
  auto make = [&]<typename T>(T& object, const char* suffix) {
    bool created = false;
    std::string n = name(suffix);
    try {
      object = T::Create(n, &created);
    } catch (...) {
      if (created) Created.Add(n);
      throw;
    }
    Created.Add(n);
  };
  // Both memory sections are exactly blockBytes long, with no header, as the server expects when
  // it opens them.
  ReadMemory = region(kReadMemorySuffix);
  Created.Add(name(kReadMemorySuffix));
  WriteMemory = region(kWriteMemorySuffix);
  Created.Add(name(kWriteMemorySuffix));
  make(ReadMutex, kReadMutexSuffix);
  make(WriteMutex, kWriteMutexSuffix);
  make(ReadEvent, kReadEventSuffix);
  make(ReadDoneEvent, kReadDoneEventSuffix);
  make(WriteEvent, kWriteEventSuffix);
  make(WriteDoneEvent, kWriteDoneEventSuffix);
  make(ExitEvent, kExitEventSuffix);
  make(InitEvent, kInitEventSuffix);
}

}  // namespace qc::channel
