#include <gmock/gmock.h>

#include <cmath>

#include "basis/KnotVector.h"
#include "core/Types.h"
#include "support/NaiveSpline.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

using Knots = std::vector<double>;

Knots Walked(const KnotVector& knots) { return {knots.begin(), knots.end()}; }

TEST(KnotVector, ContinuesPeriodicallyOpenOrClosed) {
  const NaiveBasis unrolled{0, {1, 1, 2, 2.5, 2.5, 4, 4}};
  for (const bool closed : {false, true}) {
    const KnotVector knots(unrolled.knots, closed);
    EXPECT_EQ(Walked(knots), unrolled.knots);
    for (int i = -20; i < 20; ++i) {
      EXPECT_EQ(knots[i], unrolled.Knot(i)) << i;
      EXPECT_EQ((knots.end() - 3)[i], unrolled.Knot(4 + i)) << i;
    }
  }
}

// first / 10 ... last / 10.
Knots Tenths(int first, int last) {
  Knots knots;
  for (int i = first; i <= last; ++i) knots.push_back(i / 10.0);
  return knots;
}

// With the decimal knots, first + (last - first) misses the last knot.
TEST(KnotVector, ClosedSearchesAgreeWithTheSequenceInEveryPeriod) {
  const std::pair<Knots, int> cases[] = {{{0, 1, 2, 3}, 1},
                                         {{0.3, 0.5, 0.9}, 1},
                                         {{0.1, 1.1, 1.1, 2.1}, 1},
                                         {{0.2, 0.2, 0.4, 0.9, 0.9}, 3},
                                         {{0, 0, 0, 1, 2, 3, 3, 3}, 5},
                                         {{-0.7, 0.1}, 1},
                                         {{0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 1},
                                         {Tenths(1, 21), 1}};
  for (const auto& [values, seamMultiplicity] : cases) {
    SCOPED_TRACE(testing::PrintToString(values));
    const KnotVector knots(values, true);
    EXPECT_EQ(Walked(KnotVector(knots)), values);
    for (int i = -60; i < 60; ++i) {
      ASSERT_LE(knots[i], knots[i + 1]);
      for (const double t : {std::nextafter(knots[i], -1e9), knots[i], knots[i] + 0.01}) {
        const auto [lower, upper] = knots.EqualRange(t);
        EXPECT_TRUE(lower[-1] < t && t <= *lower && upper[-1] <= t && t < *upper) << t;
        EXPECT_TRUE(lower == knots.LowerBound(t) && upper == knots.UpperBound(t)) << t;
        EXPECT_EQ(upper - lower, knots.Multiplicity(t));
      }
      EXPECT_EQ(knots.Multiplicity(knots[i * (knots.size() - 1)]), seamMultiplicity);
    }
  }
}

TEST(KnotVector, SearchesWithoutAPeriodStayAmongTheStoredKnots) {
  for (const Knots& values : {Knots{}, Knots{1}, Knots{1, 1, 1}, Knots{0, 1, 2}}) {
    const KnotVector knots(values, true);
    for (const double t : {UndefinedValue, kInfinity, 1e300, 4e9}) {
      EXPECT_TRUE(knots.UpperBound(t) == knots.end());
      EXPECT_TRUE(knots.LowerBound(-t) == (std::isnan(t) ? knots.end() : knots.begin()));
      EXPECT_EQ(knots.Multiplicity(t), 0);
    }
  }
}

TEST(KnotVector, ShiftedSearchesWrapOnlyTheEndOfAClosedRange) {
  KnotVector knots{0, 0, 0, 1, 2, 2, 2};
  EXPECT_EQ(knots.EqualRange(10, 10), std::pair(0, 3));
  EXPECT_EQ(knots.EqualRange(12, 10), std::pair(4, 7));
  knots.SetClosed(true);
  EXPECT_EQ(knots.EqualRange(11, 10), std::pair(3, 4));
  EXPECT_EQ(knots.EqualRange(12, 10), std::pair(4, 3));
  EXPECT_EQ(knots.EqualRange(13, 10), std::pair(7, 7));
  EXPECT_EQ(KnotVector({0, 1, 2}, true).EqualRange(1, 0), std::pair(1, 0));
}

TEST(KnotVector, StaysAscendingThroughEveryChange) {
  KnotVector knots{4, 0, 1};
  EXPECT_EQ(knots.InsertKnot(2, 1.0), 2);
  EXPECT_EQ(knots.InsertKnot(-4.0).first.Index(), 0);
  EXPECT_EQ(Walked(knots), (Knots{-4, 0, 1, 1, 1, 4}));
  knots.SetDomain(16, 0);
  EXPECT_EQ(Walked(knots), (Knots{0, 6, 6, 6, 8, 16}));
  EXPECT_EQ(Walked((knots -= 2) /= -2), (Knots{-7, -3, -2, -2, -2, 1}));
  knots.SetClosed(true);
  EXPECT_EQ(Walked(knots.Difference({-7, -5, -2, 1, 1})), (Knots{-3, -2, -2}));
  EXPECT_FALSE(knots.GetClosed());

  KnotVector point{3, 3};
  point.SetDomain(0, 1);
  EXPECT_EQ(point, KnotVector({3, 3}, true));
  EXPECT_THAT(Walked({2, UndefinedValue, 1}), testing::ElementsAre(1, 2, testing::IsNan()));
}

TEST(KnotVector, StreamFormsRoundTripExactly) {
  EXPECT_EQ(Written(KnotVector{0, 0.5, 1}), "<3> 0\n(0 ,\n0.5 ,\n1 )\n");
  EXPECT_EQ(Written(KnotVector()), "<0> 0\n()\n");
  EXPECT_EQ(Written(KnotVector({0, 1}, true), StreamFormat::COMPACT), "2 1 0 1 \n");
  for (const int format : kAllFormats) {
    for (const KnotVector& knots : {KnotVector(), KnotVector({0.2, 0.5, 0.9, 0.9}, true)}) {
      const std::string text = Written(knots, format);
      KnotVector read{7};
      ASSERT_TRUE(ReadInto(read, text, format));
      EXPECT_EQ(read, knots);
      EXPECT_EQ(read.GetClosed(), knots.GetClosed());
      for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_FALSE(ReadInto(read, text.substr(0, length), format)) << length;
      }
    }
  }
}

TEST(KnotVector, ReaderSortsAndDoesNotTrustTheCount) {
  KnotVector knots;
  EXPECT_FALSE(ReadInto(knots, "<2000000000> 1\n(2, 0, 1)\n"));
  EXPECT_EQ(Walked(knots), (Knots{0, 1, 2}));
  EXPECT_TRUE(knots.GetClosed());
  EXPECT_FALSE(ReadInto(knots, "<-1> 0\n()\n"));
  EXPECT_TRUE(knots.empty());
}

}  // namespace
}  // namespace knotfit::test
