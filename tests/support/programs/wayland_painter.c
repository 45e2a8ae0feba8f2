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

/* One slice of the shared pool. busy is set when the buffer is committed and cleared by the
   compositor's release event; paint only picks buffers whose busy is clear. */
struct buffer {
  struct wl_buffer* wl;
  uint32_t* pixels;
  int busy;
};

/* All of the program's state. main zeroes it and hands it as data to every listener, so the
   callbacks and the main loop talk to each other only through these fields. */
struct painter {
  struct wl_compositor* compositor;
  struct wl_shm* shm;
  struct xdg_wm_base* wm_base;
  struct wl_surface* surface;
  struct xdg_surface* xdg_surface;
  struct xdg_toplevel* toplevel;
  struct buffer buffers[kBuffers];
  void* memory;
  size_t memory_size;
  int width, height;
  int pending_width, pending_height; /* from the latest toplevel configure */
  int configured;
  int announced;                     /* "painted W H" printed for the current size */
  int still;
  int second;            /* paint the second picture */
  /* Set once the single-colour picture has been committed and a roundtrip has followed it, so main
     paints and reports it just once. */
  int painted_second;
  /* At most one frame callback is outstanding: paint asks for one only while this is clear, and
     frame_done clears it. */
  int frame_pending;
  int closed;
};

/* Written only by the signal handler. main turns it into p.second once configured, because no
   buffers exist before the first configure. */
static volatile sig_atomic_t want_second;
/* Self-pipe: the handler writes a byte here so the poll in main, which waits without timeout,
   wakes up on the signal. */
static int signal_pipe[2] = {-1, -1};

/* Does only async-signal-safe work: sets the flag and writes one byte to the non-blocking pipe. */
static void on_usr1(int sig) {
  (void)sig;
  want_second = 1;
  char c = 1;
  (void)!write(signal_pipe[1], &c, 1);
}

static uint32_t argb(uint32_t rgb) { return 0xFF000000u | rgb; }

static void buffer_release(void* data, struct wl_buffer* wl) {
  (void)wl;
  ((struct buffer*)data)->busy = 0;
}
static const struct wl_buffer_listener buffer_listener = {buffer_release};

/* Does nothing before the first make_buffers, since memory is still NULL. Otherwise it destroys
   every buffer and unmaps the one mapping they all share. */
static void drop_buffers(struct painter* p) {
  if (!p->memory) return;
  for (int i = 0; i < kBuffers; ++i) {
    wl_buffer_destroy(p->buffers[i].wl);
    p->buffers[i].wl = NULL;
    p->buffers[i].busy = 0;
  }
  munmap(p->memory, p->memory_size);
  p->memory = NULL;
}

/* One memfd holds all buffers back to back. For 640x480, one is 640*480*4 = 1228800 bytes,
   memory_size is 4915200, and buffer i starts at i*1228800 with a stride of width*4. */
static int make_buffers(struct painter* p) {
  const size_t one = (size_t)p->width * (size_t)p->height * 4;
  p->memory_size = one * kBuffers;
  int fd = memfd_create("wayland_painter", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)p->memory_size) != 0) return -1;
  p->memory = mmap(NULL, p->memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p->memory == MAP_FAILED) {
    close(fd);
    return -1;
  }
  struct wl_shm_pool* pool = wl_shm_create_pool(p->shm, fd, (int32_t)p->memory_size);
  for (int i = 0; i < kBuffers; ++i) {
    struct buffer* b = &p->buffers[i];
    b->pixels = (uint32_t*)((char*)p->memory + one * (size_t)i);
    b->wl = wl_shm_pool_create_buffer(pool, (int32_t)(one * (size_t)i), p->width, p->height, p->width * 4,
                                      WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(b->wl, &buffer_listener, b);
  }
  /* Buffers made from a pool keep its memory after the pool is destroyed and the fd is closed; our
     own view stays in p->memory. */
  wl_shm_pool_destroy(pool);
  close(fd);
  return 0;
}

/* Splits at integer halves, so with odd sizes the right and bottom parts get the extra column or
   row: width 641 gives hw 320, left columns 0..319 and right columns 320..640. */
static void fill(struct painter* p, uint32_t* px) {
  const int hw = p->width / 2, hh = p->height / 2;
  for (int y = 0; y < p->height; ++y) {
    uint32_t* row = px + (size_t)y * (size_t)p->width;
    if (p->second) {
      for (int x = 0; x < p->width; ++x) row[x] = argb(QC_PAINT_SECOND);
      continue;
    }
    const uint32_t left = argb(y < hh ? QC_PAINT_TOP_LEFT : QC_PAINT_BOTTOM_LEFT);
    const uint32_t right = argb(y < hh ? QC_PAINT_TOP_RIGHT : QC_PAINT_BOTTOM_RIGHT);
    for (int x = 0; x < hw; ++x) row[x] = left;
    for (int x = hw; x < p->width; ++x) row[x] = right;
  }
}

static int paint(struct painter* p);

/* The compositor wants the next picture. Repainting continues only without --still and before the
   second picture, so after SIGUSR1 the frame loop ends and the screen stays still. */
static void frame_done(void* data, struct wl_callback* cb, uint32_t time) {
  (void)time;
  struct painter* p = data;
  wl_callback_destroy(cb);
  p->frame_pending = 0;
  if (!p->still && !p->second) paint(p);
}
static const struct wl_callback_listener frame_listener = {frame_done};

/* Returns 1 when a picture was committed, 0 when every buffer is held (the next release or frame
   callback brings us back). */
