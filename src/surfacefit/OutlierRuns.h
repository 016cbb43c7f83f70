#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fitting/ParameterNeighbours.h"
#include "fitting/RecordGroup.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/StraysBetween.h"

namespace knotfit {

/// Which side of `surface` `point` lies on, measured at the parameters `uv`: 1 on the side of the
/// normal, -1 on the other, 0 where that cannot be told.
int SideOf(const PointSurface& surface, const Point<2>& uv, const Point<3>& point);

/// The neighbours that judge whether record `index` of `records`, beyond tolerance, strays from
/// them (DeviationTally::JudgePoints): the nearest in each quarter and, where the record lies
/// beyond kStrayTolerances, each diagonal neighbour that is beyond tolerance too and lies off the
/// surface on the same side, as `sideOf(j)` tells; kNone in place of any other diagonal one. Such
/// a pair is a run along a feature that crosses the rows and the columns alike, as a crease at an
/// angle to both does, though no row or column neighbour of either lies beyond tolerance. A pair
/// on opposite sides is none: there the surface swings about its points. Nearer the surface, a
/// run leaves it within the bound that it keeps between its records (StraysBetweenRecords) and
/// may take the allowance: counting such runs too made fits that were right already take more
/// control points.
template <class Records, class SideOfRecord>
std::array<size_t, 8> RunNeighbours(ParameterNeighbours& neighbours, const Records& records,
                                    size_t index, SideOfRecord sideOf) {
  std::array<size_t, 8> around = neighbours.AroundDiagonally(records, index);
  const bool far = !(std::abs(records[index].Deviation) <= kStrayTolerances);
  int side = 0;
  for (size_t k = 4; k < around.size(); ++k) {
    const size_t j = around[k];
    if (j == ParameterNeighbours::kNone) continue;
    const bool beyond =
        far && IsCounted(records[j].Kind) && IsBeyondTolerance(std::abs(records[j].Deviation));
    // The side of the record itself is asked only once a diagonal neighbour is beyond.
    if (beyond && side == 0) side = sideOf(index);
    if (!beyond || side == 0 || sideOf(j) != side) around[k] = ParameterNeighbours::kNone;
  }
  return around;
}

/// Whether record `index` of `records` lies on a straight line of its neighbours, within
/// `tolerance` of it: between two neighbours on opposite sides of it (a row, a column or a
/// diagonal), where the records beyond either continue the line as straight, within `tolerance`
/// too; or, with `ends`, at the end of such a line of three records that starts beside it, as on
/// an edge. Such a record is where its neighbours put it, and a surface that lies far from it
/// misses a shape that they show: at a crease that runs along a diagonal of the rows the records
/// on the crease line up along it, while one of them that the surface cuts off looks like a lone
/// spike beside neighbours within tolerance. A spike of noise lies off every such line; so does
/// one on a bent surface that happens to lie near the chord of its neighbours, as the records
/// beyond them bend away too. For the records of a point or a normal group.
template <class Records>
bool FollowsALineOfItsNeighbours(ParameterNeighbours& neighbours, const Records& records,
                                 size_t index, double tolerance, bool ends);

/// The records of the groups of `data` not ignored, in the order of their slots, as point records,
/// and with `tolerances` the tolerance of each in the units of the system.
std::vector<SurfacePoint> RecordsOfAllGroups(const BSSF_Data& data,
                                             std::vector<double>* tolerances = nullptr);

/// Whether a record beyond kStrayTolerances, of a point or a normal group, agrees with a diagonal
/// neighbour of a run (RunNeighbours) or follows a line of its neighbours of any group
/// (FollowsALineOfItsNeighbours), also one that it ends where its foot lies on an
/// open edge and `endsOnEdges` holds: then the surface does not follow a shape that the records
/// show, however few they are against the allowance of outliers. With `endsOnEdges`, as the fit
/// ends, so does a nearer record, beyond twice the tolerance, that ends a straight line of its
/// neighbours at a kink that the surface cuts, as at the apex of a sharp crease.
bool FarRecordsShowAShape(const BSSF_Data& data, bool endsOnEdges);

}  // namespace knotfit
