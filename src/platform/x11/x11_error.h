#pragma once
// The error the X11 layer throws when the display cannot be used at all.

#include <stdexcept>
#include <string>

namespace qc::platform {

class EX11Error : public std::runtime_error {
 public:
  explicit EX11Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qc::platform
