#include "surfacefit/OutlierRuns.h"

#include <array>
#include <cmath>

#include "fitting/OutlierSelection.h"

namespace knotfit {

int SideOf(const PointSurface& surface, const Point<2>& uv, const Point<3>& point) {
  if (surface.IsEmpty()) return 0;
  const double across = (point - surface.Eval(uv)).Dot(surface.Normal(uv));
  return across > 0.0 ? 1 : across < 0.0 ? -1 : 0;
}

bool RunsAlongDiagonals(const BSSF_Data& data) {
  if (!data.SurfaceValid) return false;
  const PointSurface& surface = data.FittedSurface;
  ParameterNeighbours neighbours;
  for (const auto& group : data.PointGroups) {
    if (group.IsIgnored()) continue;
    neighbours.Reset();
    const auto& records = group.Records;
    const auto sideOf = [&](size_t j) { return SideOf(surface, records[j].Parameter, records[j]); };
    for (size_t index = 0; index < records.size(); ++index) {
      if (!IsCounted(records[index].Kind)) continue;
      const double deviation = std::abs(records[index].Deviation);
      if (!(deviation > kStrayTolerances)) continue;
      const std::array<size_t, 8> around = RunNeighbours(neighbours, records, index, sideOf);
      for (size_t k = 4; k < around.size(); ++k) {
        if (around[k] == ParameterNeighbours::kNone) continue;
        const double partner[] = {std::abs(records[around[k]].Deviation)};
        if (!OutlierSelection::Strays(deviation, partner)) return true;
      }
    }
  }
  return false;
}

}  // namespace knotfit
