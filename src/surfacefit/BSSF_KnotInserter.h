#pragma once

#include <array>
#include <vector>

namespace knotfit {

class BSSF_Data;

/// New knots by Direction, each list in the order of choice.
using NewKnots = std::array<std::vector<double>, 2>;

/// Inserts the knots into the knot vectors, both surfaces and the constraints of `data`, which
/// must be up to date, and reports each. Knots that would add no control point are left out.
/// Returns whether any is left.
bool InsertKnotsInto(BSSF_Data& data, const NewKnots& knots);

/// A strategy that chooses where a surface needs more knots.
class BSSF_KnotInserter {
 public:
  virtual ~BSSF_KnotInserter() = default;

  /// Proposes at most `count` knots, all in one direction, from the last measurement.
  virtual NewKnots InsertKnots(const BSSF_Data& data, unsigned count) const = 0;

  /// Inserts the proposed knots, as InsertKnotsInto() does.
  bool RefineSurface(BSSF_Data& data, unsigned count) const;
};

/// Halves the spans with the largest and most widely spread deviations.
class BSSF_KI_LargestSummedDev : public BSSF_KnotInserter {
 public:
  NewKnots InsertKnots(const BSSF_Data& data, unsigned count) const override;
};

/// Rates the spans by the deviations of the mesh's faces, each credited to the direction in which
/// the distances change, and splits them near the centre of their deviations. Writes a note to
/// standard error when it proposes nothing.
class BSSF_KI_Triangulation : public BSSF_KnotInserter {
 public:
  NewKnots InsertKnots(const BSSF_Data& data, unsigned count) const override;
};

/// Halves the spans in which the corrected parameters fold or squash the mesh's triangles.
class BSSF_KI_FlippingTriangles : public BSSF_KnotInserter {
 public:
  NewKnots InsertKnots(const BSSF_Data& data, unsigned count) const override;
};

}  // namespace knotfit
