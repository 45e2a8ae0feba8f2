/* wayland_painter: a fullscreen Wayland window in known colours (wl_shm + xdg-shell).
   Usage: wayland_painter [--still]
   Paints the four quarters in the colours of wayland_painter_colours.h and, unless --still, paints
   again on every frame callback, so the compositor has damage to hand out every frame. SIGUSR1
   paints the whole surface in one second colour, once: the screen is still from then on. Prints
   "painted W H" (and "painted second") once such a picture has been committed.
   Four buffers: sway may hold two while a third is on screen. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wayland_painter_colours.h"
#include "xdg-shell-client-protocol.h"

enum { kBuffers = 4 };

struct buffer {
  struct wl_buffer* Wl;
  uint32_t* Pixels;
  int Busy;
};

struct painter {
  struct wl_compositor* Compositor;
  struct wl_shm* Shm;
  struct xdg_wm_base* wm_base;
  struct wl_surface* Surface;
  struct xdg_surface* xdg_surface;
  struct xdg_toplevel* Toplevel;
  struct buffer Buffers[kBuffers];
  void* Memory;
  size_t memory_size;
  int Width, Height;
  int pending_width, pending_height; /* from the latest toplevel configure */
  int Configured;
  int Announced;                     /* "painted W H" printed for the current size */
  int Still;
  int Second;            /* paint the second picture */
  int painted_second;
  int frame_pending;
  int Closed;
};

static volatile sig_atomic_t want_second;
static int signal_pipe[2] = {-1, -1};

static void OnUsr1(int sig) {
  (void)sig;
  want_second = 1;
  char c = 1;
  (void)!write(signal_pipe[1], &c, 1);
}

static uint32_t Argb(uint32_t rgb) { return 0xFF000000u | rgb; }

static void BufferRelease(void* data, struct wl_buffer* wl) {
  (void)wl;
  ((struct buffer*)data)->Busy = 0;
}
static const struct wl_buffer_listener buffer_listener = {BufferRelease};

static void DropBuffers(struct painter* p) {
  if (!p->Memory) return;
  for (int i = 0; i < kBuffers; ++i) {
    wl_buffer_destroy(p->Buffers[i].Wl);
    p->Buffers[i].Wl = NULL;
    p->Buffers[i].Busy = 0;
  }
  munmap(p->Memory, p->memory_size);
  p->Memory = NULL;
}

static int MakeBuffers(struct painter* p) {
  const size_t one = (size_t)p->Width * (size_t)p->Height * 4;
  p->memory_size = one * kBuffers;
  int fd = memfd_create("wayland_painter", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)p->memory_size) != 0) return -1;
  p->Memory = mmap(NULL, p->memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p->Memory == MAP_FAILED) {
    close(fd);
    return -1;
  }
  struct wl_shm_pool* pool = wl_shm_create_pool(p->Shm, fd, (int32_t)p->memory_size);
  for (int i = 0; i < kBuffers; ++i) {
    struct buffer* b = &p->Buffers[i];
    b->Pixels = (uint32_t*)((char*)p->Memory + one * (size_t)i);
    b->Wl = wl_shm_pool_create_buffer(pool, (int32_t)(one * (size_t)i), p->Width, p->Height, p->Width * 4,
                                      WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(b->Wl, &buffer_listener, b);
  }
  wl_shm_pool_destroy(pool);
  close(fd);
  return 0;
}

static void Fill(struct painter* p, uint32_t* px) {
  const int hw = p->Width / 2, hh = p->Height / 2;
  for (int y = 0; y < p->Height; ++y) {
    uint32_t* row = px + (size_t)y * (size_t)p->Width;
    if (p->Second) {
      for (int x = 0; x < p->Width; ++x) row[x] = Argb(QC_PAINT_SECOND);
      continue;
    }
    const uint32_t left = Argb(y < hh ? QC_PAINT_TOP_LEFT : QC_PAINT_BOTTOM_LEFT);
    const uint32_t right = Argb(y < hh ? QC_PAINT_TOP_RIGHT : QC_PAINT_BOTTOM_RIGHT);
    for (int x = 0; x < hw; ++x) row[x] = left;
    for (int x = hw; x < p->Width; ++x) row[x] = right;
  }
}

static int Paint(struct painter* p);

static void FrameDone(void* data, struct wl_callback* cb, uint32_t time) {
  (void)time;
  struct painter* p = data;
  wl_callback_destroy(cb);
  p->frame_pending = 0;
  if (!p->Still && !p->Second) Paint(p);
}
static const struct wl_callback_listener frame_listener = {FrameDone};

/* Returns 1 when a picture was committed, 0 when every buffer is held (the next release or frame
   callback brings us back). */
