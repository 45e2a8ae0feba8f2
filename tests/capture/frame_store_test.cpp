// The in-process frame store's buffers: a buffer the encoder still reads is never drawn into
// again, one it has let go comes back with its pixels, and freed buffers are kept up to the
// store's frame limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/frame_store.h"
#include "channel/shared_memory_stream.h"

namespace qc {
namespace {

constexpr size_t kFrameBytes = 64;

TFramePtr Filled(TFrameStore& store, uint8_t value) {
  TFramePtr f = store.NewFrame();
  std::memset(f->Data, value, f->Size);
  return f;
}

bool AllAre(const TFrameBuffer& b, uint8_t value) {
  return std::all_of(b.Data, b.Data + b.Size, [value](uint8_t x) { return x == value; });
}

TEST(FrameStore, ABufferTheEncoderHoldsIsNotReusedUntilLetGo) {
  TFrameStore store;
  store.Reset(nullptr, kFrameBytes, 8);
  ASSERT_EQ(store.Put(Filled(store, 0x11)), TPutResult::prStored);

  TTakenFrame taken;
  ASSERT_EQ(store.Take(taken), TTakeResult::trTaken);
  std::shared_ptr<const void> codec = taken.Buffer;  // the encoder reads it in place
  const uint8_t* const held = taken.Buffer->Data;
  store.Recycle(taken);

  // The next frames are drawn elsewhere while the encoder holds the first.
  TFramePtr second = Filled(store, 0x22);
  EXPECT_NE(second->Data, held);
  EXPECT_TRUE(std::all_of(held, held + kFrameBytes, [](uint8_t x) { return x == 0x11; }));
  second.reset();

  // Let go, it is the first buffer handed out again (with the picture it held).
  codec.reset();
  size_t found = 0;
  std::vector<TFramePtr> frames;
  for (int i = 0; i < 2; ++i) {
    frames.push_back(store.NewFrame());
    found += frames.back()->Data == held ? 1 : 0;
    if (frames.back()->Data == held) {
      EXPECT_TRUE(AllAre(*frames.back(), 0x11));
    }
  }
  EXPECT_EQ(found, 1u);
}

TEST(FrameStore, FreedBuffersAreKeptUpToTheFrameLimit) {
  for (const uint32_t limit : {2u, 6u}) {
    SCOPED_TRACE(limit);
    TFrameStore store;
    store.Reset(nullptr, kFrameBytes, limit);
    // A backlog of six frames drawn, stored, written and let go.
    {
      std::vector<TFramePtr> backlog;
      for (int i = 0; i < 6; ++i) {
        backlog.push_back(Filled(store, static_cast<uint8_t>(i + 1)));
        ASSERT_EQ(store.Put(backlog.back()), TPutResult::prStored);
      }
      for (int i = 0; i < 6; ++i) {
        TTakenFrame taken;
        ASSERT_EQ(store.Take(taken), TTakeResult::trTaken);
        store.Recycle(taken);
      }
    }
    // A kept buffer still holds its picture; new memory is black.
    std::vector<TFramePtr> again;
    size_t reused = 0;
    for (int i = 0; i < 6; ++i) {
      again.push_back(store.NewFrame());
      reused += AllAre(*again.back(), 0) ? 0 : 1;
    }
    EXPECT_EQ(reused, std::min<size_t>(limit, 6));
  }
}

}  // namespace
}  // namespace qc
