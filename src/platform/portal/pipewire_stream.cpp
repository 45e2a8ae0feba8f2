/*
 * Receives a screen's video from a PipeWire node through a remote descriptor and keeps its newest
 * picture as 32-bit BGRX pixels. The constructor builds a thread loop, context, core, registry and
 * stream; from then on the static callbacks run on the loop's thread, negotiate the format, map
 * DMA-BUFs and park only the newest usable buffer in Pending. The capture thread calls Newest,
 * which converts Pending into Held under the loop's lock and hands the buffer back. Two locks
 * split the state: the loop's lock guards the buffers, sizes and Held, while Lock guards
 * NegotiatedSize and Failed for WaitForSize and Failure. Destroy releases everything in reverse
 * order of creation.
 */
#include "platform/portal/pipewire_stream.h"

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/portal/pixel_order.h"

namespace qc::platform::portal {
namespace {

// Makes pw_init run once per process, however many streams are made.
std::once_flag PipeWireInit;

// A DMA-BUF the stream handed us, mapped for reading once for all its frames.
struct TDmaMapping {
  // MAP_FAILED marks a failed mapping, so Usable refuses the buffer and OnRemoveBuffer skips
  // munmap.
  void* Address = MAP_FAILED;
  // Covers mapoffset plus maxsize because the mapping starts at offset 0 of the descriptor.
  size_t Length = 0;
};

}  // namespace

// The callbacks are static and receive this object as their data pointer, so one set of event
// tables serves every stream.
struct TPipeWireStream::TImpl {
  // Width and Height are the area of Held, fixed by the constructor or by the first accepted
  // format and never changed after; Stride is Width * 4 bytes.
  int32_t Width = 0;
  int32_t Height = 0;
  size_t Stride = 0;
  // Compared against removed globals in OnGlobalRemove.
  uint32_t NodeId = 0;

  // Created in this order by the constructor and released in reverse by Destroy.
  pw_thread_loop* Loop = nullptr;
  pw_context* Context = nullptr;
  pw_core* Core = nullptr;
  pw_stream* Stream = nullptr;
  pw_registry* Registry = nullptr;
  // The hooks live as long as this object, which outlives every registered listener.
  spa_hook RegistryListener{};
  spa_hook CoreListener{};
  spa_hook StreamListener{};

  // Behind the loop's lock (its callbacks run holding it). The newest buffer stays ours until
  // the capture thread converts it or a newer one comes, so a frame is converted only when it is
  // taken, not each time the compositor sends one.
  TPixelOrder Order = TPixelOrder::poBGRX;
  // Set only after a format passes OnParamChanged's checks; until then Usable refuses every
  // buffer.
  bool FormatKnown = false;
  // The producer's current size, which a later format may change while the area stays fixed; Take
  // copies only the overlap.
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  // Either null or a dequeued buffer that still has to be queued back, by OnProcess, Newest or
  // OnRemoveBuffer.
  pw_buffer* Pending = nullptr;
  // The capture thread's picture, black until the first frame.
  std::vector<uint8_t> Held;

  // What other threads ask, behind Lock.
  mutable std::mutex Lock;
  // Notified when a format is accepted; WaitForSize waits on it.
  std::condition_variable SizeKnown;
  // Zero until the first accepted format.
  TRect NegotiatedSize;
  // Empty while the stream is healthy; otherwise the first reason given.
  std::string Failed;
  // Atomic so FramesReceived reads it without either lock.
  std::atomic<uint64_t> Frames{0};

  // Before frames flow, or under the loop's lock.
  void SetArea(int32_t width, int32_t height) {
    Width = width;
    Height = height;
    // For example, width 1920 gives a stride of 7680 bytes, and height 1080 gives 8,294,400 zeroed
    // bytes, a black picture.
    Stride = static_cast<size_t>(width) * 4;
    Held.assign(Stride * static_cast<size_t>(height), 0);
  }

  // Later failures are dropped so that Failure reports the earliest cause.
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> g(Lock);
    if (Failed.empty()) Failed = why;
  }

