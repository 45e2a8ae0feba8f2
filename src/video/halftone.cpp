// The halftone palette of 8-bit frames and its nearest-colour lookup table.

#include <array>
#include <vector>

#include "video/bitmap.h"

namespace qc {
namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

std::array<uint32_t, 256> MakeHalftonePalette() {
  std::array<uint32_t, 256> p{};
  // The twenty static colours of the system palette: ten at the start, ten at the end.
  const uint32_t first[10] = {Rgb(0, 0, 0),      Rgb(128, 0, 0),     Rgb(0, 128, 0),
                              Rgb(128, 128, 0),  Rgb(0, 0, 128),     Rgb(128, 0, 128),
                              Rgb(0, 128, 128),  Rgb(192, 192, 192), Rgb(192, 220, 192),
                              Rgb(166, 202, 240)};
  const uint32_t last[10] = {Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128),
                             Rgb(255, 0, 0),     Rgb(0, 255, 0),     Rgb(255, 255, 0),
                             Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),
                             Rgb(255, 255, 255)};
  for (int i = 0; i < 10; ++i) {
    p[i] = first[i];
    p[246 + i] = last[i];
  }
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 6; ++g)
      for (uint32_t b = 0; b < 6; ++b) p[10 + 36 * r + 6 * g + b] = Rgb(51 * r, 51 * g, 51 * b);
  // Grays between the cube levels, about 10 apart; 198 rather than 194, which the static light
  // gray (192) already stands for (and whose lookup cell it would share).
  const uint32_t grays[20] = {10,  20,  31,  41,  61,  71,  82,  92,  112, 122,
                              133, 143, 163, 173, 184, 198, 214, 224, 235, 245};
  for (int i = 0; i < 20; ++i) p[226 + i] = Rgb(grays[i], grays[i], grays[i]);
  return p;
}

const std::array<uint32_t, 256>& Palette() {
  static const std::array<uint32_t, 256> p = MakeHalftonePalette();
  return p;
}

// For every 6-6-6 bucket, the palette entry nearest (squared distance) to the bucket's centre.
// The nearest cube colour is found per axis (the cube is a grid); only the 40 entries off the
// cube are compared with it, which keeps building the table to a few milliseconds.
std::vector<uint8_t> MakeLookup() {
  const auto& p = Palette();
  std::vector<uint8_t> l(1 << 18);
  int others[40];
  int otherCount = 0;
  for (int i = 0; i < 256; ++i)
    if (i < 10 || i >= 226) others[otherCount++] = i;
  // Doubled coordinates keep the bucket centres (4 v + 1.5) integral.
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF) * 2; };
  auto nearestLevel = [](int centre2) {
    int best = 0;
    for (int level = 1; level < 6; ++level) {
      const int d = centre2 - 102 * level;
      const int db = centre2 - 102 * best;
      if (d * d < db * db) best = level;
    }
    return best;
  };
  for (int r6 = 0; r6 < 64; ++r6) {
    const int rc = r6 * 8 + 3;
    const int rl = nearestLevel(rc);
    for (int g6 = 0; g6 < 64; ++g6) {
      const int gc = g6 * 8 + 3;
      const int gl = nearestLevel(gc);
      for (int b6 = 0; b6 < 64; ++b6) {
        const int bc = b6 * 8 + 3;
        const int bl = nearestLevel(bc);
        int best = 10 + 36 * rl + 6 * gl + bl;
        auto dist = [&](uint32_t c) {
          const int dr = rc - channel(c, 16), dg = gc - channel(c, 8), db = bc - channel(c, 0);
          return dr * dr + dg * dg + db * db;
        };
        int bestDist = dist(p[best]);
        for (int k = 0; k < otherCount; ++k) {
          const int d = dist(p[others[k]]);
          if (d < bestDist) {
            bestDist = d;
            best = others[k];
          }
        }
        l[r6 << 12 | g6 << 6 | b6] = static_cast<uint8_t>(best);
      }
    }
  }
  // A colour of the palette itself maps to an entry of exactly that colour.
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = p[i];
    const uint32_t key = ((c >> 18) & 63) << 12 | ((c >> 10) & 63) << 6 | ((c >> 2) & 63);
    if (p[l[key]] != c) l[key] = static_cast<uint8_t>(i);
  }
  return l;
}

}  // namespace

const uint32_t* HalftonePalette() { return Palette().data(); }

const uint8_t* HalftoneLookup() {
  static const std::vector<uint8_t> l = MakeLookup();  // 256 KiB, on the heap
  return l.data();
}

}  // namespace qc
