#pragma once
// The main program's side of the channel to the memory server stowhold: a stream over two
// one-block views. The write side (SeekWrite, Write, StoreBlock) hands blocks to the server, the
// read side (FetchBlock, SeekRead, Read) takes them back in the order they were stored.
//
// Threads: the constructor and destructor run while no other thread uses the stream. Afterwards
// one thread may use the write side while another uses the read side; BlockCount, BlockCapacity,
// ServerAlive and ServerEndedMessage may be read from any thread.
//
// stowhold is killed when the thread that started it ends (the kernel ties the server's end to
// that thread, not only to this process), so construct the stream on a thread that outlives it,
// such as the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/seek_origin.h"

namespace qc {

namespace channel {
class TNamedEvent;
}

// The bare file name of the memory server, looked for beside the main program.
inline constexpr const char* kServerFileName = "stowhold";

// A channel object could not be had, or the server ended before it was ready.
class EFMappingError : public std::runtime_error {
 public:
  explicit EFMappingError(const std::string& message, int serverExitCode = -1,
                          std::string serverMessage = {})
      : std::runtime_error(message), ExitCode(serverExitCode), Message(std::move(serverMessage)) {}
  // For a server that ended before it was ready: its exit code (128 + signal when killed) and
  // what it wrote to standard error. -1 and empty otherwise.
  int ServerExitCode() const { return ExitCode; }
  const std::string& ServerMessage() const { return Message; }

 private:
  int ExitCode;
  std::string Message;
};

// A shared-memory section could not be created.
class EFMCreateError : public EFMappingError {
 public:
  using EFMappingError::EFMappingError;
};

// A shared-memory section could not be mapped.
class EFMViewError : public EFMappingError {
 public:
  using EFMappingError::EFMappingError;
};

// The server's program file is missing: ServerFileName + "が見つかりません。".
class EFilerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that is no integer where one is needed ("'abc' is not a valid integer value").
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Outcome of a store or fetch request.
enum class TBlockResult {
  brDone,        // acknowledged by the server
  brRefused,     // refused on this side: the store is full (store) or empty (fetch); nothing sent
  brTimedOut,    // no acknowledgement within 1000 ms; BlockCount unchanged
  brServerGone,  // the server is not running (never started, or ended); nothing sent, fails at once
};

class TSharedMemoryStream {
 public:
  // Builds a channel, starts the server and returns once it is ready. An empty channelName, a
  // blockBytes of 0 or a blockCapacity of 0 is taken from this program's own command line
  // (arguments 1, 2, 3); a text there that is no integer raises EConvertError.
  // serverFolder: where serverFileName lives; empty means the folder of this program's own file.
  // Throws EFMCreateError, EFMViewError, EFilerError, EConvertError, or EFMappingError when the
  // server ends before it is ready (with its exit code and message). A throw leaves no object,
  // name, mapping or process behind.
  TSharedMemoryStream(const std::string& channelName, int32_t blockBytes, int32_t blockCapacity,
                      const std::string& serverFileName = kServerFileName,
                      const std::string& serverFolder = {});
  // Tells the server to end, waits for it without limit, releases the channel.
  ~TSharedMemoryStream();
  TSharedMemoryStream(const TSharedMemoryStream&) = delete;
  TSharedMemoryStream& operator=(const TSharedMemoryStream&) = delete;

  // ---- write side (one thread) ----
  // Sets WritePosition: a negative offset is taken by its magnitude, then anything at or beyond
  // BlockBytes becomes BlockBytes - 1.
  void SeekWrite(int64_t offset);
  // Copies up to count bytes into the write view at WritePosition, cut at the block's end;
  // returns how many. WritePosition moves to the end of the copy (clamped as SeekWrite).
  int32_t Write(const void* buffer, int32_t count);
  // Hands the write view's block to the server. True when acknowledged. After a time-out the
  // same block may be offered again and is then stored at most once; a Write in between
  // withdraws it, unless the server had stored it meanwhile (BlockCount then counts it).
  bool StoreBlock() { return TryStoreBlock() == TBlockResult::brDone; }
  // The write view (BlockBytes bytes), for a block drawn in place rather than through Write.
  // Like Write, it first settles a store request still standing after a time-out, so the view is
  // the caller's until the next TryStoreBlock; it keeps what was drawn into it before.
  uint8_t* BeginWrite();
  TBlockResult TryStoreBlock();
  int64_t WritePosition() const { return WritePos; }

  // ---- read side (one thread) ----
  // Has the server put the oldest stored block into the read view. True when acknowledged; on
  // any other result the read view still holds the previous block and must not be used as a new
  // one. The server writes the read view only when asked for the next block, so after a true
  // result the view (Memory(), Read) holds this block until the next call: a late answer to a
  // timed-out fetch is taken by the next call as the same block, never as a new one.
  bool FetchBlock() { return TryFetchBlock() == TBlockResult::brDone; }
  TBlockResult TryFetchBlock();
  // Sets ReadPosition and Position, clamped as SeekWrite.
  void SeekRead(int64_t offset);
  // Copies up to count bytes out of the read view from ReadPosition; returns how many. Moves
  // ReadPosition and Position by that much.
  int32_t Read(void* buffer, int32_t count);
  int64_t ReadPosition() const { return ReadPos; }
  // The stream position of the read side. Setting it or Seek moves neither ReadPosition nor
  // WritePosition.
  int64_t Position() const { return Pos; }
  void SetPosition(int64_t position) { Pos = position; }
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  // Always BlockBytes; SetSize changes nothing.
  int64_t Size() const { return BlockBytes; }
  void SetSize(int64_t) {}
  // The read view (BlockBytes bytes): the block of the last acknowledged fetch, until the next.
  const uint8_t* Memory() const;

  // ---- any thread ----
  // Blocks the server holds, as acknowledged.
  int32_t BlockCount() const { return Count.load(); }
  int32_t BlockCapacity() const { return Capacity; }
  // False once the server is known to have ended (or was never started); stores and fetches then
  // fail at once with brServerGone.
  bool ServerAlive() const;
  // Why the server is gone, for the user; empty while it runs.
  std::string ServerEndedMessage() const;

  const std::string& ChannelName() const { return Channel; }
  // The server's process id; 0 when none was started.
  int ServerProcessId() const;

 private:
  TBlockResult WaitForAcknowledgement(channel::TNamedEvent& done, uint64_t number);
  // Before the write view changes (under "_WriteMutex"): a store request that timed out is
  // either found done after all or withdrawn.
  void SettleStoreRequest();

  struct TState;
  std::unique_ptr<TState> State;
  std::string Channel;
  int32_t BlockBytes = 0;
  int32_t Capacity = 0;
  std::atomic<int32_t> Count{0};
  // The numbers of channel_layout.h: blocks stored and fetched as acknowledged, and the store
  // request still standing after a time-out (0: none). Each used by its own side's thread.
  uint64_t StoredBlocks = 0;
  uint64_t FetchedBlocks = 0;
  uint64_t PendingStore = 0;
  int64_t WritePos = 0;
  int64_t ReadPos = 0;
  int64_t Pos = 0;
};

}  // namespace qc
