/*
 * Carries captured sound into a queue: TRawSoundOut asks its input for blocks and writes them
 * unchanged to its attached sink stream, and TSoundQueueStream pushes each such write into the
 * queue, counting the bytes as its position and size.
 */
#include "audio/sound_queue_stream.h"

namespace qc {

namespace {

// Bytes asked of the source per step: a tenth of a second of 48 kHz stereo 32-bit sound.
constexpr uint32_t kStepBytes = 38400;

}  // namespace

int64_t TSoundQueueStream::Read(void*, int64_t) { return 0; }

int64_t TSoundQueueStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  Queue.Push(buffer, static_cast<size_t>(count));
  Written += count;
  return count;
}

// Only requests that leave the position at Written pass: after 1000 bytes, soBeginning with 1000
// returns 1000, while 999 throws.
int64_t TSoundQueueStream::Seek(int64_t offset, TSeekOrigin origin) {
  const bool stays = (origin == TSeekOrigin::soCurrent && offset == 0) ||
                     (origin == TSeekOrigin::soBeginning && offset == Written) ||
                     (origin == TSeekOrigin::soEnd && offset == 0);
  if (!stays) throw EAuException("A sound queue cannot be positioned.");
  return Written;
}

void TSoundQueueStream::SetSize(int64_t newSize) {
  if (newSize != Written) throw EAuException("A sound queue cannot be resized.");
}

TRawSoundOut::~TRawSoundOut() { ShutdownOutput(); }

void TRawSoundOut::PrepareOutput() {
  if (SinkStream == nullptr) throw EAuException("No stream is attached.");
  OpenSource();
}

bool TRawSoundOut::OutputStep(bool abort) {
  if (!OutputAllowed) return true;
  if (abort) return false;
  uint8_t* buffer = nullptr;
  uint32_t bytes = kStepBytes;
  // bytes goes in as the step's size and is read back as the size of the block given; zero bytes
  // or a null buffer writes nothing.
  Input()->NextBlock(buffer, bytes);
  if (bytes > 0 && buffer != nullptr) SinkStream->WriteBuffer(buffer, bytes);
  return bytes > 0;
}

void TRawSoundOut::FinishOutput() {
  FreeSinkStream();
  CloseSource();
}

}  // namespace qc
