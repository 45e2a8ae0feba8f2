#pragma once
// The audio pipeline: sources hand out interleaved PCM in blocks, sinks pull the blocks on a
// worker thread of their own and write them out. One event thread per process delivers the
// sinks' OnProgress/OnDone events and the capture source's OnOverrun event on the main thread.
//
// Threads: components are created, destroyed and configured on the main thread (the thread
// marked by qc::InitMainThread). A sink's PrepareOutput/OutputStep/FinishOutput and the
// source's OpenInput/NextBlock/CloseInput run on the sink's worker. Events run on the main
// thread through qc::Synchronize.
//
// Derived classes whose virtual operations run on the worker must end that worker before
// their own members go away: a sink calls ShutdownOutput() in its destructor, a source calls
// ReleaseReaders() in its destructor (a file source also closes its file there).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/seek_origin.h"
#include "core/thread.h"

namespace qc {

class TAuOutput;
class TAuThread;

// Every failure the pipeline raises itself.
class EAuException : public std::runtime_error {
 public:
  explicit EAuException(const std::string& message) : std::runtime_error(message) {}
};

// Kinds of WAV data (the format tag of the file's "fmt " chunk, as far as we handle it).
enum TWavType : uint8_t {
  wtUnsupported = 0,
  wtPCM = 1,
  wtDVIADPCM = 2,
  wtMSADPCM = 3,
  wtACM = 4,
};

// How a file sink treats an existing file.
enum TFileOutputMode : uint8_t {
  foRewrite = 0,
  foAppend = 1,
};

// Base of every audio component: the Sender of the events.
class TAuComponent {
 public:
  TAuComponent() = default;
  virtual ~TAuComponent() = default;
  TAuComponent(const TAuComponent&) = delete;
  TAuComponent& operator=(const TAuComponent&) = delete;
};

// Event methods; Sender is the component that raised the event (the sink, or the capture
// source for OnOverrun).
using TOutputDoneEvent = std::function<void(TAuComponent* sender)>;
using TOutputProgressEvent = std::function<void(TAuComponent* sender)>;
using TThreadExceptionEvent = std::function<void(TAuComponent* sender)>;
using TOverrunEvent = std::function<void(TAuComponent* sender)>;

// ---------------------------------------------------------------------------------------------
// Streams

// A byte stream with a position. One thread at a time.
class TAuStream {
 public:
  TAuStream() = default;
  virtual ~TAuStream() = default;
  TAuStream(const TAuStream&) = delete;
  TAuStream& operator=(const TAuStream&) = delete;

  // Reads up to Count bytes at the position; returns the bytes read, 0 at the end.
  // Raises EAuException when the medium cannot be read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes Count bytes at the position; returns the bytes written, fewer when the medium
  // cannot take more.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position. Raises EAuException when it cannot.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Length in bytes.
  virtual int64_t Size();
  // Cuts or extends the stream to NewSize bytes; the position is kept (at most NewSize).
  virtual void SetSize(int64_t newSize) = 0;
  // A sink's run that wrote to this stream is over (finished or failed): nothing more comes.
  virtual void OutputEnded() noexcept {}

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  // Read/Write of exactly Count bytes; raise EAuException otherwise.
  virtual void ReadBuffer(void* buffer, int64_t count);
  virtual void WriteBuffer(const void* buffer, int64_t count);
};

// A file opened by its UTF-8 name.
//   Mode 0xFFFF: create or truncate, read and write, no sharing;
//                fails with "Cannot create file %s".
//   Other modes: open an existing file; access from bits 0-1 (0 read, 1 write, 2 both),
//                sharing from bits 4-7 (0/1 none, 2 others may read, 3 others may write,
//                4 others may read and write); fails with "Cannot open file %s".
// Sharing is advisory (flock): "none" takes an exclusive lock, "others may read" a shared one,
// so two of our own streams refuse each other the way the modes say.
class TAuFileStream : public TAuStream {
 public:
  static constexpr uint16_t fmCreate = 0xFFFF;
  static constexpr uint16_t fmOpenRead = 0x0000;
  static constexpr uint16_t fmOpenWrite = 0x0001;
  static constexpr uint16_t fmOpenReadWrite = 0x0002;
  static constexpr uint16_t fmShareExclusive = 0x0010;
  static constexpr uint16_t fmShareDenyWrite = 0x0020;
  static constexpr uint16_t fmShareDenyRead = 0x0030;
  static constexpr uint16_t fmShareDenyNone = 0x0040;

  TAuFileStream(const std::string& fileName, uint16_t mode);
  // Takes over an open descriptor (read and write) of the file named FileName.
  TAuFileStream(int ownedFd, const std::string& fileName);
  ~TAuFileStream() override;

