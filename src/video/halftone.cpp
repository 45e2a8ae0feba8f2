// The halftone palette of 8-bit frames and its nearest-colour lookup table.

#include <array>
#include <vector>

#include "video/bitmap.h"

namespace qc {
namespace {

constexpr uint32_t Rgb(uint32_t R, uint32_t G, uint32_t B) { return R << 16 | G << 8 | B; }

std::array<uint32_t, 256> MakeHalftonePalette() {
  std::array<uint32_t, 256> P{};
  // The twenty static colours of the system palette: ten at the start, ten at the end.
  const uint32_t First[10] = {Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),
                              Rgb(128, 128, 0),   Rgb(0, 0, 128),     Rgb(128, 0, 128),
                              Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192),
                              Rgb(166, 202, 240)};
  const uint32_t Last[10] = {Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128),
                             Rgb(255, 0, 0),     Rgb(0, 255, 0),     Rgb(255, 255, 0),
                             Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),
                             Rgb(255, 255, 255)};
  for (int I = 0; I < 10; ++I) {
    P[I] = First[I];
    P[246 + I] = Last[I];
  }
  for (uint32_t R = 0; R < 6; ++R)
    for (uint32_t G = 0; G < 6; ++G)
      for (uint32_t B = 0; B < 6; ++B) P[10 + 36 * R + 6 * G + B] = Rgb(51 * R, 51 * G, 51 * B);
  // Grays between the cube levels, about 10 apart; 198 rather than 194, which the static light
  // gray (192) already stands for (and whose lookup cell it would share).
  const uint32_t Grays[20] = {10,  20,  31,  41,  61,  71,  82,  92,  112, 122,
                              133, 143, 163, 173, 184, 198, 214, 224, 235, 245};
  for (int I = 0; I < 20; ++I) P[226 + I] = Rgb(Grays[I], Grays[I], Grays[I]);
  return P;
}

const std::array<uint32_t, 256>& Palette() {
  static const std::array<uint32_t, 256> P = MakeHalftonePalette();
  return P;
}

// For every 6-6-6 bucket, the palette entry nearest (squared distance) to the bucket's centre.
// The nearest cube colour is found per axis (the cube is a grid); only the 40 entries off the
// cube are compared with it, which keeps building the table to a few milliseconds.
std::vector<uint8_t> MakeLookup() {
  const auto& P = Palette();
  std::vector<uint8_t> L(1 << 18);
  int Others[40];
  int OtherCount = 0;
  for (int I = 0; I < 256; ++I)
    if (I < 10 || I >= 226) Others[OtherCount++] = I;
  // Doubled coordinates keep the bucket centres (4 v + 1.5) integral.
  auto Channel = [](uint32_t C, int Shift) { return static_cast<int>((C >> Shift) & 0xFF) * 2; };
  auto NearestLevel = [](int Centre2) {
    int Best = 0;
    for (int Level = 1; Level < 6; ++Level) {
      const int D = Centre2 - 102 * Level;
      const int DB = Centre2 - 102 * Best;
      if (D * D < DB * DB) Best = Level;
    }
    return Best;
  };
  for (int R6 = 0; R6 < 64; ++R6) {
    const int Rc = R6 * 8 + 3;
    const int Rl = NearestLevel(Rc);
    for (int G6 = 0; G6 < 64; ++G6) {
      const int Gc = G6 * 8 + 3;
      const int Gl = NearestLevel(Gc);
      for (int B6 = 0; B6 < 64; ++B6) {
        const int Bc = B6 * 8 + 3;
        const int Bl = NearestLevel(Bc);
        int Best = 10 + 36 * Rl + 6 * Gl + Bl;
        auto Dist = [&](uint32_t C) {
          const int Dr = Rc - Channel(C, 16), Dg = Gc - Channel(C, 8), Db = Bc - Channel(C, 0);
          return Dr * Dr + Dg * Dg + Db * Db;
        };
        int BestDist = Dist(P[Best]);
        for (int K = 0; K < OtherCount; ++K) {
          const int D = Dist(P[Others[K]]);
          if (D < BestDist) {
            BestDist = D;
            Best = Others[K];
          }
        }
        L[R6 << 12 | G6 << 6 | B6] = static_cast<uint8_t>(Best);
      }
    }
  }
  // A colour of the palette itself maps to an entry of exactly that colour.
  for (int I = 0; I < 256; ++I) {
    const uint32_t C = P[I];
    const uint32_t Key = ((C >> 18) & 63) << 12 | ((C >> 10) & 63) << 6 | ((C >> 2) & 63);
    if (P[L[Key]] != C) L[Key] = static_cast<uint8_t>(I);
  }
  return L;
}

}  // namespace

const uint32_t* HalftonePalette() { return Palette().data(); }

const uint8_t* HalftoneLookup() {
  static const std::vector<uint8_t> L = MakeLookup();  // 256 KiB, on the heap
  return L.data();
}

}  // namespace qc
