#pragma once

#include <array>
#include <vector>

// The cases of reseating a caught record, shared by the curve and the surface data terms, which
// hold them on a hairpin: a lower arm at height 0, a bend beyond 10, an upper arm back at height 2,
// with one record on the upper arm whose parameter lies at the lower arm's start. Newton steps
// cannot leave that foot. Once most of its group is within tolerance the record starts again from
// the nearest sample and finds the upper arm; while most of the group is beyond, a nearest sample
// may lie on a wrong part, and the record keeps its foot. Records that are only watched are not
// judged, and do not count towards most of the group. The record keeps its foot too where the arms
// lie within two tolerances of each other, as the sides of a narrow spike, between which it would
// swap; a little further apart it moves.

namespace knotfit::test {

struct ReseatingCase {
  const char* name;
  double tolerance;
  bool mostlyFitted;  // otherwise the other records lie 0.5 off the hairpin, but for one
  int watched;        // records on the hairpin that are only watched, besides
  bool reseated;
};

inline std::vector<ReseatingCase> ReseatingCases() {
  return {{"mostly fitted", 0.1, true, 0, true},
          {"mostly beyond tolerance", 0.1, false, 0, false},
          {"mostly beyond tolerance, the watched records aside", 0.1, false, 4, false},
          {"arms within two tolerances", 1.2, true, 0, false},
          {"arms 2.2 tolerances apart", 0.9, true, 0, true}};
}

/// The hairpin's cubic control polygon, along its parameter over the knots of kHairpinKnots, as
/// (position along the arms, height).
inline constexpr std::array<double, 13> kHairpinKnots = {
    0, 0, 0, 0, 1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 1, 1, 1, 1};
inline constexpr std::array<std::array<double, 2>, 9> kHairpinPolygon = {
    {{0, 0}, {3, 0}, {6, 0}, {10, 0}, {12, 1}, {10, 2}, {6, 2}, {3, 2}, {0, 2}}};

}  // namespace knotfit::test
