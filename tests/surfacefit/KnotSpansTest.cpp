#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "surfacefit/KnotSpans.h"

namespace knotfit {
namespace {

struct SpanCase {
  std::string name;
  int degree;
  std::vector<double> knots;
  bool closed;
  double t;
  std::optional<int> span;
};

std::vector<SpanCase> SpanCases() {
  const std::vector<double> clamped = {0, 0, 0, 0.5, 1, 1, 1};
  const std::vector<double> unclamped = {0, 1, 2, 3, 4, 5};  // degree 2: domain [2, 3]
  const std::vector<double> period = {0, 0.25, 0.5, 0.75, 1};
  return {
      {"inside a span", 2, clamped, false, 0.25, 3},
      {"on an inner knot, the span it starts", 2, clamped, false, 0.5, 4},
      {"on the first knot", 2, clamped, false, 0.0, 3},
      {"on the last knot, the last span of nonzero length", 2, clamped, false, 1.0, 4},
      {"beyond the end, clamped", 2, clamped, false, 7.0, 4},
      {"before the start, clamped", 2, clamped, false, -3.0, 3},
      {"NaN, nowhere", 2, clamped, false, NAN, std::nullopt},
      {"below an unclamped domain, its first span", 2, unclamped, false, 0.5, 3},
      {"above an unclamped domain, its last span", 2, unclamped, false, 4.5, 3},
      {"on the last knot of a period", 2, period, true, 1.0, 4},
      {"one period on, wrapped", 2, period, true, 1.1, 1},
      {"before the period, wrapped", 2, period, true, -0.1, 4},
      {"many periods away, wrapped", 2, period, true, 40.6, 3},
      {"a domain without length", 1, {1, 1, 1, 1}, false, 1.0, std::nullopt},
  };
}

TEST(KnotSpans, EveryParameterFindsASpanOfNonzeroLengthInTheDomain) {
  for (const SpanCase& c : SpanCases()) {
    SCOPED_TRACE(c.name);
    const BSplineBase base(c.degree, KnotVector(c.knots, c.closed));
    const KnotSpans spans(base);
    const std::optional<int> span = spans.Find(c.t);
    EXPECT_EQ(span, c.span);
    if (!span) continue;
    EXPECT_LT(spans.Left(*span), spans.Right(*span));
    EXPECT_GE(spans.Left(*span), base.GetMin());
    EXPECT_LE(spans.Right(*span), base.GetMax());
    const double t = spans.Wrap(c.t);
    EXPECT_TRUE(spans.Left(*span) <= t && t <= spans.Right(*span));
  }
}

TEST(KnotSpans, AClosedDirectionContinuesItsSpansAroundTheSeam) {
  const BSplineBase base(2, KnotVector({0, 0.25, 0.5, 0.75, 1}, true));
  const KnotSpans spans(base);
  ASSERT_EQ(spans.Count(), 4);
  EXPECT_EQ(spans.FindContinued(1.1), 5);
  EXPECT_EQ(spans.FindContinued(-0.1), 0);
  EXPECT_EQ(spans.FindContinued(2.0), 8);
  EXPECT_DOUBLE_EQ(spans.Left(5), 1.0);
  EXPECT_DOUBLE_EQ(spans.Right(5), 1.25);
  for (const auto& [span, record] :
       std::vector<std::pair<int, int>>{{1, 1}, {4, 4}, {5, 1}, {0, 4}, {-4, 4}, {-3, 1}, {9, 1}}) {
    EXPECT_EQ(spans.Record(span), record) << span;
  }
  EXPECT_EQ(spans.FindContinued(1e300), std::nullopt);
}

TEST(KnotSpans, AnOpenDirectionHasRecordsOnlyInsideItsDomain) {
  const BSplineBase base(2, KnotVector({0, 0, 0, 0.5, 1, 1, 1}));
  const KnotSpans spans(base);
  EXPECT_EQ(spans.Count(), 6);
  EXPECT_EQ(spans.Record(2), std::nullopt);  // [0, 0] at the clamped start
  EXPECT_EQ(spans.Record(3), 3);
  EXPECT_EQ(spans.Record(4), 4);
  EXPECT_EQ(spans.Record(5), std::nullopt);
  EXPECT_EQ(spans.FindContinued(1.7), 4);
}

struct Ranked {
  int index;
  double rank;
};

// Offers every record with a positive rank its index as the knot, stops at a rank of 0, and
// skips a rank of 5. A knot of 7 is held loosely, one of 8 by any record, one beyond that not at
// all, nor one of v after three taken.
NewKnots Select(std::vector<Ranked> u, std::vector<Ranked> v, unsigned count) {
  std::array<std::vector<Ranked>, 2> records = {std::move(u), std::move(v)};
  return SelectKnots(
      records, count, [](const Ranked& r) { return r.rank; },
      [](Direction, const Ranked& r) -> Offer {
        if (r.rank == 0.0) return {Offer::kStop};
        if (r.rank == 5.0) return {Offer::kSkip};
        return {Offer::kTake, static_cast<double>(r.index)};
      },
      [](Direction d, const std::vector<double>& taken, double knot, HoldLevel level) {
        const double below = level == HoldLevel::kFirm    ? 7.0
                             : level == HoldLevel::kLoose ? 8.0
                                                          : 9.0;
        return knot < below && !(d == kV && taken.size() >= 3);
      });
}

TEST(SelectKnots, TakesTheBestOfOneDirectionUntilAStop) {
  using ::testing::ElementsAre;
  using ::testing::IsEmpty;
  // Equal ranks keep the order of the spans, and go to v across directions.
  NewKnots knots = Select({{1, 2.0}, {2, 3.0}, {3, 2.0}}, {{1, 1.0}}, 3);
  EXPECT_THAT(knots[kU], ElementsAre(2, 1, 3));
  EXPECT_THAT(knots[kV], IsEmpty());
  knots = Select({{1, 2.0}, {2, 3.0}, {3, 2.0}}, {{1, 1.0}}, 2);
  EXPECT_THAT(knots[kU], ElementsAre(2, 1));
  knots = Select({{1, 2.0}}, {{1, 2.0}, {2, 1.0}}, 3);
  EXPECT_THAT(knots[kU], IsEmpty());
  EXPECT_THAT(knots[kV], ElementsAre(1));  // then u ends the selection
  // Ranks that differ by rounding alone tie too, whichever is the larger; beyond it u goes first.
  for (const double u : {std::nextafter(2.0, 3.0), 2.0 * (1.0 + 1e-12)}) {
    EXPECT_THAT(Select({{1, u}}, {{1, 2.0}}, 3)[kV], ElementsAre(1));
  }
  EXPECT_THAT(Select({{1, 2.0 * (1.0 + 1e-6)}}, {{1, 2.0}}, 3)[kU], ElementsAre(1));
  // A stop ends it even with better records of the other direction to come.
  knots = Select({{1, 0.0}, {2, 0.0}}, {{1, 0.0}}, 3);
  EXPECT_THAT(knots[kU], IsEmpty());
  EXPECT_THAT(knots[kV], IsEmpty());
  // A skip passes the record over; NaN ranks first.
  knots = Select({{1, 5.0}, {2, NAN}, {3, 4.0}}, {}, 3);
  EXPECT_THAT(knots[kU], ElementsAre(2, 3));
  knots = Select({{1, 4.0}}, {}, 0);
  EXPECT_THAT(knots[kU], IsEmpty());
  // A knot that is not held firmly passes its record over like a skip, to the next of either
  // direction; the count goes on where the knots taken before count.
  knots = Select({{7, 9.0}, {8, 8.0}}, {{1, 6.0}, {2, 3.0}}, 2);
  EXPECT_THAT(knots[kU], IsEmpty());
  EXPECT_THAT(knots[kV], ElementsAre(1, 2));
  knots = Select({}, {{1, 6.0}, {2, 5.5}, {3, 4.0}, {4, 3.0}}, 5);
  EXPECT_THAT(knots[kV], ElementsAre(1, 2, 3));
  // Only where none is held firmly, the knots refused go in, in the order offered, in the first
  // one's direction, as far as they are held loosely.
  knots = Select({{9, 9.0}, {7, 8.0}}, {{8, 8.5}, {7, 2.0}}, 3);
  EXPECT_THAT(knots[kU], ElementsAre(7));
  EXPECT_THAT(knots[kV], IsEmpty());
  knots = Select({{7, 9.0}}, {{7, 8.0}, {3, 2.0}}, 3);
  EXPECT_THAT(knots[kU], IsEmpty());
  EXPECT_THAT(knots[kV], ElementsAre(3));
  // Only where none is held loosely either, they go in as far as any record holds them.
  knots = Select({{9, 9.0}, {8, 8.0}}, {{8, 8.5}}, 3);
  EXPECT_THAT(knots[kU], IsEmpty());
  EXPECT_THAT(knots[kV], ElementsAre(8));
  knots = Select({{9, 9.0}, {8, 8.0}, {7, 7.5}}, {}, 3);
  EXPECT_THAT(knots[kU], ElementsAre(7));
}

}  // namespace
}  // namespace knotfit