static int Paint(struct painter* p) {
  struct buffer* b = NULL;
  for (int i = 0; i < kBuffers && !b; ++i)
    if (!p->Buffers[i].Busy) b = &p->Buffers[i];
  if (!b) return 0;
  Fill(p, b->Pixels);
  wl_surface_attach(p->Surface, b->Wl, 0, 0);
  wl_surface_damage_buffer(p->Surface, 0, 0, p->Width, p->Height);
  if (!p->Still && !p->frame_pending) {
    struct wl_callback* cb = wl_surface_frame(p->Surface);
    wl_callback_add_listener(cb, &frame_listener, p);
    p->frame_pending = 1;
  }
  wl_surface_commit(p->Surface);
  b->Busy = 1;
  return 1;
}

static void WmBasePing(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  XdgWmBasePong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {WmBasePing};

static void ToplevelConfigure(void* data, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states) {
  (void)t;
  (void)states;
  struct painter* p = data;
  p->pending_width = w;
  p->pending_height = h;
}
static void ToplevelClose(void* data, struct xdg_toplevel* t) {
  (void)t;
  ((struct painter*)data)->Closed = 1;
}
/* Events of later versions than the one bound; never sent. */
static const struct xdg_toplevel_listener toplevel_listener = {ToplevelConfigure, ToplevelClose, NULL, NULL};

static void XdgSurfaceConfigure(void* data, struct xdg_surface* s, uint32_t serial) {
  struct painter* p = data;
  XdgSurfaceAckConfigure(s, serial);
  /* The first configure may come before the fullscreen size: paint what we have, then again at
     each new size. */
  int w = p->pending_width > 0 ? p->pending_width : (p->Width > 0 ? p->Width : 640);
  int h = p->pending_height > 0 ? p->pending_height : (p->Height > 0 ? p->Height : 480);
  if (p->Configured && w == p->Width && h == p->Height) return;
  DropBuffers(p);
  p->Width = w;
  p->Height = h;
  if (MakeBuffers(p) != 0) {
    fprintf(stderr, "wayland_painter: no shared memory\n");
    exit(1);
  }
  p->Configured = 1;
  p->Announced = 0;
  Paint(p);
}
static const struct xdg_surface_listener xdg_surface_listener = {XdgSurfaceConfigure};

static void RegistryGlobal(void* data, struct wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  (void)version;
  struct painter* p = data;
  if (strcmp(iface, wl_compositor_interface.name) == 0)
    p->Compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (strcmp(iface, wl_shm_interface.name) == 0)
    p->Shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (strcmp(iface, xdg_wm_base_interface.name) == 0)
    p->wm_base = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
}
static void RegistryRemove(void* data, struct wl_registry* r, uint32_t name) {
  (void)data;
  (void)r;
  (void)name;
}
static const struct wl_registry_listener registry_listener = {RegistryGlobal, RegistryRemove};

int main(int argc, char** argv) {
  struct painter p;
  memset(&p, 0, sizeof p);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--still") == 0) p.Still = 1;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  signal(SIGUSR1, OnUsr1);

  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "wayland_painter: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &p);
  wl_display_roundtrip(display);
  if (!p.Compositor || !p.Shm || !p.wm_base) {
    fprintf(stderr, "wayland_painter: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
    return 1;
  }
  XdgWmBaseAddListener(p.wm_base, &wm_base_listener, &p);
  p.Surface = wl_compositor_create_surface(p.Compositor);
  p.xdg_surface = XdgWmBaseGetXdgSurface(p.wm_base, p.Surface);
  XdgSurfaceAddListener(p.xdg_surface, &xdg_surface_listener, &p);
  p.Toplevel = XdgSurfaceGetToplevel(p.xdg_surface);
  XdgToplevelAddListener(p.Toplevel, &toplevel_listener, &p);
  XdgToplevelSetTitle(p.Toplevel, "wayland_painter");
  XdgToplevelSetFullscreen(p.Toplevel, NULL);
  wl_surface_commit(p.Surface);

  while (!p.Closed) {
    if (p.Configured && !p.Announced) {
      wl_display_roundtrip(display); /* the picture has reached the compositor */
      printf("painted %d %d\n", p.Width, p.Height);
      p.Announced = 1;
    }
    if (want_second && p.Configured) p.Second = 1;
    if (p.Second && !p.painted_second && Paint(&p)) {
      wl_display_roundtrip(display);
      p.painted_second = 1;
      printf("painted second\n");
    }
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    int r = poll(fds, 2, -1);
    if (r < 0 && errno != EINTR) {
      wl_display_cancel_read(display);
      break;
    }
    if (r > 0 && (fds[0].revents & POLLIN)) {
      if (wl_display_read_events(display) != 0) break;
    } else {
      wl_display_cancel_read(display);
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      char c;
      while (read(signal_pipe[0], &c, 1) > 0) {
      }
    }
    if (wl_display_dispatch_pending(display) < 0) break;
  }
  wl_display_disconnect(display);
  return 0;
}
