#pragma once
// Result codes of the AVI writer. 0 is success and -1 a cancelled codec choice; the failures
// keep the values of the classic AVIFile error codes, so logs and callers read them alike.

#include <cstdint>

namespace qc {

constexpr int32_t kAviOk = 0;
constexpr int32_t kAviCancelled = -1;
constexpr int32_t kAviErrUnsupported = static_cast<int32_t>(0x80044065u);
constexpr int32_t kAviErrBadFormat = static_cast<int32_t>(0x80044066u);
constexpr int32_t kAviErrMemory = static_cast<int32_t>(0x80044067u);
constexpr int32_t kAviErrInternal = static_cast<int32_t>(0x80044068u);
constexpr int32_t kAviErrBadParam = static_cast<int32_t>(0x8004406Au);
constexpr int32_t kAviErrBadSize = static_cast<int32_t>(0x8004406Bu);
constexpr int32_t kAviErrBadHandle = static_cast<int32_t>(0x8004406Cu);
constexpr int32_t kAviErrFileWrite = static_cast<int32_t>(0x8004406Eu);
constexpr int32_t kAviErrFileOpen = static_cast<int32_t>(0x8004406Fu);
constexpr int32_t kAviErrCompressor = static_cast<int32_t>(0x80044070u);
constexpr int32_t kAviErrNoCompressor = static_cast<int32_t>(0x80044071u);

}  // namespace qc
