#pragma once
// Sound capture from the PulseAudio server (PipeWire desktops serve the same protocol): the list
// of capture sources, and a record stream that fills a ring of frames as sound arrives.
// Only this folder knows libpulse; callers see the types below.

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qc::platform {

// One capture source. Id is the server's source name, empty for "whatever source is the
// server's default when the stream is opened".
struct TPulseSource {
  std::string Id;
  std::string Description;
};

// How long a connection to the server may take before it counts as "no server".
constexpr std::chrono::milliseconds kPulseConnectTimeout{2000};

// Thread-safe (each call makes its own connection). Entry 0 is the server's default source (Id
// empty, the default's description); then every other source of the server, monitors of
// outputs included, in the server's order (so each source is listed once); at most maxCount entries
// in all. Descriptions are cut to maxNameBytes bytes without splitting a UTF-8 character. Empty
// when no server answers within timeout or the server has no source.
std::vector<TPulseSource> EnumeratePulseSources(
    std::size_t maxCount, std::size_t maxNameBytes,
    std::chrono::milliseconds timeout = kPulseConnectTimeout);

// Thread-safe. PulseAudio's text for an error code returned below.
std::string PulseErrorText(int code);

// A record stream into a ring buffer. The server converts to exactly the format asked for.
// The stream's own thread appends to the ring as sound arrives; one reader takes it out.
// All methods are for one owner thread (the reader); they are safe against the stream's thread.
class TPulseCapture {
 public:
  TPulseCapture();
  ~TPulseCapture();  // Close()
  TPulseCapture(const TPulseCapture&) = delete;
  TPulseCapture& operator=(const TPulseCapture&) = delete;

  // Connects to the server. 0, or a PulseAudio error code (a timeout is PA_ERR_TIMEOUT).
  int Connect(std::chrono::milliseconds timeout = kPulseConnectTimeout);

  // Creates the record stream, not yet running, on source sourceId ("" for the default) with
  // bits per sample 8 (unsigned), 16 or 24 (signed, little-endian), rate and channels, and a ring
  // of ringBytes bytes (rounded down to whole frames). 0 or a PulseAudio error code; a format the
  // server cannot take gives PA_ERR_INVALID.
  int CreateStream(const std::string& sourceId, unsigned bits, unsigned rate, unsigned channels,
                   std::size_t ringBytes);

  // Starts / stops the flow of sound into the ring. 0 or an error code.
  int Start();
  int Stop();

  // Bytes arrived and not yet read, in whole frames. This is the real distance between writer and
  // reader: more than RingBytes() means the writer has lapped the reader and the oldest sound is
  // lost. When ended is given it is set to whether the stream has ended (server gone, stream
  // killed); what is in the ring can still be read then.
  std::uint64_t Captured(bool* ended = nullptr);

  // Waits until something can be read, the stream has ended, or timeout has passed.
  void WaitForData(std::chrono::milliseconds timeout);

  // Copies count bytes (whole frames, at most RingBytes()) to dest and advances the reader.
  // When the writer has lapped the reader, the newest count bytes are copied instead, the lost
  // sound is skipped, and true is returned. Never hands out a byte the writer is overwriting.
  // count must not exceed Captured() or, after a lap, RingBytes(). When firstNs is given it is set
  // to when the first byte copied was captured, on the monotonic clock (std::chrono::steady_clock,
  // in nanoseconds) as the server's timing says, or to kUnknownTime before the server has said.
  bool Read(void* dest, std::size_t count, std::int64_t* firstNs = nullptr);
  static constexpr std::int64_t kUnknownTime = INT64_MIN;

  std::size_t RingBytes() const;
  std::size_t FrameBytes() const;
  // Total bytes the stream has delivered since it was created.
  std::uint64_t Written() const;

  // Stops and releases the stream and the connection. Safe to call more than once.
  void Close();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

}  // namespace qc::platform
