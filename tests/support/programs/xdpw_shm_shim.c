// Loaded into xdg-desktop-portal-wlr 0.7.x (LD_PRELOAD) on machines without a DRM render node.
// That version casts only after wlr-screencopy has named a DMA-BUF format, which wlroots does only
// with a GBM allocator. We follow each screencopy "buffer" event with a made-up "linux_dmabuf"
// event of the same size; finding no DMA-BUF modifiers, the portal then offers PipeWire shared
// memory, which is what it copies into anyway. Where a real render node exists, the real event
// comes after ours and wins. Test sessions only.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <wayland-client-core.h>

typedef void (*qc_func)(void);

enum {
  kBufferEvent = 0,       // buffer(format, width, height, stride)
  kLinuxDmabufEvent = 5,  // linux_dmabuf(format, width, height)
  kEventCount = 7,        // up to buffer_done
  kTables = 8,            // the portal uses one listener table; a few spare
};
static const uint32_t kDrmFormatXrgb8888 = 0x34325258u;  // 'XR24'

// A copy of the portal's table, with the table it came from right behind it.
struct TTable {
  qc_func Events[kEventCount];
  const qc_func* Original;
};

static struct TTable Tables[kTables];
static int TableCount;
static pthread_mutex_t TableLock = PTHREAD_MUTEX_INITIALIZER;

typedef void (*TBufferHandler)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*TDmabufHandler)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);

static void BufferThenDmabuf(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                             uint32_t stride);

static const qc_func* FindTable(const qc_func* original) {
  const qc_func* found = original;
  pthread_mutex_lock(&TableLock);
  int i = 0;
  for (; i < TableCount && Tables[i].Original != original; ++i) {
  }
  if (i == TableCount && TableCount < kTables) {
    memcpy(Tables[i].Events, original, sizeof Tables[i].Events);
    Tables[i].Events[kBufferEvent] = (qc_func)BufferThenDmabuf;
    Tables[i].Original = original;
    ++TableCount;
  }
  if (i < TableCount) found = Tables[i].Events;
  pthread_mutex_unlock(&TableLock);
  return found;
}

int wl_proxy_add_listener(struct wl_proxy* proxy, qc_func* implementation, void* data) {
  static int (*real)(struct wl_proxy*, qc_func*, void*);
  if (!real) real = (int (*)(struct wl_proxy*, qc_func*, void*))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  const char* name = wl_proxy_get_class(proxy);
  if (name && strcmp(name, "zwlr_screencopy_frame_v1") == 0 && implementation[kLinuxDmabufEvent])
    implementation = (qc_func*)FindTable(implementation);
  return real(proxy, implementation, data);
}

static void BufferThenDmabuf(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                             uint32_t stride) {
  // The proxy's listener is one of our tables; the portal's own handlers sit behind it.
  const struct TTable* own = (const struct TTable*)wl_proxy_get_listener(frame);
  ((TBufferHandler)own->Original[kBufferEvent])(data, frame, format, width, height, stride);
  ((TDmabufHandler)own->Original[kLinuxDmabufEvent])(data, frame, kDrmFormatXrgb8888, width, height);
}