  // Only errors on the core object itself count; errors on other proxies are ignored.
  static void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<TImpl*>(data);
    if (id == PW_ID_CORE) {
      self->Fail(std::string("PipeWire: ") + (message ? message : spa_strerror(res)));
    }
  }

  // The portal's node leaving (the user stopped sharing, the backend ended) leaves our stream
  // merely unlinked, not failed: the registry is what says so.
  static void OnGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<TImpl*>(data);
    if (id == self->NodeId) self->Fail("PipeWire: the shared screen's stream has ended");
  }

  // The old state is ignored; both ERROR and UNCONNECTED end the stream for the caller.
  static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
    auto* self = static_cast<TImpl*>(data);
    if (state == PW_STREAM_STATE_ERROR)
      self->Fail(std::string("PipeWire stream: ") + (error ? error : "error"));
    if (state == PW_STREAM_STATE_UNCONNECTED)
      self->Fail("PipeWire stream: the portal ended the stream");
  }

  static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<TImpl*>(data);
    // Non-video or non-raw formats are ignored quietly, but raw video with an unknown pixel order,
    // a zero size or a side over 32768 is a failure.
    if (id != SPA_PARAM_Format || !param) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
      return;
    }
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0 || !PixelOrderOf(info.format, self->Order) ||
        info.size.width == 0 || info.size.height == 0 || info.size.width > 32768 ||
        info.size.height > 32768) {
      self->Fail("PipeWire stream: a picture format we cannot take");
      return;
    }
    self->FormatKnown = true;
    self->FrameWidth = static_cast<int32_t>(info.size.width);
    self->FrameHeight = static_cast<int32_t>(info.size.height);
    {
      // NegotiatedSize is read by WaitForSize on another thread, hence Lock on top of the loop's
      // lock.
      std::lock_guard<std::mutex> g(self->Lock);
      self->NegotiatedSize = TRect{0, 0, self->FrameWidth, self->FrameHeight};
    }
    // Width is still 0 only when the constructor had no size and no format came before; later
    // formats leave the area alone and Take clips or pads instead.
    if (self->Width == 0)
      self->SetArea(self->FrameWidth, self->FrameHeight);  // the first format decides
    self->SizeKnown.notify_all();

    // Shared memory always; DMA-BUF only where the format fixed a modifier we can map (linear).
    const bool dmabuf = spa_pod_find_prop(param, nullptr, SPA_FORMAT_VIDEO_modifier) != nullptr;
    // A DMA-BUF format asks only for DmaBuf buffers; otherwise MemFd or MemPtr, both of which
    // PipeWire maps for us.
    const int dataTypes =
        dmabuf ? (1 << SPA_DATA_DmaBuf) : ((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    // Eight buffers preferred, between 2 and 16; one data block per buffer, which is why only
    // datas[0] is ever read.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
    // Asking for the header meta lets Usable see the producer's corrupted flag.
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(self->Stream, params, 2);
  }

  // Maps DMA-BUFs only, once per buffer rather than per frame; a failed mmap still stores the
  // mapping, with MAP_FAILED, so Usable refuses that buffer.
  static void OnAddBuffer(void*, pw_buffer* buffer) {
    spa_data& d = buffer->buffer->datas[0];
    if (d.type != SPA_DATA_DmaBuf || d.fd < 0) return;
    auto* mapping = new TDmaMapping;
    // For example, maxsize 8,294,400 and mapoffset 4096 map 8,298,496 bytes.
    mapping->Length = static_cast<size_t>(d.maxsize) + d.mapoffset;
    mapping->Address =
        ::mmap(nullptr, mapping->Length, PROT_READ, MAP_SHARED, static_cast<int>(d.fd), 0);
    buffer->user_data = mapping;
  }

  static void OnRemoveBuffer(void* data, pw_buffer* buffer) {
    auto* self = static_cast<TImpl*>(data);
    // Clearing Pending first keeps Newest from reading a buffer the stream is taking away.
    if (self->Pending == buffer) self->Pending = nullptr;
    auto* mapping = static_cast<TDmaMapping*>(buffer->user_data);
    if (!mapping) return;
    if (mapping->Address != MAP_FAILED) ::munmap(mapping->Address, mapping->Length);
    delete mapping;
    buffer->user_data = nullptr;
  }

  // Drains the queue, keeping only the last buffer. With A, B, C waiting and P pending, A, B and P
  // are queued back, C becomes Pending and Frames rises by one, once per call and not once per
  // buffer.
  static void OnProcess(void* data) {
    auto* self = static_cast<TImpl*>(data);
    // Only the newest counts: give the older ones straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(self->Stream)) {
      if (newest) pw_stream_queue_buffer(self->Stream, newest);
      newest = b;
    }
    if (!newest) return;
    if (!self->Usable(newest)) {
      pw_stream_queue_buffer(self->Stream, newest);
      return;
    }
    if (self->Pending) pw_stream_queue_buffer(self->Stream, self->Pending);
    self->Pending = newest;
    ++self->Frames;
  }

  // True when the buffer holds a picture we trust (whole, not marked corrupt, mapped).
  bool Usable(pw_buffer* buffer) const {
    if (!FormatKnown || Width == 0) return false;
    spa_buffer* sb = buffer->buffer;
    if (sb->n_datas < 1) return false;
    auto* header = static_cast<spa_meta_header*>(
        spa_buffer_find_meta_data(sb, SPA_META_Header, sizeof(spa_meta_header)));
    if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) return false;
    const spa_data& d = sb->datas[0];
    // A chunk size of zero means the producer put nothing in this buffer.
    if (!d.chunk || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) || d.chunk->size == 0) return false;
    if (d.type == SPA_DATA_DmaBuf) {
      const auto* mapping = static_cast<const TDmaMapping*>(buffer->user_data);
      return mapping && mapping->Address != MAP_FAILED;
    }
    return d.data != nullptr;
  }

  // Converts a Usable buffer's picture into Held (under the loop's lock); false when its sizes
  // do not fit inside what the producer mapped.
  bool Take(pw_buffer* buffer) {
    const spa_data& d = buffer->buffer->datas[0];

    const uint8_t* base = nullptr;
    size_t available = 0;
    const auto* mapping = static_cast<const TDmaMapping*>(buffer->user_data);
    if (d.type == SPA_DATA_DmaBuf) {
      // The mapping starts at descriptor offset 0, so the data begins mapoffset bytes in.
      base = static_cast<const uint8_t*>(mapping->Address) + d.mapoffset;
      available = d.maxsize;
    } else {
      base = static_cast<const uint8_t*>(d.data);
      available = d.maxsize;
    }
    const size_t offset = d.chunk->offset;
    const int32_t chunkStride = d.chunk->stride;
    // A chunk with no positive stride is read as tightly packed rows of FrameWidth * 4 bytes.
    const size_t stride =
        chunkStride > 0 ? static_cast<size_t>(chunkStride) : static_cast<size_t>(FrameWidth) * 4;
    // Only the overlap of frame and area is copied; the rest of Held is blacked out below.
    const int32_t w = std::min(FrameWidth, Width);
    const int32_t h = std::min(FrameHeight, Height);
    // Everything we read lies inside the buffer the producer gave.
    if (stride < static_cast<size_t>(w) * 4 || h <= 0 ||
        offset + stride * static_cast<size_t>(h - 1) + static_cast<size_t>(w) * 4 > available) {
      return false;
    }
    const int dmaFd = d.type == SPA_DATA_DmaBuf ? static_cast<int>(d.fd) : -1;
    // SYNC_START and SYNC_END bracket the CPU's read of the DMA-BUF; their results are not
    // checked.
    if (dmaFd >= 0) {
      dma_buf_sync sync{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
      ::ioctl(dmaFd, DMA_BUF_IOCTL_SYNC, &sync);
    }
    const uint8_t* src = base + offset;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = Held.data() + Stride * static_cast<size_t>(y);
      // Turns w pixels in the negotiated order into BGRX in Held.
      ConvertRowToBgrx(Order, src + stride * static_cast<size_t>(y), row, w);
      // Pads the right edge black when the frame is narrower than the area.
      if (w < Width)
        std::memset(row + static_cast<size_t>(w) * 4, 0, static_cast<size_t>(Width - w) * 4);
    }
    // Blacks out the rows below a frame shorter than the area.
    if (h < Height)
      std::memset(Held.data() + Stride * static_cast<size_t>(h), 0,
                  Stride * static_cast<size_t>(Height - h));
    if (dmaFd >= 0) {
      dma_buf_sync sync{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
      ::ioctl(dmaFd, DMA_BUF_IOCTL_SYNC, &sync);
    }
    return true;
  }

  // What we take: the eight 32-bit orders, any size, any rate; first as a linear DMA-BUF, then
  // in shared memory.
  static const spa_pod* FormatParam(spa_pod_builder& b, int32_t width, int32_t height,
                                    bool dmabuf) {
    spa_rectangle defSize{static_cast<uint32_t>(width > 0 ? width : 1920),
                          static_cast<uint32_t>(height > 0 ? height : 1080)};
    spa_rectangle minSize{1, 1};
    spa_rectangle maxSize{32768, 32768};
    spa_fraction defRate{0, 1};
    spa_fraction minRate{0, 1};
    spa_fraction maxRate{1000, 1};
    spa_pod_frame frame;
    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(
        &b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                               SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR,
                               SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate), 0);
    if (dmabuf) {
      // Mandatory, so a producer that cannot give a linear modifier does not match this param and
      // falls to the shared-memory one; OnParamChanged then tells the two apart by whether the
      // modifier is present.
      spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
      spa_pod_builder_long(&b, 0);  // DRM_FORMAT_MOD_LINEAR: rows we can read after mapping
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
  }

  // Built once on first use and shared by every instance.
  static const pw_core_events& CoreEvents() {
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.error = &OnCoreError;
      return e;
    }();
    return events;
  }

  static const pw_registry_events& RegistryEvents() {
    static const pw_registry_events events = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global_remove = &OnGlobalRemove;
      return e;
    }();
    return events;
  }

  static const pw_stream_events& StreamEvents() {
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &OnStateChanged;
      e.param_changed = &OnParamChanged;
      e.add_buffer = &OnAddBuffer;
      e.remove_buffer = &OnRemoveBuffer;
      e.process = &OnProcess;
      return e;
    }();
    return events;
  }

  // Each pointer is nulled, so a partly built object, as on constructor failure, is released
  // safely. Objects are torn down under the loop's lock, which the loop's callbacks also hold;
  // then the thread stops before the context and loop go.
  void Destroy() {
    if (Loop) {
      pw_thread_loop_lock(Loop);
      if (Stream) {
        pw_stream_disconnect(Stream);
        pw_stream_destroy(Stream);
        Stream = nullptr;
      }
      if (Registry) {
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(Registry));
        Registry = nullptr;
      }
      if (Core) {
        pw_core_disconnect(Core);
        Core = nullptr;
      }
      pw_thread_loop_unlock(Loop);
      pw_thread_loop_stop(Loop);
    }
    if (Context) pw_context_destroy(Context);
    Context = nullptr;
    if (Loop) pw_thread_loop_destroy(Loop);
    Loop = nullptr;
  }
};