  // Creates "<Folder><Prefix><number><Suffix>" exclusively (no file or link of that name can
  // have been there) with Mode (before the umask); the number is unpredictable. nullptr, with
  // errno set, when no such file can be made.
  static std::unique_ptr<TAuFileStream> CreateExclusive(const std::string& folder,
                                                        const std::string& prefix,
                                                        const std::string& suffix, unsigned mode);
  // True while the name still leads to this stream's file (not a link, the same inode).
  bool NameIsThisFile() const;
  // Renames the file to NewName (replacing what is there) after checking that the current
  // name is still this file; false, with errno set, otherwise.
  bool RenameTo(const std::string& newName);
  // Removes the name when it is still this file; the descriptor stays usable.
  void RemoveName();

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;
  // Raises EAuException "Cannot write file %s: <reason>" on a short write.
  void WriteBuffer(const void* buffer, int64_t count) override;

  int Handle() const { return Fd; }
  const std::string& FileName() const { return Name; }

 private:
  int Fd = -1;
  std::string Name;
};

// A stream in memory (attached streams in tests and tools, converted data).
class TAuMemoryStream : public TAuStream {
 public:
  TAuMemoryStream() = default;
  explicit TAuMemoryStream(std::vector<uint8_t> bytes) : Data(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(Data.size()); }
  void SetSize(int64_t newSize) override;

  std::vector<uint8_t>& Bytes() { return Data; }

 private:
  std::vector<uint8_t> Data;
  int64_t Pos = 0;
};

// ---------------------------------------------------------------------------------------------
// Sources

// Abstract source. OpenInput, NextBlock, CopyNextBlock and CloseInput are serialised by DataLock
// and called by one sink's worker at a time.
class TAuInput : public TAuComponent {
 public:
  TAuInput();
  ~TAuInput() override;

  // Format of the frames handed out. Not locked; a file source opens its file to answer.
  virtual uint32_t InBitsPerSample() = 0;
  virtual uint32_t InChannels() = 0;
  virtual uint32_t InSampleRate() = 0;
  virtual int32_t DurationSeconds() { return 0; }
  virtual int64_t SampleCount() { return 0; }

  // Starts the source. A failing start is swallowed: the source is then exhausted and hands
  // out nothing.
  void OpenInput();
  // Stops the source; exceptions of the stop reach the caller.
  void CloseInput();
  // On entry Bytes is the most wanted; on return Buffer points into memory owned by the source
  // (valid until the next call) and Bytes is what is there. Bytes 0: no more data.
  virtual void NextBlock(uint8_t*& buffer, uint32_t& bytes);
  // NextBlock, then copies the delivered bytes to Dest; returns the delivered count.
  int32_t CopyNextBlock(void* dest, int32_t bytes);
  // CloseInput ignoring its exceptions; InUse <- false.
  virtual void AbandonInput();
  // Pause hooks for capture sources; empty here.
  virtual void PauseInput() {}
  virtual void ResumeInput() {}

  // Read from any thread (progress).
  int64_t GetDelivered() const { return Delivered.load(); }
  int64_t GetTotalBytes() const { return TotalBytes.load(); }

 protected:
  virtual void StartSource() = 0;
  virtual void StopSource() = 0;
  virtual void ProduceBlock(uint8_t*& buffer, uint32_t& bytes) = 0;

  // Main thread: stops and detaches every sink reading this source. Derived destructors call
  // it first; ~TAuInput calls it again (then it does nothing).
  void ReleaseReaders();

  std::atomic<int64_t> Delivered{0};   // bytes handed out since the start or a loop restart
  std::atomic<int64_t> TotalBytes{0};  // bytes in all, -1 open-ended
  uint16_t FrameBytes = 0;             // (channels * bits) div 8, set by the start
  bool InUse = false;                  // started
  uint32_t BufferNext = 1;             // cursors into the source's own block buffer;
  uint32_t BufferLast = 0;             // each source defines them (start: 1 and 0 = empty)
  std::recursive_mutex DataLock;       // OpenInput, CloseInput, block delivery
  bool Exhausted = false;              // nothing more to hand out

 private:
  friend class TAuOutput;
  std::vector<TAuOutput*> Readers;  // sinks whose Input is this source (main thread)
};

// A source reading a stream: start/end sample, looping.
class TAuStreamedInput : public TAuInput {
 public:
  // With Loop, the source restarts at StartSample when it runs out.
  void NextBlock(uint8_t*& buffer, uint32_t& bytes) override;
  // Reads from S instead of a file of its own (S stays the caller's). nullptr detaches.
  virtual void AttachStream(TAuStream* s);
  // Places the stream so that the next block starts at frame Sample of the data.
  virtual bool PositionAtSample(int64_t& sample) = 0;

