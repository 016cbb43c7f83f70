#include "surfacefit/CorrectedFaces.h"

#include <cmath>

#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/FaceShape.h"

namespace knotfit {

CorrectedFaces::CorrectedFaces(const BSSF_Data& data) : data_(data), domain_(data.Domain()) {
  firstSlots_.reserve(data.PointGroups.size() + data.NormalGroups.size());
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    firstSlots_.push_back(slot);
    if (!group.IsIgnored()) slot += group.Records.size();
  });
}

std::optional<CorrectedFace> CorrectedFaces::operator()(const BSSF_Data::FaceRecords& face) const {
  CorrectedFace corrected;
  for (int corner = 0; corner < 3; ++corner) {
    const BSSF_Data::VertexRef& vertex = face.corners[corner];
    if (!data_.IsUsable(vertex)) return std::nullopt;
    const std::size_t slot = firstSlots_[vertex.group] + vertex.record;
    if (slot >= data_.ParameterCorrections.size()) return std::nullopt;
    corrected.points[corner] = data_.RecordAt(vertex);
    Point<2>& parameter = corrected.parameters[corner] = data_.ParameterCorrections[slot];
    if (corner == 0) continue;
    for (const Direction d : kDirections) {
      parameter[d] =
          UnwrapNear(domain_.along[d], parameter[d], corrected.parameters[corner - 1][d]);
    }
  }
  return corrected;
}

bool CorrectionsKeepOrientation(const BSSF_Data& data) {
  const CorrectedFaces resolve(data);
  const SurfaceDomain domain = data.Domain();
  double orientation = 0.0;  // the sign of the first face that turns
  for (const BSSF_Data::FaceRecords& records : data.Faces()) {
    const std::optional<CorrectedFace> face = resolve(records);
    if (!face) continue;
    const auto& [p, q] = *face;
    if (ShapeOf(p[0], p[1], p[2]).IsSliver()) continue;
    const bool inside = domain.IsInside({q[0][kU], q[0][kV]}) &&
                        domain.IsInside({q[1][kU], q[1][kV]}) &&
                        domain.IsInside({q[2][kU], q[2][kV]});
    if (!inside) continue;
    if (std::abs(ShapeOf(q[0], q[1], q[2]).area) <= 0.0) return false;
    const Vector<2> e1 = q[1] - q[0];
    const Vector<2> e2 = q[2] - q[1];
    const double turn = e1[kU] * e2[kV] - e1[kV] * e2[kU];
    const double sign = turn > 0.0 ? 1.0 : turn < 0.0 ? -1.0 : 0.0;
    if (orientation == 0.0) {
      orientation = sign;
    } else if (sign == -orientation) {
      return false;
    }
  }
  return true;
}

bool BSS_Fitter::CheckParameterCorrections() const { return CorrectionsKeepOrientation(*this); }

}  // namespace knotfit
