/* colour_window: a test window painted in four known colours, one per quarter (top-left,
   top-right, bottom-left, bottom-right; colour_window_colours.h). It stays until it is killed.

   colour_window [--x X] [--y Y] [--width W] [--height H] [--title TEXT | --untitled] [--unmapped]

   Prints its window id (0x...) on standard output once the window is on the screen (at once with
   --unmapped). The picture is the window's background, so the server paints it by itself
   whenever the window is exposed. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "colour_window_colours.h"

static xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return atom;
}

static void fill(xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc, uint32_t rgb, int16_t x, int16_t y,
                 uint16_t w, uint16_t h) {
  uint32_t value = rgb; /* depth-24 TrueColor pixel = 0xRRGGBB */
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &value);
  xcb_rectangle_t r = {x, y, w, h};
  xcb_poly_fill_rectangle(c, d, gc, 1, &r);
}

int main(int argc, char** argv) {
  int x = 0, y = 0, width = 200, height = 160, untitled = 0, unmapped = 0;
  const char* title = "colour window";
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(a, "--untitled")) untitled = 1;
    else if (!strcmp(a, "--unmapped")) unmapped = 1;
    else if (v && !strcmp(a, "--x")) x = atoi(argv[++i]);
    else if (v && !strcmp(a, "--y")) y = atoi(argv[++i]);
    else if (v && !strcmp(a, "--width")) width = atoi(argv[++i]);
    else if (v && !strcmp(a, "--height")) height = atoi(argv[++i]);
    else if (v && !strcmp(a, "--title")) title = argv[++i];
    else {
      fprintf(stderr, "colour_window: bad argument '%s'\n", a);
      return 2;
    }
  }
  if (width < 2 || height < 2 || width > 8000 || height > 8000) {
    fprintf(stderr, "colour_window: bad size\n");
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screenNumber);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "colour_window: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  xcb_pixmap_t picture = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, picture, screen->root, (uint16_t)width, (uint16_t)height);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, picture, 0, NULL);
  uint16_t hw = (uint16_t)(width / 2), hh = (uint16_t)(height / 2);
  fill(c, picture, gc, QC_COLOUR_TOP_LEFT, 0, 0, hw, hh);
  fill(c, picture, gc, QC_COLOUR_TOP_RIGHT, (int16_t)hw, 0, (uint16_t)(width - hw), hh);
  fill(c, picture, gc, QC_COLOUR_BOTTOM_LEFT, 0, (int16_t)hh, hw, (uint16_t)(height - hh));
  fill(c, picture, gc, QC_COLOUR_BOTTOM_RIGHT, (int16_t)hw, (int16_t)hh, (uint16_t)(width - hw),
       (uint16_t)(height - hh));

  xcb_window_t w = xcb_generate_id(c);
  uint32_t values[2] = {picture, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, (int16_t)x, (int16_t)y, (uint16_t)width,
                    (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);

  /* WM_NORMAL_HINTS: the position and size are the user's, so window managers keep them. */
  uint32_t hints[18] = {0};
  hints[0] = 1 | 2 | 16 | 32; /* USPosition, USSize, PMinSize, PMaxSize */
  hints[1] = (uint32_t)x;
  hints[2] = (uint32_t)y;
  hints[3] = (uint32_t)width;
  hints[4] = (uint32_t)height;
  hints[5] = hints[7] = (uint32_t)width;
  hints[6] = hints[8] = (uint32_t)height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  uint32_t pid = (uint32_t)getpid();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  static const char wmClass[] = "colour_window\0ColourWindow";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
  if (!untitled) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), 8,
                        (uint32_t)strlen(title), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)strlen(title),
                        title);
  }

  if (!unmapped) {
    /* A window manager still starting up can miss the map request: ask again until mapped. */
    int mapped = 0;
    while (!mapped && !xcb_connection_has_error(c)) {
      xcb_map_window(c, w);
      xcb_flush(c);
      struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, 1000);
      xcb_generic_event_t* ev;
      while (!mapped && (ev = xcb_poll_for_event(c))) {
        mapped = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
        free(ev);
      }
    }
  }
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL)); /* everything has reached the server */
  printf("0x%x\n", (unsigned)w);
  fflush(stdout);

  xcb_generic_event_t* ev;
  while ((ev = xcb_wait_for_event(c))) free(ev);
  xcb_disconnect(c);
  return 0;
}
