// The settings waiting for the module: at most one per variable, the newer
// one in the older one's place, and none left for a client that went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setting_queue.h"

namespace hbxtq_nut {
namespace {

SettingJob job(int client, const std::string& tracking, const char* name, int value) {
  SettingJob j;
  j.client = client;
  j.tracking = tracking;
  j.name = name;
  j.setting = findVariable(name)->setting;
  j.value = value;
  return j;
}

std::vector<std::string> drain(SettingQueue* queue) {
  std::vector<std::string> ids;
  while (const auto next = queue->take()) ids.push_back(next->tracking);
  return ids;
}

TEST(NutSettingQueue, ANewerSettingOfAVariableTakesTheWaitingOnesPlace) {
  SettingQueue queue;
  EXPECT_FALSE(queue.push(job(1, "a1", names::kCutOffDelay, 5)));
  EXPECT_FALSE(queue.push(job(1, "a2", names::kInputLostDelay, 30)));
  // 20,000 SETs of one variable: each hands back the one before, to be answered.
  for (int i = 0; i < 20000; ++i) {
    const std::string previous = i == 0 ? "a1" : "b" + std::to_string(i - 1);
    const auto replaced = queue.push(job(2, "b" + std::to_string(i), names::kCutOffDelay, 7));
    ASSERT_TRUE(replaced);
    ASSERT_EQ(replaced->tracking, previous);
  }
  EXPECT_EQ(queue.size(), SettingQueue::kMaxWaiting);
  EXPECT_EQ(drain(&queue), (std::vector<std::string>{"b19999", "a2"}));
}

TEST(NutSettingQueue, AClientsSettingsGoWithIt) {
  SettingQueue queue;
  queue.push(job(1, "a1", names::kCutOffDelay, 5));
  queue.push(job(2, "b1", names::kInputLostDelay, 30));
  queue.forget(1);
  queue.forget(3);  // never queued anything
  EXPECT_EQ(drain(&queue), std::vector<std::string>{"b1"});
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace hbxtq_nut