// remoteFd is closed by hand on the early failures; after the connect call it belongs to the core.
TPipeWireStream::TPipeWireStream(int remoteFd, uint32_t nodeId, int32_t width, int32_t height)
    : Impl(std::make_unique<TImpl>()) {
  TImpl& d = *Impl;
  d.NodeId = nodeId;
  // With no size given, the area waits for the first format.
  if (width > 0 && height > 0) d.SetArea(width, height);

  std::call_once(PipeWireInit, [] { pw_init(nullptr, nullptr); });
  d.Loop = pw_thread_loop_new("quillo-portal", nullptr);
  if (!d.Loop) {
    ::close(remoteFd);
    throw std::runtime_error("PipeWire: cannot make a thread loop");
  }
  d.Context = pw_context_new(pw_thread_loop_get_loop(d.Loop), nullptr, 0);
  if (!d.Context || pw_thread_loop_start(d.Loop) < 0) {
    ::close(remoteFd);
    d.Destroy();
    throw std::runtime_error("PipeWire: cannot start");
  }
  // Holding the lock through setup keeps callbacks from running against a half-built stream.
  pw_thread_loop_lock(d.Loop);
  d.Core = pw_context_connect_fd(d.Context, remoteFd, nullptr, 0);  // takes the descriptor
  std::string failure;
  if (!d.Core) {
    failure = "PipeWire: cannot connect through the portal's remote";
  } else {
    pw_core_add_listener(d.Core, &d.CoreListener, &TImpl::CoreEvents(), &d);
    d.Registry = pw_core_get_registry(d.Core, PW_VERSION_REGISTRY, 0);
    if (d.Registry)
      pw_registry_add_listener(d.Registry, &d.RegistryListener, &TImpl::RegistryEvents(), &d);
    d.Stream = pw_stream_new(d.Core, "Quillo Capture",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!d.Stream) {
      failure = "PipeWire: cannot make a stream";
    } else {
      pw_stream_add_listener(d.Stream, &d.StreamListener, &TImpl::StreamEvents(), &d);
      uint8_t buffer[1024];
      spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
      // Two offers in order of preference: linear DMA-BUF first, then shared memory.
      const spa_pod* params[2] = {TImpl::FormatParam(b, width, height, true),
                                  TImpl::FormatParam(b, width, height, false)};
      // MAP_BUFFERS makes PipeWire map shared-memory buffers, so Usable can rely on d.data.
      const int r = pw_stream_connect(
          d.Stream, PW_DIRECTION_INPUT, nodeId,
          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
          params, 2);
      if (r < 0) failure = std::string("PipeWire: cannot connect the stream: ") + spa_strerror(r);
    }
  }
  pw_thread_loop_unlock(d.Loop);
  // The failure text is kept until after unlock; Destroy takes the loop's lock itself.
  if (!failure.empty()) {
    d.Destroy();
    throw std::runtime_error(failure);
  }
}

