#include "surfacefit/KnotRemoval.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/KnotHold.h"

namespace knotfit {
namespace {

// Takes the knots that lost their hold out of `base`, a basis of `direction`, the one inserted
// last first: the stage's latest choice is the one that the records have held the least. Each is
// judged on the knots that the others before it left, since a knot out widens its neighbours'
// spans. Only knots that went in firmly come out: one let in by a looser hold went where the rows
// held no knot, and out again it sends the inserter back to the same strait; near the open edge of
// a scan with normals, such a knot taken out left the surface short of a corner record, which the
// fit then spent as an outlier 4 tolerances off, and it succeeded where it failed before.
// Returns whether any came out.
bool TakeOut(BSSF_Data& data, const KnotHold& holds, Direction direction, BSplineBase& base) {
  KnotRemovals& removals = data.Removals[direction];
  InsertedHolds& inserted = data.Inserted[direction];
  bool changed = false;
  for (bool again = true; again;) {
    again = false;
    const std::span<const double> values = base.GetKnotVector().Values();
    if (!removals.MayTakeOut(values.size())) break;
    const std::vector<double> removable = removals.Removable(values);
    for (auto entry = inserted.rbegin(); entry != inserted.rend(); ++entry) {
      const double knot = entry->first;
      if (entry->second != HoldLevel::kFirm ||
          !std::binary_search(removable.begin(), removable.end(), knot) ||
          holds.Keeps(direction, base, knot, inserted)) {
        continue;
      }
      std::vector<double> fewer(values.begin(), values.end());
      fewer.erase(std::find(fewer.begin(), fewer.end(), knot));
      base = BSplineBase(base.GetDegree(),
                         KnotVector(std::move(fewer), base.GetKnotVector().GetClosed()));
      removals.TakenOut(knot);
      inserted.erase(std::next(entry).base());
      changed = again = true;
      break;
    }
  }
  return changed;
}

}  // namespace

void NoteInsertedHolds(BSSF_Data& data, const NewKnots& knots) {
  if (knots[kU].empty() && knots[kV].empty()) return;
  const KnotHold holds(data);
  for (const Direction d : kDirections) {
    for (const double knot : knots[d]) {
      data.Inserted[d].emplace_back(knot, holds.Around(d, data.Along(d).Base, knot));
    }
  }
}

bool TakeOutUnheldKnots(BSSF_Data& data) {
  const auto firm = [](const auto& entry) { return entry.second == HoldLevel::kFirm; };
  if (std::none_of(data.Inserted[kU].begin(), data.Inserted[kU].end(), firm) &&
      std::none_of(data.Inserted[kV].begin(), data.Inserted[kV].end(), firm)) {
    return false;
  }
  data.Update();
  if (data.ConstraintsInForce()) return false;
  const KnotHold holds(data);
  bool changed = false;
  for (const Direction d : kDirections) {
    if (data.Inserted[d].empty()) continue;
    BSplineBase base(data.Along(d).Degree(), data.Along(d).Knots());
    if (!TakeOut(data, holds, d, base)) continue;
    data.RestoreKnotVector(d, base.GetKnotVector());
    changed = true;
  }
  if (!changed) return false;
  data.SurfaceValid = false;
  data.ReferenceSurfaceValid = false;
  data.DropSampleCache();
  return true;
}

}  // namespace knotfit
