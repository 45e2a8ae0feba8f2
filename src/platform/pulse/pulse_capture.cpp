#include "platform/pulse/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/text_codec.h"

namespace qc::platform {

namespace {

constexpr const char* kClientName = "Quillo Capture";

// The server hands recorded sound over in fragments of about this length; short enough that the
// ring follows the source closely and the first sound arrives soon after the start.
constexpr std::uint32_t kFragmentMs = 20;

pa_usec_t Deadline(std::chrono::milliseconds timeout) {
  return pa_rtclock_now() +
         static_cast<pa_usec_t>(std::max<long long>(0, timeout.count())) * PA_USEC_PER_MSEC;
}

// One connection: a threaded main loop and a context on it. Every member but the constructor and
// the destructor expects the main loop's lock to be held.
class TConnection {
 public:
  TConnection() {
    Loop = pa_threaded_mainloop_new();
    if (!Loop) return;
    Context = pa_context_new(pa_threaded_mainloop_get_api(Loop), kClientName);
    if (!Context) return;
    pa_context_set_state_callback(Context, &TConnection::OnContextState, this);
    if (pa_threaded_mainloop_start(Loop) < 0) {
      pa_context_unref(Context);
      Context = nullptr;
      return;
    }
    Started = true;
  }

  ~TConnection() {
    if (Started) {
      pa_threaded_mainloop_lock(Loop);
      Disconnect();
      pa_threaded_mainloop_unlock(Loop);
      pa_threaded_mainloop_stop(Loop);
    } else if (Context) {
      pa_context_unref(Context);
    }
    if (Loop) pa_threaded_mainloop_free(Loop);
  }

  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  void Lock() { pa_threaded_mainloop_lock(Loop); }
  void Unlock() { pa_threaded_mainloop_unlock(Loop); }
  pa_context* Ctx() { return Context; }
  void Signal() { pa_threaded_mainloop_signal(Loop, 0); }

  // 0 or an error code. The caller holds the lock.
  int Connect(std::chrono::milliseconds timeout) {
    if (!Started || !Context) return PA_ERR_BADSTATE;
    // Never start a server of our own: "no server" must mean no devices, quickly.
    if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return pa_context_errno(Context);
    bool ready = WaitUntil(
        [this] {
          pa_context_state_t s = pa_context_get_state(Context);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        Deadline(timeout));
    if (!ready) return PA_ERR_TIMEOUT;
    if (pa_context_get_state(Context) != PA_CONTEXT_READY) {
      int e = pa_context_errno(Context);
      return e != PA_OK ? e : PA_ERR_CONNECTIONREFUSED;
    }
    return PA_OK;
  }

  bool Alive() { return Context && pa_context_get_state(Context) == PA_CONTEXT_READY; }

  // Waits (lock held) until done() or the deadline; true when done() held.
  bool WaitUntil(const std::function<bool()>& done, pa_usec_t deadline) {
    if (done()) return true;
    if (!Context) return false;
    TimedOut = false;
    pa_time_event* timer = pa_context_rttime_new(Context, deadline, &TConnection::OnTimeout, this);
    while (!done() && !TimedOut) pa_threaded_mainloop_wait(Loop);
    if (timer) pa_threaded_mainloop_get_api(Loop)->time_free(timer);
    return done();
  }

  // Waits for an operation to finish (or the connection to fail, or the deadline); unrefs it.
  bool WaitOperation(pa_operation* op, pa_usec_t deadline) {
    if (!op) return false;
    bool ok = WaitUntil(
        [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !Alive(); }, deadline);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok && Alive();
  }

  void Disconnect() {
    if (Context) {
      pa_context_set_state_callback(Context, nullptr, nullptr);
      pa_context_disconnect(Context);
      pa_context_unref(Context);
      Context = nullptr;
    }
  }

 private:
  static void OnContextState(pa_context*, void* self) { static_cast<TConnection*>(self)->Signal(); }
  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* c = static_cast<TConnection*>(self);
    c->TimedOut = true;
    c->Signal();
  }

