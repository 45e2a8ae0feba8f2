#pragma once
// Text as quillo-cli prints it.

#include <string>

namespace qc::cli {

// A name on one line of its own: tabs, line breaks and other control characters become spaces.
inline std::string OneLine(std::string text) {
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  return text;
}

}  // namespace qc::cli
