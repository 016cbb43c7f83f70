#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// How thresholds and units follow the size of what they judge, so that the same points in any
// unit of length are judged alike. Every threshold and unit of the fit that follows the unit of
// length takes its rule from here; the geometry's own guards against overflow (the 3 x 3 matrix,
// flats, the octree) scale by powers of two of their own.

namespace knotfit {

/// What a threshold is multiplied by to judge something of `size` (a length, a square of one, the
/// largest entry of a system): 1 for a size of 1 or more, which keeps the threshold absolute there,
/// and the size itself below, which makes it the same share of the size. A NaN size gives 1.
inline double ThresholdScale(double size) { return size < 1.0 ? size : 1.0; }

// Scaling by a power of two changes no digit, so it is how lengths are brought near 1 before their
// squares or products are formed. Both run once per point of a fit, so where a number is normal
// they read and build its exponent from its bits rather than by a library call.

namespace power_of_two {
inline constexpr int kExponentBias = DBL_MAX_EXP - 1;
inline constexpr int kMantissaBits = DBL_MANT_DIG - 1;
inline constexpr std::uint64_t kExponentMask = 2 * kExponentBias + 1;
}  // namespace power_of_two

/// The exponent of the power of two at or below a magnitude, or zero where there is none. Kept so
/// far from the ends of the range that squares scaled by it neither overflow nor vanish.
inline int ExponentOf(double magnitude) {
  using namespace power_of_two;
  constexpr int kLimit = DBL_MAX_EXP - 4;
  if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return 0;
  const auto biased =
      static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> kMantissaBits) & kExponentMask);
  const int exponent = biased != 0 ? biased - kExponentBias : std::ilogb(magnitude);
  return std::clamp(exponent, -kLimit, kLimit);
}

/// 2 to the power `exponent`, exactly as std::ldexp(1.0, exponent) gives it.
inline double PowerOfTwo(int exponent) {
  using namespace power_of_two;
  if (exponent < DBL_MIN_EXP - 1 || exponent > DBL_MAX_EXP - 1) return std::ldexp(1.0, exponent);
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + kExponentBias)
                               << kMantissaBits);
}

/// The power of two in which a smoothness term measures parameters over a domain of `length`: 1
/// for a length within 2^-32 and 2^32, else the one that brings the length to between 1 and 2. A
/// squared r-th derivative scales with the length to the power -2r, which at the third derivative
/// overflows the largest double near a length of 1e-50 and vanishes near 1e50; within the range
/// the term is the one of the parameters as given, and a power of two scales knots and integrals
/// exactly.
inline double ParameterUnit(double length) {
  constexpr int kRange = 32;
  const int exponent = ExponentOf(length);
  return std::abs(exponent) <= kRange ? 1.0 : PowerOfTwo(-exponent);
}

/// `value` in a unit of the size of `magnitude`, positive and finite: times the power of two that
/// brings the magnitude to between 1 and 2, exactly, also where the magnitude is subnormal. The
/// power is applied in two halves, since for a subnormal magnitude it lies beyond the largest
/// double.
template <class T>
T InUnitOf(T value, double magnitude) {
  const int exponent = -std::ilogb(magnitude);
  value *= PowerOfTwo(exponent / 2);
  value *= PowerOfTwo(exponent - exponent / 2);
  return value;
}

/// The power of two in which lengths near `magnitude` are measured where it lies outside
/// [least, most], as where the products of tangents of that size would overflow or underflow: the
/// one that brings the magnitude to between 1 and 2. 1 within the bounds, and for a magnitude of
/// 0, NaN or infinity.
inline double UnitBeyond(double magnitude, double least, double most) {
  const bool plain = magnitude <= most && magnitude >= least;
  if (plain || !std::isfinite(magnitude) || !(magnitude > 0.0)) return 1.0;
  return InUnitOf(1.0, magnitude);
}

}  // namespace knotfit