static int paint(struct painter* p) {
  /* Takes the first free buffer in array order. */
  struct buffer* b = NULL;
  for (int i = 0; i < kBuffers && !b; ++i)
    if (!p->buffers[i].busy) b = &p->buffers[i];
  if (!b) return 0;
  fill(p, b->pixels);
  wl_surface_attach(p->surface, b->wl, 0, 0);
  /* Damages the whole buffer, in buffer coordinates, so the compositor redraws every pixel. */
  wl_surface_damage_buffer(p->surface, 0, 0, p->width, p->height);
  /* The frame callback is requested before the commit so that it belongs to this commit. With
     --still, no callback is ever requested. */
  if (!p->still && !p->frame_pending) {
    struct wl_callback* cb = wl_surface_frame(p->surface);
    wl_callback_add_listener(cb, &frame_listener, p);
    p->frame_pending = 1;
  }
  wl_surface_commit(p->surface);
  /* The buffer stays busy until the compositor sends release for it. */
  b->busy = 1;
  return 1;
}

static void wm_base_ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {wm_base_ping};

/* Only records the size; 0 means the client chooses. The size is applied in xdg_surface_configure,
   which ends each configure sequence. */
static void toplevel_configure(void* data, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states) {
  (void)t;
  (void)states;
  struct painter* p = data;
  p->pending_width = w;
  p->pending_height = h;
}
static void toplevel_close(void* data, struct xdg_toplevel* t) {
  (void)t;
  ((struct painter*)data)->closed = 1;
}
/* Events of later versions than the one bound; never sent. */
static const struct xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, NULL, NULL};

/* Size fallback: the pending size, else the current one, else 640x480. A first configure at 0x0
   gives 640x480 buffers; a later 1920x1080 configure rebuilds them. */
static void xdg_surface_configure(void* data, struct xdg_surface* s, uint32_t serial) {
  struct painter* p = data;
  xdg_surface_ack_configure(s, serial);
  /* The first configure may come before the fullscreen size: paint what we have, then again at
     each new size. */
  int w = p->pending_width > 0 ? p->pending_width : (p->width > 0 ? p->width : 640);
  int h = p->pending_height > 0 ? p->pending_height : (p->height > 0 ? p->height : 480);
  /* Same size after the first configure: the buffers and picture are kept, with only the ack sent. */
  if (p->configured && w == p->width && h == p->height) return;
  drop_buffers(p);
  p->width = w;
  p->height = h;
  if (make_buffers(p) != 0) {
    fprintf(stderr, "wayland_painter: no shared memory\n");
    exit(1);
  }
  p->configured = 1;
  /* Cleared so main prints "painted W H" again for the new size. */
  p->announced = 0;
  paint(p);
}
static const struct xdg_surface_listener xdg_surface_listener = {xdg_surface_configure};

/* Binds at fixed versions whatever version the compositor advertises. */
static void registry_global(void* data, struct wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  (void)version;
  struct painter* p = data;
  if (strcmp(iface, wl_compositor_interface.name) == 0)
    p->compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (strcmp(iface, wl_shm_interface.name) == 0)
    p->shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (strcmp(iface, xdg_wm_base_interface.name) == 0)
    p->wm_base = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
}
static void registry_remove(void* data, struct wl_registry* r, uint32_t name) {
  (void)data;
  (void)r;
  (void)name;
}
static const struct wl_registry_listener registry_listener = {registry_global, registry_remove};

int main(int argc, char** argv) {
  struct painter p;
  memset(&p, 0, sizeof p);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--still") == 0) p.still = 1;
  }
  /* Line-buffered, so each "painted" line reaches a test reading the pipe at once. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* Non-blocking, so neither the handler's write nor main's drain loop can block. It is created
     before the handler is installed. */
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  signal(SIGUSR1, on_usr1);

  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "wayland_painter: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &p);
  /* One roundtrip delivers every global to registry_global. */
  wl_display_roundtrip(display);
  if (!p.compositor || !p.shm || !p.wm_base) {
    fprintf(stderr, "wayland_painter: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
    return 1;
  }
  xdg_wm_base_add_listener(p.wm_base, &wm_base_listener, &p);
  p.surface = wl_compositor_create_surface(p.compositor);
  p.xdg_surface = xdg_wm_base_get_xdg_surface(p.wm_base, p.surface);
  xdg_surface_add_listener(p.xdg_surface, &xdg_surface_listener, &p);
  p.toplevel = xdg_surface_get_toplevel(p.xdg_surface);
  xdg_toplevel_add_listener(p.toplevel, &toplevel_listener, &p);
  xdg_toplevel_set_title(p.toplevel, "wayland_painter");
  xdg_toplevel_set_fullscreen(p.toplevel, NULL);
  /* The initial commit carries no buffer; it asks the compositor for the first configure, after
     which a buffer may be attached. */
  wl_surface_commit(p.surface);

  while (!p.closed) {
    if (p.configured && !p.announced) {
      wl_display_roundtrip(display); /* the picture has reached the compositor */
      printf("painted %d %d\n", p.width, p.height);
      p.announced = 1;
    }
    /* The flag is turned into p.second only once configured, since buffers exist only then. */
    if (want_second && p.configured) p.second = 1;
    /* When every buffer is held, paint returns 0 and this is tried again on a later pass of the
       loop. */
    if (p.second && !p.painted_second && paint(&p)) {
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
    /* read_events ends the prepared read; every other path must cancel it instead. */
    if (r > 0 && (fds[0].revents & POLLIN)) {
      if (wl_display_read_events(display) != 0) break;
    } else {
      wl_display_cancel_read(display);
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      char c;
      /* Drains every byte; the pipe is non-blocking, so the loop ends when it is empty. */
      while (read(signal_pipe[0], &c, 1) > 0) {
      }
    }
    /* Runs the handlers for the events just read. */
    if (wl_display_dispatch_pending(display) < 0) break;
  }
  wl_display_disconnect(display);
  return 0;
}
