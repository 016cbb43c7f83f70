#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fitting/Progress.h"

namespace knotfit::test {
namespace {

constexpr int kQuery = 12;

struct Host {
  std::vector<int> codes;
  int answer = 1;
  bool throws = false;

  static int Callback(void* user, int code, const void*) {
    auto& host = *static_cast<Host*>(user);
    host.codes.push_back(code);
    if (host.throws) throw std::runtime_error("host");
    return host.answer;
  }
};

TEST(CallbackFrame, TellsAStopFromTheHostAndRestoresItsCallbackOnEveryWayOut) {
  Host host;
  Progress progress{Host::Callback, &host};
  {
    const CallbackFrame frame(progress, kQuery);
    EXPECT_EQ(progress.Report(3), 1);
    EXPECT_FALSE(frame.Cancelled());
    host.answer = 0;
    EXPECT_EQ(progress.Report(7), 0) << "only the query stops";
    EXPECT_FALSE(frame.Cancelled());
    EXPECT_EQ(progress.Report(kQuery), 0);
    EXPECT_TRUE(frame.Cancelled());
    host.answer = 1;
    progress.Report(kQuery);
    EXPECT_FALSE(frame.Cancelled()) << "the latest answer counts";
  }
  EXPECT_EQ(progress.Callback, &Host::Callback);
  EXPECT_EQ(progress.UserData, &host);
  EXPECT_EQ(host.codes, (std::vector<int>{3, 7, kQuery, kQuery}));

  // A callback that throws leaves no pointer into the frame behind.
  host.throws = true;
  try {
    const CallbackFrame frame(progress, kQuery);
    progress.Report(kQuery);
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(progress.Callback, &Host::Callback);
  EXPECT_EQ(progress.UserData, &host);

  Progress silent;
  {
    const CallbackFrame frame(silent, kQuery);
    EXPECT_EQ(silent.Report(kQuery), 1);
    EXPECT_FALSE(frame.Cancelled());
  }
  EXPECT_EQ(silent.Callback, nullptr);
}

}  // namespace
}  // namespace knotfit::test
