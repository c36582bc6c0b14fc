// The wait before the next try at the port.
#include <gtest/gtest.h>

#include <vector>

#include "HBXTQ/kit/backoff.h"

namespace DOdaCommon {
namespace kit {
namespace {

using std::chrono::seconds;

TEST(Backoff, OneSecondDoublingAtMostThirty) {
  Backoff b;
  std::vector<long> got;
  for (int i = 0; i < 8; ++i) got.push_back(static_cast<long>(b.next().count()));
  EXPECT_EQ(got, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
  b.reset();
  EXPECT_EQ(b.next(), seconds(1));
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
