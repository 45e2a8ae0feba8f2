/* The colours wayland_painter paints, as 0xRRGGBB: one per quarter of the screen, and the second
   set it switches to on SIGUSR1. Shared by the program (C) and the tests that look for them. */
#ifndef QC_WAYLAND_PAINTER_COLOURS_H
#define QC_WAYLAND_PAINTER_COLOURS_H

#define QC_PAINT_TOP_LEFT 0xC01020u
#define QC_PAINT_TOP_RIGHT 0x20C040u
#define QC_PAINT_BOTTOM_LEFT 0x3040D0u
#define QC_PAINT_BOTTOM_RIGHT 0xE0D010u
/* After SIGUSR1: the whole surface in one colour. */
#define QC_PAINT_SECOND 0x10E0E0u

#endif
