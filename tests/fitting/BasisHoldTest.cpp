#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fitting/BasisHold.h"

namespace knotfit::test {
namespace {

struct TallyCase {
  std::string name;
  BSplineBase base;
  std::vector<double> sites;
  bool sameWeak;  ///< Whether the extreme sites of each span show the same functions weak.
};

// Dense sites over [from, to), in no order.
std::vector<double> Shuffled(double from, double to, int count, unsigned seed) {
  std::vector<double> sites;
  for (int k = 0; k < count; ++k) sites.push_back(from + (to - from) * k / count);
  std::shuffle(sites.begin(), sites.end(), std::mt19937(seed));
  return sites;
}

std::vector<TallyCase> TallyCases() {
  const KnotVector uneven({0, 0, 0, 0, 0.5, 0.6, 3, 4, 4, 4, 4});
  std::vector<double> gap = Shuffled(0.0, 1.0, 300, 1);
  for (const double t : Shuffled(2.9, 4.0, 300, 2)) gap.push_back(t);
  gap.push_back(4.0);
  std::vector<double> onKnots = {0.0, 0.5, 0.6, 3.0, 4.0};
  return {
      {"dense, clamped, even", BSplineBase(3, KnotVector({0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4})),
       Shuffled(0.0, 4.0, 2000, 3), true},
      // The mode of a function may lie far inside a long span, away from its extreme sites.
      {"dense, clamped, uneven", BSplineBase(3, uneven), Shuffled(0.0, 4.0, 2000, 3), false},
      {"a gap leaves functions weak", BSplineBase(3, uneven), gap, false},
      {"sites on knots only", BSplineBase(3, uneven), onKnots, true},
      {"closed, sites in the next period", BSplineBase(2, KnotVector({0, 1, 2, 3, 4, 5, 6}, true)),
       Shuffled(6.0, 12.0, 900, 4), true},
      {"unclamped", BSplineBase(3, KnotVector({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})),
       Shuffled(-1.0, 10.0, 1000, 5), true},
  };
}

// The tally may pass sites over, but never credits a function with more than the sites give, and
// on dense sites over even knots tells the same functions weak as the full evaluation.
TEST(BasisHold, TallyNeverExceedsThePeaksAndFindsTheSameWeakFunctions) {
  for (const auto& [name, base, sites, sameWeak] : TallyCases()) {
    SCOPED_TRACE(name);
    const std::vector<double> peaks = BasisHold(sites).Peaks(base);
    BasisHold::PeakTally tally(base);
    for (const double t : sites) tally.Add(t);
    const std::vector<double> tallied = tally.Peaks();
    ASSERT_EQ(tallied.size(), peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_LE(tallied[i], peaks[i]) << i;
      if (sameWeak) {
        EXPECT_EQ(tallied[i] < BasisHold::kRealWeight, peaks[i] < BasisHold::kRealWeight) << i;
      }
    }
  }
}

}  // namespace
}  // namespace knotfit::test
