#pragma once
// Everything that crosses between the main program and stowhold: the object names, the layout of
// the small shared objects that carry the mutexes and events, the server's command line and its
// exit codes. Both programs are built from this one header.
//
// A channel is ten shared-memory objects named "/" + channel name + suffix:
//   two sections of exactly BlockBytes bytes (the block, no header), two mutexes, six events.
// The client creates all ten (exclusively, owner-only) before it starts the server; the server
// only opens them.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qc::channel {

inline constexpr const char* kReadMemorySuffix = "_ReadMemory";
inline constexpr const char* kWriteMemorySuffix = "_WriteMemory";
inline constexpr const char* kReadMutexSuffix = "_ReadMutex";
inline constexpr const char* kWriteMutexSuffix = "_WriteMutex";
inline constexpr const char* kReadEventSuffix = "_ReadEvent";
inline constexpr const char* kReadDoneEventSuffix = "_ReadDoneEvent";
inline constexpr const char* kWriteEventSuffix = "_WriteEvent";
inline constexpr const char* kWriteDoneEventSuffix = "_WriteDoneEvent";
inline constexpr const char* kExitEventSuffix = "_ExitEvent";
inline constexpr const char* kInitEventSuffix = "_InitEvent";

inline constexpr const char* kAllSuffixes[] = {
    kReadMemorySuffix, kWriteMemorySuffix,   kReadMutexSuffix,  kWriteMutexSuffix,
    kReadEventSuffix,  kReadDoneEventSuffix, kWriteEventSuffix, kWriteDoneEventSuffix,
    kExitEventSuffix,  kInitEventSuffix};

// Object names must fit a file name in /dev/shm; this leaves room for the longest suffix.
inline constexpr std::size_t kMaxChannelNameLength = 200;

// The server's command line: program, channel name, BlockBytes, BlockCapacity (decimal).
inline constexpr int kServerArgumentCount = 3;

// The client's process id, so that the server can tell right after its start whether the client
// has already gone (it ends with its client).
inline constexpr const char* kClientPidVariable = "STOWHOLD_CLIENT_PID";

// The message of a server that cannot have its views.
inline constexpr const char* kNoSharedMemoryText = "共有メモリを取得できません";

// How stowhold ends; anything but secOk comes with one line on standard error.
enum TServerExitCode : int {
  secOk = 0,
  secUsage = 2,          // fewer than three arguments
  secBadNumber = 3,      // BlockBytes or BlockCapacity is no number or out of range
  secObjectMissing = 4,  // a mutex or event cannot be opened
  secSharedMemory = 5,   // a view cannot be had ("共有メモリを取得できません")
  secAllocation = 6,     // the blocks cannot be allocated
  secClientGone = 7,     // the client had already ended when the server started
  secFailure = 8,        // anything else (a thread that cannot be started, a lock that fails)
};

// Written last by the creator, so that an opener can tell a finished object from anything else.
inline constexpr uint32_t kMutexMagic = 0x584D4351;  // "QCMX"
inline constexpr uint32_t kEventMagic = 0x56454351;  // "QCEV"

// Contents of a mutex object ("_ReadMutex", "_WriteMutex").
struct TSharedMutexBlock {
  uint32_t Magic;         // kMutexMagic once Mutex is initialised
  uint32_t Reserved;      // 0
  pthread_mutex_t Mutex;  // process-shared, robust: a holder that dies does not lock out the other
};

// Contents of an auto-reset event object. The flag is the futex word: a signal sets it and wakes
// one waiter; a wait takes it (1 -> 0). A signal with no waiter stays until the next wait; a
// second one before that wait is lost. No lock is held while waiting, so a waiter that dies
// leaves nothing behind that could stop the other side.
//
// Sequence ties each acknowledgement to its own request, so that a late one can never answer a
// later request. Requests and acknowledgements are numbered by the running count of blocks of
// their direction, from 1 (0: none):
//   "_WriteEvent"      the number the write view's block gets when stored (stores acknowledged
//                      so far + 1); 0 when the client has withdrawn it. Written and read under
//                      "_WriteMutex", so a block is stored only as long as its request stands.
//   "_WriteDoneEvent"  the number of the last block stored (set under "_WriteMutex").
//   "_ReadEvent"       the number of the block wanted in the read view (fetches acknowledged so
//                      far + 1).
//   "_ReadDoneEvent"   the number of the block the read view holds (set under "_ReadMutex"). The
//                      server writes the view only for a request of a new number, so the block
//                      stays there until the client asks for the next.
// A request that finds its number already served is acknowledged again without a copy.
struct TSharedEventBlock {
  uint32_t Magic;      // kEventMagic once initialised
  uint32_t Signalled;  // 1 signalled, 0 not; accessed only atomically
  uint64_t Sequence;   // see above; accessed only atomically
};

static_assert(sizeof(pthread_mutex_t) == 40, "mutex layout differs between builds");
static_assert(offsetof(TSharedMutexBlock, Magic) == 0);
static_assert(offsetof(TSharedMutexBlock, Mutex) == 8);
static_assert(sizeof(TSharedMutexBlock) == 48);
static_assert(offsetof(TSharedEventBlock, Magic) == 0);
static_assert(offsetof(TSharedEventBlock, Signalled) == 4);
static_assert(offsetof(TSharedEventBlock, Sequence) == 8);
static_assert(sizeof(TSharedEventBlock) == 16);
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);

}  // namespace qc::channel
