#include "channel/shared_memory_stream.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "channel/channel_objects.h"
#include "core/parse_integer.h"
#include "core/translate.h"
#include "platform/posix/process.h"
#include "platform/posix/program_location.h"

namespace qc {
namespace {

// The client waits this long for the server to acknowledge a store or a fetch.
constexpr int kAcknowledgeTimeoutMs = 1000;
// While waiting for an acknowledgement or for readiness, the server's process is looked at this
// often, so a server that has died stops a wait within this time instead of the full wait.
constexpr int kServerCheckMs = 100;
constexpr int kStartCheckMs = 20;

// The block copy of the channel; the two ranges never overlap.
inline void MemoryCopyAMD(const void* source, void* dest, std::size_t count) {
  std::memcpy(dest, source, count);
}

std::vector<std::string> OwnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string OwnArgument(std::size_t index) {
  std::vector<std::string> args = OwnCommandLine();
  return index < args.size() ? args[index] : std::string();
}

// Decimal text to a 32-bit integer: leading blanks, an optional sign, digits, nothing after.
int32_t StrToInt(const std::string& text) {
  constexpr TIntegerSyntax kArgument{.LeadingSpace = true};
  const std::optional<int64_t> value = ParseInteger(text, kArgument);
  if (!value) throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(*value);
}

bool IsSectionName(const std::string& objectName) {
  auto endsWith = [&](const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return objectName.size() >= n && objectName.compare(objectName.size() - n, n, suffix) == 0;
  };
  return endsWith(channel::kReadMemorySuffix) || endsWith(channel::kWriteMemorySuffix);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

struct TSharedMemoryStream::TState {
  std::unique_ptr<channel::TChannel> Objects;
  platform::TChildProcess Server;
  bool ServerStarted = false;
  std::string StartFailure;  // why the server could not be started
  mutable std::atomic<bool> ServerGone{false};
};

TSharedMemoryStream::TSharedMemoryStream(const std::string& channelName, int32_t blockBytes,
                                         int32_t blockCapacity, const std::string& serverFileName,
                                         const std::string& serverFolder)
    : State(std::make_unique<TState>()) {
  // Missing parameters come from our own command line, as the server would be started with them.
  Channel = channelName.empty() ? OwnArgument(1) : channelName;
  BlockBytes = blockBytes == 0 ? StrToInt(OwnArgument(2)) : blockBytes;
  Capacity = blockCapacity == 0 ? StrToInt(OwnArgument(3)) : blockCapacity;

  const std::string mappingError = "Could not open file-mapping object named \"" + Channel + "\"";
  if (BlockBytes <= 0) throw EFMCreateError(mappingError);
  try {
    State->Objects =
        std::make_unique<channel::TChannel>(Channel, static_cast<std::size_t>(BlockBytes));
  } catch (const channel::EChannelError& e) {
    const bool section = IsSectionName(e.ObjectNameText());
    if (section && e.FailedStage() == channel::EChannelError::stMap)
      throw EFMViewError("Could not map view of file");
    if (section || !channel::IsValidChannelName(Channel)) throw EFMCreateError(mappingError);
    throw EFMCreateError(e.what());  // a mutex or an event
  }
  channel::TChannel& ch = *State->Objects;

  // The server lives beside this program's own file; the current folder and PATH are never used.
  std::string folder = serverFolder.empty() ? platform::ProgramDirectory() : serverFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string serverPath =
      serverFileName.find('/') != std::string::npos ? serverFileName : folder + serverFileName;
  struct stat st {};
  if (serverFileName.empty() || ::stat(serverPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EFilerError(FillIn(Tr("MemoryServer", "%1が見つかりません。"), {serverFileName}));

  platform::TSpawnOptions options;
  options.CaptureErrorOutput = true;
  options.ExtraEnvironment.push_back(std::string(channel::kClientPidVariable) + "=" +
                                     std::to_string(::getpid()));
  try {
    State->Server = platform::TChildProcess::Spawn(
        serverPath, {serverPath, Channel, std::to_string(BlockBytes), std::to_string(Capacity)},
        options);
    State->ServerStarted = true;
  } catch (const std::system_error& e) {
    // No exception for a server that cannot be started: the stream stays without one and every
    // store and fetch fails at once (ServerAlive() is false).
    State->StartFailure = e.what();
  }

  if (State->ServerStarted) {
    const bool ready = State->Server.WaitEventOrEnd(
        [&](int sliceMs) { return ch.InitEvent.Wait(sliceMs); }, kStartCheckMs);
    if (!ready) {
      State->Server.Wait();
      const int code = State->Server.ExitCode();
      const std::string message = Trimmed(State->Server.TakeErrorOutput());
      throw EFMappingError(std::string(kServerFileName) + " ended before it was ready (" +
                               State->Server.DescribeEnd() + ")" +
                               (message.empty() ? "" : ": " + message),
                           code, message);
    }
  }
  // Both sides hold every object open now, so the names are no longer needed; removing them here
  // means that not even a crash of this program can leave them behind.
  ch.UnlinkNames();
}

TSharedMemoryStream::~TSharedMemoryStream() {
  if (!State || !State->Objects) return;
  State->Objects->ExitEvent.Signal();
  if (State->ServerStarted) State->Server.Wait();
}

void TSharedMemoryStream::SeekWrite(int64_t offset) {
  if (offset < 0) offset = offset == INT64_MIN ? INT64_MAX : -offset;
  WritePos = offset >= BlockBytes ? BlockBytes - 1 : offset;
}

void TSharedMemoryStream::SeekRead(int64_t offset) {
  if (offset < 0) offset = offset == INT64_MIN ? INT64_MAX : -offset;
  ReadPos = offset >= BlockBytes ? BlockBytes - 1 : offset;
  Pos = ReadPos;
}

int32_t TSharedMemoryStream::Write(const void* buffer, int32_t count) {
  if (WritePos < 0 || count < 0) return 0;
  int64_t end = WritePos + count;
  if (end <= 0) return 0;
  if (end > BlockBytes) {
    count = static_cast<int32_t>(BlockBytes - WritePos);
    end = BlockBytes;
  }
  if (count > 0) {
    channel::TMutexLock lock(State->Objects->WriteMutex);
    SettleStoreRequest();
    MemoryCopyAMD(buffer, static_cast<uint8_t*>(State->Objects->WriteMemory.Data()) + WritePos,
                  static_cast<std::size_t>(count));
  }
  SeekWrite(end);
  return count;
}

uint8_t* TSharedMemoryStream::BeginWrite() {
  channel::TMutexLock lock(State->Objects->WriteMutex);
  SettleStoreRequest();
  return static_cast<uint8_t*>(State->Objects->WriteMemory.Data());
}

int32_t TSharedMemoryStream::Read(void* buffer, int32_t count) {
  if (ReadPos < 0 || count < 0) return 0;
  int64_t n = BlockBytes - ReadPos;
  if (n <= 0) return 0;
  if (count < n) n = count;
  if (n > 0) {
    channel::TMutexLock lock(State->Objects->ReadMutex);
    MemoryCopyAMD(static_cast<const uint8_t*>(State->Objects->ReadMemory.Data()) + ReadPos, buffer,
                  static_cast<std::size_t>(n));
  }
  ReadPos += n;
  Pos += n;
  return static_cast<int32_t>(n);
}

int64_t TSharedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      Pos = offset;
      break;
    case TSeekOrigin::soCurrent:
      Pos += offset;
      break;
    case TSeekOrigin::soEnd:
      Pos = BlockBytes + offset;
      break;
  }
  return Pos;
}

const uint8_t* TSharedMemoryStream::Memory() const {
  return static_cast<const uint8_t*>(State->Objects->ReadMemory.Data());
}

void TSharedMemoryStream::SettleStoreRequest() {
  if (PendingStore == 0) return;
  // Under "_WriteMutex": the server has either stored the block already or will not touch it.
  if (State->Objects->WriteDoneEvent.Sequence() == PendingStore) {
    StoredBlocks = PendingStore;  // stored after all, only too late to be told
    Count.fetch_add(1);
  } else {
    State->Objects->WriteEvent.SetSequence(0);
  }
  PendingStore = 0;
}

TBlockResult TSharedMemoryStream::TryStoreBlock() {
  channel::TChannel& ch = *State->Objects;
  const uint64_t number = StoredBlocks + 1;
  if (PendingStore != number) {
    if (Count.load() == Capacity) return TBlockResult::brRefused;
    if (!ServerAlive()) return TBlockResult::brServerGone;
    channel::TMutexLock lock(ch.WriteMutex);
    ch.WriteEvent.SetSequence(number);
    PendingStore = number;
  } else if (!ServerAlive()) {
    return TBlockResult::brServerGone;
  }
  // The same block asked again after a time-out keeps its number: it is stored once.
  ch.WriteEvent.Signal();
  const TBlockResult result = WaitForAcknowledgement(ch.WriteDoneEvent, number);
  if (result == TBlockResult::brDone) {
    PendingStore = 0;
    StoredBlocks = number;
    Count.fetch_add(1);
  }
  return result;
}

TBlockResult TSharedMemoryStream::TryFetchBlock() {
  if (Count.load() == 0) return TBlockResult::brRefused;
  if (!ServerAlive()) return TBlockResult::brServerGone;
  channel::TChannel& ch = *State->Objects;
  const uint64_t number = FetchedBlocks + 1;
  // A fetch that timed out keeps its number; its late answer may already be in the view.
  TBlockResult result = TBlockResult::brDone;
  if (ch.ReadDoneEvent.Sequence() != number) {
    ch.ReadEvent.SetSequence(number);
    ch.ReadEvent.Signal();
    result = WaitForAcknowledgement(ch.ReadDoneEvent, number);
  }
  if (result == TBlockResult::brDone) {
    FetchedBlocks = number;
    Count.fetch_sub(1);
  }
  return result;
}

TBlockResult TSharedMemoryStream::WaitForAcknowledgement(channel::TNamedEvent& done,
                                                         uint64_t number) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Only the answer to this number counts; a late one for an earlier request is passed over.
    if (done.Sequence() == number) return TBlockResult::brDone;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const int left = kAcknowledgeTimeoutMs - static_cast<int>(elapsed);
    if (left <= 0) return ServerAlive() ? TBlockResult::brTimedOut : TBlockResult::brServerGone;
    done.Wait(std::min(left, kServerCheckMs));
    // An acknowledgement sent just before the server died still counts.
    if (!ServerAlive())
      return done.Sequence() == number ? TBlockResult::brDone : TBlockResult::brServerGone;
  }
}

bool TSharedMemoryStream::ServerAlive() const {
  if (!State->ServerStarted || State->ServerGone.load()) return false;
  if (State->Server.HasEnded()) {
    State->ServerGone.store(true);
    return false;
  }
  return true;
}

std::string TSharedMemoryStream::ServerEndedMessage() const {
  if (!State->ServerStarted)
    return FillIn(Tr("MemoryServer", "メモリサーバーを起動できませんでした（%1）。"),
                  {State->StartFailure});
  if (ServerAlive()) return {};
  return FillIn(
      Tr("MemoryServer", "メモリサーバーが終了しました（%1: %2）。"),
      {kServerFileName, platform::TChildProcess::DescribeExitCode(State->Server.PeekExitCode())});
}

int TSharedMemoryStream::ServerProcessId() const {
  return State->ServerStarted ? static_cast<int>(State->Server.ProcessId()) : 0;
}

}  // namespace qc
