// Tables of the row converters.

#include "video/pixel_rows.h"

#include <vector>

namespace qc::rows {

const uint32_t* Expand565Table() {
  static const std::vector<uint32_t> t = [] {
    std::vector<uint32_t> v(1 << 16);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = Expand565(i);
    return v;
  }();
  return t.data();
}

}  // namespace qc::rows
