// Tables of the row converters.

#include "video/pixel_rows.h"

#include <vector>

namespace qc::rows {

const uint32_t* Expand565Table() {
  static const std::vector<uint32_t> T = [] {
    std::vector<uint32_t> V(1 << 16);
    for (uint32_t I = 0; I < V.size(); ++I) V[I] = Expand565(I);
    return V;
  }();
  return T.data();
}

}  // namespace qc::rows
