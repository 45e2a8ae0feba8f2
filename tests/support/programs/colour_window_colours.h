/* The colours colour_window paints, as 0xRRGGBB: one per quarter of its window. Shared by the
   program (C) and the tests that look for them. */
#ifndef QC_COLOUR_WINDOW_COLOURS_H
#define QC_COLOUR_WINDOW_COLOURS_H

#define QC_COLOUR_TOP_LEFT 0xC01020u
#define QC_COLOUR_TOP_RIGHT 0x20C040u
#define QC_COLOUR_BOTTOM_LEFT 0x3040D0u
#define QC_COLOUR_BOTTOM_RIGHT 0xE0D010u

#endif
