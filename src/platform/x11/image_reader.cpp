/*
 * Reads a rectangle of a drawable as 32-bit Z-pixmap pixels. It prefers a shared-memory segment
 * sized for maxPixels that the server writes into, and falls back to GetImage replies otherwise.
 * The constructor rejects displays whose root depth and format do not give 4-byte little-endian
 * pixels, then tries to set up the segment; any failure there leaves the reader on GetImage. Read
 * checks the rectangle against maxPixels and the protocol's 16-bit fields and returns a view into
 * the segment or into the kept reply, so each call invalidates the view before it.
 */
#include "platform/x11/image_reader.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/x11/x11_error.h"
#include "platform/x11/x11_internal.h"

namespace qc::platform::x11 {
namespace {

// True when images of this depth come as 32-bit little-endian words (blue in the first byte).
bool IsThirtyTwoBitFormat(const xcb_setup_t* setup, uint8_t depth) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  // The first listed format of this depth decides; formats of other depths are skipped.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth)
      return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
  }
  return false;
}

}  // namespace

TImageReader::TImageReader(const TDisplay& display, size_t maxPixels, bool allowShm)
    : Display(display), MaxPixels(maxPixels) {
  xcb_connection_t* c = Connection(display);
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  uint8_t rootDepth = 0;
  // Depth stays 0 when no screen has the display's root, and the check below rejects that.
  for (; screens.rem; xcb_screen_next(&screens)) {
    if (screens.data->root == display.RootWindow()) rootDepth = screens.data->root_depth;
  }
  if ((rootDepth != 24 && rootDepth != 32) || !IsThirtyTwoBitFormat(setup, rootDepth))
    throw EX11Error("the X display's pixel format is not supported (depth " +
                    std::to_string(rootDepth) + "; 24 or 32 bits in 32-bit words are needed)");
  if (!allowShm || maxPixels == 0) return;

  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present) return;
  // 4 bytes per pixel: a maximum of 1920×1080 asks for 8294400 bytes.
  int id = ::shmget(IPC_PRIVATE, maxPixels * 4, IPC_CREAT | 0600);
  if (id < 0) return;
  void* addr = ::shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return;
  }
  uint32_t seg = xcb_generate_id(c);
  // A checked request, so a server that cannot attach the segment shows up here as an error.
  TReply<xcb_generic_error_t> err(
      xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0)));
  // Marked for removal now: the segment goes away once both sides have detached, also on a crash.
  ::shmctl(id, IPC_RMID, nullptr);
  if (err) {  // e.g. a display on another machine
    ::shmdt(addr);
    return;
  }
  ShmAddr = static_cast<uint8_t*>(addr);
  ShmSeg = seg;
}

TImageReader::~TImageReader() {
  if (ShmAddr) {
    xcb_connection_t* c = Connection(Display);
    // The detach is flushed to the server before the local mapping goes; the segment was already
    // marked for removal.
    xcb_shm_detach(c, ShmSeg);
    xcb_flush(c);
    ::shmdt(ShmAddr);
  }
}

std::optional<TPictureView> TImageReader::Read(uint32_t drawable, int32_t x, int32_t y, int32_t w,
                                               int32_t h) {
  // The product is taken in size_t, so 65536×65536 cannot overflow before it is compared with
  // MaxPixels.
  if (w <= 0 || h <= 0 || static_cast<size_t>(w) * static_cast<size_t>(h) > MaxPixels)
    return std::nullopt;
  // The request carries x and y as signed 16-bit and w and h as unsigned 16-bit, so larger values
  // are refused rather than truncated.
  if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX || w > UINT16_MAX ||
      h > UINT16_MAX)
    return std::nullopt;
  xcb_connection_t* c = Connection(Display);
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  const auto sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
  const auto sw = static_cast<uint16_t>(w), sh = static_cast<uint16_t>(h);
  if (ShmAddr) {
    xcb_generic_error_t* err = nullptr;
    // Plane mask ~0u asks for every plane; the pixels land at offset 0 of the one reused segment.
    TReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, sx, sy, sw, sh, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, ShmSeg, 0),
        &err));
    TReply<xcb_generic_error_t> ownedErr(err);
    // size is the byte count the server wrote; fewer than w*h*4 would leave bytes from an earlier
    // read in the view.
    if (!r || (r->depth != 24 && r->depth != 32) || r->size < bytes) return std::nullopt;
    // The stride is w*4 because 32-bit pixels with 32-bit scanline padding leave no gap between
    // rows.
    return TPictureView{ShmAddr, w * 4, w, h};
  }
  xcb_generic_error_t* err = nullptr;
  TReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, sx, sy, sw, sh, ~0u), &err));
  TReply<xcb_generic_error_t> ownedErr(err);
  if (!r) return std::nullopt;
  const int length = xcb_get_image_data_length(r.get());
  if ((r->depth != 24 && r->depth != 32) || length < 0 || static_cast<size_t>(length) < bytes)
    return std::nullopt;
  // Keeping the reply in the member keeps the view's memory alive; the next Read replaces and
  // frees it.
  LastReply = std::move(r);
  return TPictureView{xcb_get_image_data(LastReply.get()), w * 4, w, h};
}

}  // namespace qc::platform::x11