  pa_threaded_mainloop* Loop = nullptr;
  pa_context* Context = nullptr;
  bool Started = false;
  bool TimedOut = false;
};

// RAII for the main loop's lock.
class TLocked {
 public:
  explicit TLocked(TConnection& c) : Conn(c) { Conn.Lock(); }
  ~TLocked() { Conn.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TConnection& Conn;
};

}  // namespace

std::string PulseErrorText(int code) {
  const char* text = pa_strerror(code);
  return text ? text : "Unknown";
}

std::vector<TPulseSource> EnumeratePulseSources(std::size_t maxCount, std::size_t maxNameBytes,
                                                std::chrono::milliseconds timeout) {
  std::vector<TPulseSource> result;
  if (maxCount == 0) return result;
  TConnection conn;
  TLocked lock(conn);
  const pa_usec_t deadline = Deadline(timeout);
  if (conn.Connect(timeout) != PA_OK) return result;

  struct TQuery {
    TConnection* Conn;
    std::string DefaultName;
    std::vector<TPulseSource> Sources;
  } query{&conn, {}, {}};

  pa_operation* op = pa_context_get_server_info(
      conn.Ctx(),
      [](pa_context*, const pa_server_info* info, void* ud) {
        auto* q = static_cast<TQuery*>(ud);
        if (info && info->default_source_name) q->DefaultName = info->default_source_name;
        q->Conn->Signal();
      },
      &query);
  if (!conn.WaitOperation(op, deadline)) return result;

  op = pa_context_get_source_info_list(
      conn.Ctx(),
      [](pa_context*, const pa_source_info* info, int eol, void* ud) {
        auto* q = static_cast<TQuery*>(ud);
        if (eol == 0 && info && info->name)
          q->Sources.push_back({info->name, info->description ? info->description : info->name});
        q->Conn->Signal();
      },
      &query);
  if (!conn.WaitOperation(op, deadline)) return result;
  if (query.Sources.empty()) return result;

  // The default's entry follows the server's default at open time; it is named after the source
  // that is the default now (or, when the server names none, the one it would fall back to).
  auto def = std::find_if(query.Sources.begin(), query.Sources.end(),
                          [&](const TPulseSource& s) { return s.Id == query.DefaultName; });
  if (def == query.Sources.end()) def = query.Sources.begin();
  result.push_back({std::string(), CutUtf8(def->Description, maxNameBytes)});
  // The default is listed once, as the entry that follows the default.
  for (const auto& s : query.Sources) {
    if (result.size() >= maxCount) break;
    if (&s == &*def) continue;
    result.push_back({s.Id, CutUtf8(s.Description, maxNameBytes)});
  }
  return result;
}

struct TPulseCapture::TState {
  TConnection Conn;
  pa_stream* Stream = nullptr;
  std::vector<std::uint8_t> Ring;  // RingBytes bytes
  std::size_t Frame = 0;
  std::uint8_t Silence = 0;        // the value of a silent sample byte (0x80 for 8-bit)
  std::uint64_t WrittenTotal = 0;  // bytes appended since the stream was created
  std::uint64_t ReadTotal = 0;     // bytes taken out (or skipped) by the reader
  bool Ended = false;
  // The server's word on when sound was captured: the byte at AnchorIndex of the stream was
  // captured at AnchorNs (steady_clock). The stream is unbroken (holes come as silence), so any
  // other byte's time follows from the rate.
  std::int64_t AnchorIndex = -1;
  std::int64_t AnchorNs = 0;
  std::uint32_t BytesPerSecond = 0;

