// The queue between the library and the monitor's main thread: a flood of
// events from the receive thread while the main thread is slow keeps it
// small, and no emergency is lost or reordered while anything else can go.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library_events.h"

namespace hbxtq_monitor {
namespace {

using std::chrono::milliseconds;

std::vector<LibraryEvent> takeAll(LibraryEvents& queue) {
  std::vector<LibraryEvent> out;
  while (auto e = queue.next(milliseconds(0))) out.push_back(*e);
  return out;
}

TEST(LibraryEvents, DocumentsNotTakenYetGiveWayToTheNewest) {
  LibraryEvents queue;
  for (int i = 0; i < 10000; ++i)
    queue.onEvent(DOdaCommon::CB_INFORMATION, "doc " + std::to_string(i));
  queue.onEvent(DOdaCommon::CB_EMERGENCY, "DC-IN is Losted");
  queue.onEvent(DOdaCommon::CB_INFORMATION, "doc a");
  queue.onEvent(DOdaCommon::CB_INFORMATION, "doc b");
  const std::vector<LibraryEvent> got = takeAll(queue);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "doc 9999");
  EXPECT_EQ(got[1].type, LibraryEvent::kEmergency);
  EXPECT_EQ(got[2].text, "doc b") << "the state after the emergency is kept apart";
  EXPECT_EQ(queue.dropped(), 0u) << "coalesced, not dropped";
}

TEST(LibraryEvents, BoundedWithEmergenciesKeptWhileAnythingElseCanGo) {
  LibraryEvents queue;
  const size_t max = LibraryEvents::kMaxQueued;
  // Alternating, so nothing coalesces: emergencies and documents.
  for (size_t i = 0; i < max; ++i) {
    queue.onEvent(DOdaCommon::CB_EMERGENCY, "e" + std::to_string(i));
    queue.onEvent(DOdaCommon::CB_INFORMATION, "d" + std::to_string(i));
  }
  std::vector<LibraryEvent> got = takeAll(queue);
  ASSERT_EQ(got.size(), max);
  EXPECT_EQ(queue.dropped(), max);
  size_t emergencies = 0;
  for (const LibraryEvent& e : got) emergencies += e.type == LibraryEvent::kEmergency;
  EXPECT_EQ(emergencies, max - 1) << "only the newest document left beside them";
  EXPECT_EQ(got.front().text, "e1") << "the very first emergency gave way to make room";
  EXPECT_EQ(got.back().text, "d" + std::to_string(max - 1));
}

// The receive thread floods while the main thread takes its time.
TEST(LibraryEvents, AFloodFromAnotherThreadLosesNoEmergency) {
  LibraryEvents queue;
  constexpr int kEmergencies = 500;
  std::thread library([&] {
    for (int i = 0; i < kEmergencies; ++i) {
      for (int d = 0; d < 40; ++d) queue.onEvent(DOdaCommon::CB_INFORMATION, "doc");
      queue.onEvent(DOdaCommon::CB_EMERGENCY, std::to_string(i));
    }
  });
  int expected = 0;
  while (expected < kEmergencies) {
    auto e = queue.next(milliseconds(5000));
    ASSERT_TRUE(e) << "stalled after emergency " << expected;
    if (e->type != LibraryEvent::kEmergency) continue;
    EXPECT_EQ(e->text, std::to_string(expected));
    ++expected;
  }
  library.join();
  EXPECT_EQ(queue.dropped(), 0u) << "folded documents leave room for every emergency";
}

}  // namespace
}  // namespace hbxtq_monitor
