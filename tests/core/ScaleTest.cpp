#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/Scale.h"

namespace knotfit {
namespace {

constexpr double kTiniest = std::numeric_limits<double>::denorm_min();

TEST(Scale, ThresholdsAreAbsoluteFromOneAndRelativeBelow) {
  // A size that is not a number must leave a threshold as it is, not turn it into NaN, which
  // every comparison would then fail.
  const struct {
    double size;
    double scale;
  } cases[] = {
      {1.0, 1.0},
      {std::nextafter(1.0, 2.0), 1.0},
      {std::nextafter(1.0, 0.0), std::nextafter(1.0, 0.0)},
      {0x1p-30, 0x1p-30},
      {kTiniest, kTiniest},
      {0.0, 0.0},
      {DBL_MAX, 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const auto& [size, scale] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ThresholdScale(size), scale);
  }
}

TEST(Scale, PowersOfTwoBringMagnitudesNearOneExactly) {
  // In its own unit a magnitude lies in [1, 2), to the last digit, subnormal or the largest
  // double alike; the exponent of a unit for squares stops short of the ends of the range, so that
  // the square of a magnitude so scaled neither overflows nor vanishes.
  for (const double magnitude :
       {kTiniest, 3 * kTiniest, DBL_MIN / 3, DBL_MIN, 0.75, 1.0, 1.5, 0x1p400 * 1.25, DBL_MAX}) {
    SCOPED_TRACE(magnitude);
    const double unit = InUnitOf(magnitude, magnitude);
    EXPECT_GE(unit, 1.0);
    EXPECT_LT(unit, 2.0);
    // Only the exponent changed: the digits are the magnitude's.
    int exponent = 0;
    int unitExponent = 0;
    EXPECT_EQ(std::frexp(unit, &unitExponent), std::frexp(magnitude, &exponent));
    const double scaled = magnitude * PowerOfTwo(-ExponentOf(magnitude));
    EXPECT_EQ(scaled, std::ldexp(magnitude, -ExponentOf(magnitude)));
    EXPECT_TRUE(std::isfinite(scaled * scaled));
    EXPECT_GT(scaled * scaled, 0.0);
  }
  for (const double none : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(ExponentOf(none), 0) << none;
  }
}

}  // namespace
}  // namespace knotfit