  // Lock held, s's next fragment not yet dropped: the server's latency is the time since the
  // fragment's first byte was captured (negative for a monitor, whose time is when sound plays).
  void Timestamp(pa_stream* s) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &latency, &negative) != 0) return;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    const auto delay = static_cast<std::int64_t>(latency) * 1000;
    AnchorIndex = static_cast<std::int64_t>(WrittenTotal);
    AnchorNs = negative ? now + delay : now - delay;
  }

  std::int64_t TimeOfByte(std::uint64_t index) const {
    if (AnchorIndex < 0 || BytesPerSecond == 0) return kUnknownTime;
    const double bytes = static_cast<double>(static_cast<std::int64_t>(index) - AnchorIndex);
    return AnchorNs + static_cast<std::int64_t>(std::llround(bytes * 1e9 / BytesPerSecond));
  }

  // Appends n bytes (data null: a hole in the recording, filled with silence). Lock held.
  void Append(const std::uint8_t* data, std::size_t n) {
    const std::size_t size = Ring.size();
    if (size == 0) return;
    // Of more than a ring's worth only the newest part survives.
    std::size_t skip = n > size ? n - size : 0;
    std::uint64_t pos = WrittenTotal + skip;
    std::size_t left = n - skip;
    std::size_t from = skip;
    while (left > 0) {
      std::size_t at = static_cast<std::size_t>(pos % size);
      std::size_t chunk = std::min(left, size - at);
      if (data)
        std::memcpy(Ring.data() + at, data + from, chunk);
      else
        std::memset(Ring.data() + at, Silence, chunk);
      pos += chunk;
      from += chunk;
      left -= chunk;
    }
    WrittenTotal += n;
  }

  static void OnRead(pa_stream* s, std::size_t, void* ud) {
    auto* st = static_cast<TState*>(ud);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
      st->Timestamp(s);
      st->Append(static_cast<const std::uint8_t*>(data), n);
      pa_stream_drop(s);
    }
    st->Conn.Signal();
  }

  static void OnStreamState(pa_stream* s, void* ud) {
    auto* st = static_cast<TState*>(ud);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) st->Ended = true;
    st->Conn.Signal();
  }

  bool StreamEnded() {
    if (Ended) return true;
    if (!Conn.Alive()) Ended = true;
    return Ended;
  }

  void ReleaseStream() {
    if (!Stream) return;
    pa_stream_set_read_callback(Stream, nullptr, nullptr);
    pa_stream_set_state_callback(Stream, nullptr, nullptr);
    pa_stream_disconnect(Stream);
    pa_stream_unref(Stream);
    Stream = nullptr;
  }
};

TPulseCapture::TPulseCapture() : State(std::make_unique<TState>()) {}

TPulseCapture::~TPulseCapture() { Close(); }

int TPulseCapture::Connect(std::chrono::milliseconds timeout) {
  TLocked lock(State->Conn);
  return State->Conn.Connect(timeout);
}

int TPulseCapture::CreateStream(const std::string& sourceId, unsigned bits, unsigned rate,
                                unsigned channels, std::size_t ringBytes) {
  TState& st = *State;
  TLocked lock(st.Conn);
  if (!st.Conn.Alive()) return PA_ERR_BADSTATE;
  if (st.Stream) return PA_ERR_EXIST;

  pa_sample_spec spec{};
  switch (bits) {
    case 8:
      spec.format = PA_SAMPLE_U8;
      break;
    case 16:
      spec.format = PA_SAMPLE_S16LE;
      break;
    case 24:
      spec.format = PA_SAMPLE_S24LE;
      break;
    default:
      return PA_ERR_INVALID;
  }
  spec.rate = rate;
  spec.channels = static_cast<std::uint8_t>(channels);
  if (channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) return PA_ERR_INVALID;
  pa_channel_map map;
  if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) return PA_ERR_INVALID;

  st.Frame = pa_frame_size(&spec);
  const std::size_t ring = ringBytes - ringBytes % st.Frame;
  if (ring == 0) return PA_ERR_INVALID;
  st.Ring.assign(ring, 0);
  st.Silence = bits == 8 ? 0x80 : 0;
  st.WrittenTotal = 0;
  st.ReadTotal = 0;
  st.Ended = false;
  st.AnchorIndex = -1;
  st.BytesPerSecond = static_cast<std::uint32_t>(pa_bytes_per_second(&spec));

  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  st.Stream = pa_stream_new_with_proplist(st.Conn.Ctx(), "Recording", &spec, &map, props);
  pa_proplist_free(props);
  if (!st.Stream) return pa_context_errno(st.Conn.Ctx());
  pa_stream_set_state_callback(st.Stream, &TState::OnStreamState, &st);
  pa_stream_set_read_callback(st.Stream, &TState::OnRead, &st);

  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's choice
  attr.fragsize =
      static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec));
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                     PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(st.Stream, sourceId.empty() ? nullptr : sourceId.c_str(), &attr,
                               flags) < 0) {
    int e = pa_context_errno(st.Conn.Ctx());
    st.ReleaseStream();
    return e;
  }
  bool ready = st.Conn.WaitUntil(
      [&] {
        pa_stream_state_t s = pa_stream_get_state(st.Stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || !st.Conn.Alive();
      },
      Deadline(kPulseConnectTimeout));
  if (!ready || pa_stream_get_state(st.Stream) != PA_STREAM_READY) {
    int e = ready ? pa_context_errno(st.Conn.Ctx()) : PA_ERR_TIMEOUT;
    st.ReleaseStream();
    return e != PA_OK ? e : PA_ERR_UNKNOWN;
  }
  st.Ended = false;
  return PA_OK;
}

