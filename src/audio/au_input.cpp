// Sources of the audio pipeline: block delivery, the streamed source with looping, and the
// file source's start and stop.

#include <cmath>
#include <cstring>

#include "audio/au_classes.h"

namespace qc {

TAuInput::TAuInput() = default;

TAuInput::~TAuInput() {
  ReleaseReaders();
  if (TEventHandler* events = AuEvents()) events->PurgeSender(this);
}

void TAuInput::ReleaseReaders() {
  std::vector<TAuOutput*> readers;
  readers.swap(Readers);
  for (TAuOutput* sink : readers) sink->InputRemoved(this);
}

void TAuInput::OpenInput() {
  std::lock_guard lock(DataLock);
  Exhausted = false;
  try {
    StartSource();
  } catch (...) {
    // A source that cannot start hands out nothing; the sink's run then ends normally.
    Exhausted = true;
  }
}

void TAuInput::CloseInput() {
  std::lock_guard lock(DataLock);
  StopSource();
}

void TAuInput::NextBlock(uint8_t*& buffer, uint32_t& bytes) {
  std::lock_guard lock(DataLock);
  ProduceBlock(buffer, bytes);
}

int32_t TAuInput::CopyNextBlock(void* dest, int32_t bytes) {
  if (bytes <= 0) return 0;
  uint8_t* buffer = nullptr;
  uint32_t count = static_cast<uint32_t>(bytes);
  NextBlock(buffer, count);
  if (buffer == nullptr) return 0;
  if (count > static_cast<uint32_t>(bytes)) count = static_cast<uint32_t>(bytes);
  if (count > 0) std::memcpy(dest, buffer, count);
  return static_cast<int32_t>(count);
}

void TAuInput::AbandonInput() {
  try {
    CloseInput();
  } catch (...) {
  }
  std::lock_guard lock(DataLock);
  InUse = false;
}

// ---------------------------------------------------------------------------------------------

void TAuStreamedInput::AttachStream(TAuStream* s) {
  SourceStream = s;
  StreamGiven = s != nullptr;
}

void TAuStreamedInput::NextBlock(uint8_t*& buffer, uint32_t& bytes) {
  std::lock_guard lock(DataLock);
  const uint32_t asked = bytes;
  if (Exhausted) {
    buffer = nullptr;
    bytes = 0;
    return;
  }
  auto produce = [&] {
    // A source of known size never hands out more than that size (an end sample is honoured
    // even when the source's buffer holds more).
    int64_t total = TotalBytes.load();
    if (total > 0) {
      int64_t left = total - Delivered.load();
      if (left < static_cast<int64_t>(bytes)) bytes = left > 0 ? static_cast<uint32_t>(left) : 0;
    }
    if (bytes == 0) {
      buffer = nullptr;
    } else {
      ProduceBlock(buffer, bytes);
    }
    if (bytes == 0) {
      Exhausted = true;
    } else {
      Delivered += bytes;
      if (total > 0 && Delivered.load() >= total) Exhausted = true;
    }
  };
  auto restart = [&] {
    if (CanSeek) {
      int64_t sample = StartSample;
      PositionAtSample(sample);
    } else {
      CloseInput();
      OpenInput();
    }
    Delivered = 0;
  };
  if (LoopRestartPending) {
    LoopRestartPending = false;
    if (Loop) restart();
  }
  produce();
  if (Exhausted && Loop) {
    Exhausted = false;
    if (bytes > 0) {
      // The last block of the data is handed out; the restart comes with the next request.
      LoopRestartPending = true;
    } else {
      restart();
      bytes = asked;
      produce();
    }
  }
}

// ---------------------------------------------------------------------------------------------

uint32_t TAuFileIn::InBitsPerSample() {
  OpenSourceFile();
  return FileBits;
}

uint32_t TAuFileIn::InChannels() {
  OpenSourceFile();
  return FileChannels;
}

uint32_t TAuFileIn::InSampleRate() {
  OpenSourceFile();
  return FileRate;
}

int32_t TAuFileIn::DurationSeconds() {
  OpenSourceFile();
  const uint64_t perSecond = static_cast<uint64_t>(FileRate) * FileChannels * (FileBits / 8);
  if (FileRate == 0 || FileChannels == 0 || FileBits == 0 || perSecond == 0) return 0;
  return static_cast<int32_t>(
      std::nearbyint(static_cast<double>(TotalBytes.load()) / static_cast<double>(perSecond)));
}

int64_t TAuFileIn::SampleCount() {
  OpenSourceFile();
  const uint32_t frameBytes = (FileChannels * FileBits) / 8;
  const int64_t total = TotalBytes.load();
  FrameCount = (total > 0 && frameBytes > 0) ? total / frameBytes : -1;
  return FrameCount;
}

void TAuFileIn::SetFileName(const std::string& name) {
  CloseSourceFile();
  FileNameW = name;
}

void TAuFileIn::AttachStream(TAuStream* s) {
  CloseSourceFile();
  TAuStreamedInput::AttachStream(s);
}

void TAuFileIn::AbandonInput() {
  TAuInput::AbandonInput();
  OpenDepth = 0;
}

void TAuFileIn::StartSource() {
  if (InUse) throw EAuException("The component is Busy");
  if (SourceStream == nullptr && FileNameW.empty())
    throw EAuException("The file name is not assigned");
  InUse = true;
  Delivered = 0;
  OpenSourceFile();
  FrameBytes = static_cast<uint16_t>((FileChannels * FileBits) / 8);
  if (FrameBytes == 0) throw EAuException("The file holds no sound in a known format");
  FrameCount = TotalBytes.load() / FrameBytes;
  // A file of known size 0 holds no sound (not "read to the end").
  if (TotalBytes.load() == 0) Exhausted = true;
  if (StartSample > 0) {
    int64_t sample = StartSample;
    PositionAtSample(sample);
    Delivered = 0;
  }
  if (StartSample > 0 || EndSample != -1) {
    // EndSample is the last frame handed out, so it must lie inside the data.
    if (EndSample >= FrameCount) EndSample = -1;
    if (EndSample != -1) {
      FrameCount = EndSample - StartSample + 1;
    } else {
      FrameCount = FrameCount - StartSample;  // the frames from StartSample to the end
    }
    if (FrameCount < 0) FrameCount = 0;
    TotalBytes = FrameCount * FrameBytes;
    if (FrameCount == 0) Exhausted = true;
  }
  BufferNext = 1;
  BufferLast = 0;
}

void TAuFileIn::StopSource() {
  CloseSourceFile();
  StartSample = 0;
  EndSample = -1;
  InUse = false;
}

}  // namespace qc