  // Published; apply to one run (a file source's stop resets them). Set while no sink runs.
  int64_t StartSample = 0;
  int64_t EndSample = -1;  // last frame handed out, -1: to the end
  bool Loop = false;

 protected:
  TAuStream* SourceStream = nullptr;
  bool StreamGiven = false;  // attached by the caller, not opened by the component
  bool CanSeek = true;
  int64_t FrameCount = 0;

 private:
  bool LoopRestartPending = false;  // the data's last block went out; restart on the next call
};

// A source reading the file named by FileName.
class TAuFileIn : public TAuStreamedInput {
 public:
  // These open the file (OpenSourceFile) and return its format.
  uint32_t InBitsPerSample() override;
  uint32_t InChannels() override;
  uint32_t InSampleRate() override;
  int32_t DurationSeconds() override;
  int64_t SampleCount() override;

  // Closes the file, then stores the name (UTF-8).
  void SetFileName(const std::string& name);
  const std::string& FileName() const { return FileNameW; }
  // Closes the file, then attaches.
  void AttachStream(TAuStream* s) override;
  void AbandonInput() override;

 protected:
  void StartSource() override;
  void StopSource() override;
  // Opens the file and reads its header; does nothing while it is open (OpenDepth > 0).
  virtual void OpenSourceFile() = 0;
  virtual void CloseSourceFile() = 0;

  std::recursive_mutex OpenLock;  // opening and closing the file
  std::string FileNameW;          // the name as the file system takes it (UTF-8)
  int32_t OpenDepth = 0;          // > 0 while the file is open
  uint32_t FileBits = 0;          // format of the data handed out
  uint32_t FileRate = 0;
  uint32_t FileChannels = 0;
};

// ---------------------------------------------------------------------------------------------
// Sinks

// A sink's worker: idle until StartOutput, then one run, then idle again.
class TAuThread final : public TThread {
 public:
  explicit TAuThread(TAuOutput* owner);
  ~TAuThread() override;

  // Thread-safe. Asks for one run (starting the thread the first time).
  void RequestRun();
  // Thread-safe. True while the worker waits for a run and none is asked for.
  bool Idle() const;
  // Main thread. Ends the thread (after the current run) and waits for it.
  void EndWorker();

  std::string FailureMessage;  // written and read on the worker
  std::atomic<bool> ReportDone{true};
  std::atomic<bool> RunOver{false};
  TAuOutput* Sink;
  std::atomic<bool> StopNow{false};
  std::function<void(TAuComponent* sender, const std::string& msg)> OnWorkerFailure;
  std::atomic<int32_t> StepSleep{0};

 protected:
  void Execute() override;

 private:
  void WaitForRun();
  void RunOnce();
  void Fail(const std::string& msg);

  mutable std::mutex WakeLock;
  std::condition_variable WakeChanged;
  bool RunRequested = false;
  bool IdleFlag = true;
};

// Abstract sink with its worker thread.
class TAuOutput : public TAuComponent {
 public:
  TAuOutput();
  ~TAuOutput() override;

  // Main thread. While Running: StopOutput(false), store, StartOutput; else just store.
  virtual void SetInput(TAuInput* source);
  TAuInput* Input() const { return InputValue; }

  // Main thread. Begins a run on the worker and returns. Raises EAuException
  // "Component is Busy" while running, "Input is not assigned" without Input.
  void StartOutput();
  // Main thread. Async: ask the run to end after its current step; OnDone follows.
  // Otherwise wait (running main-thread steps) until the run is over; no OnDone and none of
  // this sink's queued events are delivered for it.
  void StopOutput(bool async);
  // Thread-safe. 0 without Input, -1 for an open-ended source, else percent delivered
  // (rounded, ties to even).
  int32_t ProgressPercent() const;
  // Main thread. Values above 100 are ignored; 5 or less means no sleep.
  void SetStepSleep(int32_t ms);
  int32_t StepSleep() const;
  // Main thread. 0 idle .. 6 time critical.
  void SetWorkerPriority(int priority);

  bool IsRunning() const { return Running.load(); }
  // Main thread, between runs: the message of the failure that ended the last run, or empty.
  const std::string& GetFailureText() const { return FailureText; }

  // Published events (set while idle). They run on the main thread.
  TOutputDoneEvent OnDone;
  TOutputProgressEvent OnProgress;
  TThreadExceptionEvent OnThreadException;

 protected:
  friend class TAuThread;
  friend class TAuInput;