TPipeWireStream::~TPipeWireStream() { Impl->Destroy(); }

// Returns a zero rectangle on timeout or on failure before any format, so the caller checks
// Failure.
TRect TPipeWireStream::WaitForSize(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(Impl->Lock);
  Impl->SizeKnown.wait_for(g, timeout,
                           [&] { return Impl->NegotiatedSize.Width > 0 || !Impl->Failed.empty(); });
  return Impl->NegotiatedSize;
}

TPictureView TPipeWireStream::Newest() {
  TImpl& d = *Impl;
  // Holding the loop's lock keeps the buffer mapped while it is read; the loop waits a copy's
  // time at most.
  pw_thread_loop_lock(d.Loop);
  if (d.Pending) {
    // Pending is queued back whether Take succeeds or not; on failure Held keeps the previous
    // picture.
    d.Take(d.Pending);
    pw_stream_queue_buffer(d.Stream, d.Pending);
    d.Pending = nullptr;
  }
  // The view points into Held, which the next Newest overwrites; with no area yet its width and
  // height are 0.
  const TPictureView view{d.Held.data(), static_cast<int32_t>(d.Stride), d.Width, d.Height};
  pw_thread_loop_unlock(d.Loop);
  return view;
}

TRect TPipeWireStream::Area() const {
  // Taken under the loop's lock because OnParamChanged may set the area on the loop thread.
  pw_thread_loop_lock(Impl->Loop);
  const TRect area{0, 0, Impl->Width, Impl->Height};
  pw_thread_loop_unlock(Impl->Loop);
  return area;
}

// Reads the atomic without taking a lock.
uint64_t TPipeWireStream::FramesReceived() const { return Impl->Frames; }

std::string TPipeWireStream::Failure() const {
  std::lock_guard<std::mutex> g(Impl->Lock);
  // Returns a copy, empty while the stream is healthy.
  return Impl->Failed;
}

}  // namespace qc::platform::portal
