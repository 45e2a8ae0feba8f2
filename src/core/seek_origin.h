#pragma once
// Where a stream's Seek counts from; shared by the audio streams and the memory-server stream.

namespace qc {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

}  // namespace qc
