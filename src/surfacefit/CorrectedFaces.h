#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "geometry/Point.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {

/// A face of the caller's mesh as the last measurement with correction placed it.
struct CorrectedFace {
  std::array<Point<3>, 3> points;      ///< The records' measured points.
  std::array<Point<2>, 3> parameters;  ///< Their corrected parameters. In a closed direction each
                                       ///< lies within half a period of the one before it.
};

/// Resolves faces against the data's ParameterCorrections. The data must outlive it unchanged.
class CorrectedFaces {
 public:
  explicit CorrectedFaces(const BSSF_Data& data);

  /// Nothing unless all three corners are usable records that have a correction.
  std::optional<CorrectedFace> operator()(const BSSF_Data::FaceRecords& face) const;

 private:
  const BSSF_Data& data_;
  SurfaceDomain domain_;
  std::vector<std::size_t> firstSlots_;  // by group, as VertexRef counts them
};

/// Whether the corrected parameters keep the caller's mesh from folding over: no face that is
/// inside the domain and not a sliver in space collapses in the parameter plane, or turns against
/// the first one that turns at all. True without a mesh.
bool CorrectionsKeepOrientation(const BSSF_Data& data);

}  // namespace knotfit