  // Worker: move one block; false when there is nothing more to do.
  virtual bool OutputStep(bool abort) = 0;
  // Worker: complete the destination and close the source.
  virtual void FinishOutput() = 0;
  // Worker: open the source and the destination.
  virtual void PrepareOutput() = 0;
  // Worker, after a failed run (nothing may throw): release the destination and stop the
  // source so that nothing stays open. The base closes the source when this run opened it.
  virtual void ReleaseAfterFailure() noexcept;

  // Worker: Input->OpenInput / CloseInput, remembering whether this run has the source open.
  void OpenSource();
  void CloseSource();

  // Worker: when still Running, finish the run.
  void EndOfRun();
  // Main thread (through the worker's failure call).
  void WorkerFailure(TAuComponent* sender, const std::string& msg);
  // Main thread. Stops the worker for good; derived destructors call it first.
  void ShutdownOutput();

  std::atomic<bool> StopCalled{false};
  std::string FailureText;
  std::atomic<bool> OutputAllowed{false};
  std::atomic<int32_t> LastProgress{0};
  std::unique_ptr<TAuThread> Worker;
  std::atomic<bool> Running{false};
  std::atomic<bool> SourceOpened{false};  // this run has called OpenInput

 private:
  void InputRemoved(TAuInput* source);
  TAuInput* InputValue = nullptr;
  bool ShutDown = false;
};

// A sink writing a stream.
class TAuStreamedOutput : public TAuOutput {
 public:
  // Main thread, while idle. Writes to S instead of a file of its own (S stays the caller's).
  // nullptr detaches.
  void AttachSinkStream(TAuStream* s);

 protected:
  // Frees SinkStream when the sink created it (an attached one stays attached).
  void FreeSinkStream() noexcept;
  void ReleaseAfterFailure() noexcept override;

  TAuStream* SinkStream = nullptr;
  bool SinkStreamGiven = false;
};

// A sink writing the file named by FileName.
class TAuFileOut : public TAuStreamedOutput {
 public:
  // Stores the name (UTF-8); nothing else.
  void SetFileName(const std::string& name) { FileNameW = name; }
  const std::string& FileName() const { return FileNameW; }
  // Stores foRewrite whatever is given, unless a sink allows appending.
  virtual void SetFileMode(TFileOutputMode mode);
  TFileOutputMode FileMode() const { return FileModeValue; }

 protected:
  std::string FileNameW;
  TFileOutputMode FileModeValue = foRewrite;
};

// A file sink that may carry tags; this program writes none, so it holds none.
class TAuTaggedFileOut : public TAuFileOut {};

// ---------------------------------------------------------------------------------------------
// Event delivery

enum class TAuEventKind : uint8_t { ekProgress, ekDone, ekOverrun };

// One queued event.
struct TAuEventRecord {
  TAuEventKind Kind = TAuEventKind::ekProgress;
  TAuComponent* Sender = nullptr;
  std::function<void(TAuComponent*)> Handler;
  TAuThread* Worker = nullptr;  // done events only
  bool Cancelled = false;       // purged while being delivered
};

// The process's event thread. Post* are thread-safe; Mute/Unmute/Purge run on the main thread.
class TEventHandler final : public TThread {
 public:
  TEventHandler();
  ~TEventHandler() override;

  void PostProgress(TAuComponent* sender, const std::function<void(TAuComponent*)>& handler);
  void PostDone(TAuComponent* sender, TAuThread* worker,
                const std::function<void(TAuComponent*)>& handler);
  void PostOverrun(TAuComponent* sender, const std::function<void(TAuComponent*)>& handler);
  void MuteSender(TAuComponent* s);
  void UnmuteSender();
  // Drops S's queued events, and the one being delivered when it is S's.
  void PurgeSender(TAuComponent* s);

  // Wakes the thread (the in-process "mainevent").
  void Signal();

 protected:
  void Execute() override;

 private:
  void Post(std::unique_ptr<TAuEventRecord> record);
  void PurgeQueued(TAuComponent* s);
  bool WaitWake(int ms);

  std::deque<std::unique_ptr<TAuEventRecord>> Pending;
  std::mutex QueueLock;
  std::mutex WakeLock;
  std::condition_variable WakeEvent;
  bool WakeSignalled = false;
  std::unique_ptr<TAuEventRecord> Current;
  TAuComponent* MutedSender = nullptr;
};

// The one event handler while at least one sink exists, else nullptr.
TEventHandler* AuEvents();
// Main thread. A sink joins when created and leaves when destroyed.
void JoinEvents();
void LeaveEvents();
// Thread-safe. Posts an overrun event of a capture source when an event handler exists.
void PostOverrunEvent(TAuComponent* sender, const TOverrunEvent& handler);

}  // namespace qc