namespace {

int Cork(TConnection& conn, pa_stream* stream, bool cork) {
  if (!stream) return PA_ERR_BADSTATE;
  pa_operation* op = pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr);
  if (!op) return pa_context_errno(conn.Ctx());
  // The request is on its way; sound follows without waiting for the reply.
  pa_operation_unref(op);
  return PA_OK;
}

}  // namespace

int TPulseCapture::Start() {
  TLocked lock(State->Conn);
  return Cork(State->Conn, State->Stream, false);
}

int TPulseCapture::Stop() {
  TLocked lock(State->Conn);
  return Cork(State->Conn, State->Stream, true);
}

std::uint64_t TPulseCapture::Captured(bool* ended) {
  TState& st = *State;
  TLocked lock(st.Conn);
  if (ended) *ended = st.StreamEnded();
  if (st.Frame == 0) return 0;
  std::uint64_t n = st.WrittenTotal - st.ReadTotal;
  return n - n % st.Frame;
}

void TPulseCapture::WaitForData(std::chrono::milliseconds timeout) {
  TState& st = *State;
  TLocked lock(st.Conn);
  if (!st.Conn.Ctx()) return;
  st.Conn.WaitUntil(
      [&] {
        return st.WrittenTotal - st.ReadTotal >= std::max<std::size_t>(st.Frame, 1) ||
               st.StreamEnded();
      },
      Deadline(timeout));
}

bool TPulseCapture::Read(void* dest, std::size_t count, std::int64_t* firstNs) {
  TState& st = *State;
  TLocked lock(st.Conn);
  const std::size_t size = st.Ring.size();
  if (firstNs) *firstNs = kUnknownTime;
  if (size == 0 || count == 0) return false;
  count = std::min(count, size);
  bool lapped = false;
  std::uint64_t avail = st.WrittenTotal - st.ReadTotal;
  if (avail > size) {
    // The writer has gone round the ring past the reader: what the reader had not taken is
    // partly overwritten. Skip to the newest count bytes, all of which are intact.
    lapped = true;
    st.ReadTotal = st.WrittenTotal - count;
  } else if (avail < count) {
    count = static_cast<std::size_t>(avail);
  }
  if (firstNs) *firstNs = st.TimeOfByte(st.ReadTotal);
  auto* out = static_cast<std::uint8_t*>(dest);
  std::size_t at = static_cast<std::size_t>(st.ReadTotal % size);
  std::size_t first = std::min(count, size - at);
  std::memcpy(out, st.Ring.data() + at, first);
  std::memcpy(out + first, st.Ring.data(), count - first);
  st.ReadTotal += count;
  return lapped;
}

std::size_t TPulseCapture::RingBytes() const {
  TLocked lock(State->Conn);
  return State->Ring.size();
}

std::size_t TPulseCapture::FrameBytes() const {
  TLocked lock(State->Conn);
  return State->Frame;
}

std::uint64_t TPulseCapture::Written() const {
  TLocked lock(State->Conn);
  return State->WrittenTotal;
}

void TPulseCapture::Close() {
  if (!State) return;
  TState& st = *State;
  TLocked lock(st.Conn);
  st.ReleaseStream();
  st.Conn.Disconnect();
  st.Ring.clear();
  st.Ring.shrink_to_fit();
  st.Frame = 0;
  st.WrittenTotal = st.ReadTotal = 0;
  st.AnchorIndex = -1;
  st.Ended = true;
}

}  // namespace qc::platform
