#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace knotfit {

/// Tells a record that lies on a bend of its group's points from one that strays from them.
///
/// Where points sample a sharp bend coarsely, as at the centre of a spiral, a curve that cuts the
/// bend misses a record by many tolerances while it passes its neighbours: by their deviations the
/// record strays, and it would take the allowance for outliers, which then keeps the curve cutting
/// the bend. By the points themselves it does not: the polygon through them turns at it as it turns
/// at its neighbours. A stray point makes the polygon turn at its neighbours the other way, or far
/// less or far more, or fold back on itself.
namespace steady_bend {

/// Only a record this many tolerances off is judged by the bend: nearer, noise or a curve that has
/// not settled yet may put it beyond tolerance however the points turn, and the allowance is for
/// it.
inline constexpr double kFarOff = 10.0;
/// The polygon must turn at least this much at the record, in degrees: a gentler bend is sampled
/// finely enough for the curve to follow it, and a record off it strays.
inline constexpr double kLeastTurn = 30.0;
/// And less than this, or it folds back, as at a spike.
inline constexpr double kMostTurn = 90.0;
/// The turns at the record and at its neighbours lie within this factor of each other.
inline constexpr double kTurnRatio = 3.0;

/// The length of the difference of two unit vectors at `degrees` to each other.
inline double Chord(double degrees) { return 2.0 * std::sin(degrees * 3.141592653589793 / 360.0); }

/// Whether the polygon through `records`, in the order that `order(index)` gives as the records
/// before and after each (an index beyond the group is none), bends steadily at record `i`: it
/// turns there by kLeastTurn to kMostTurn degrees, and at each neighbour that turns, the same way,
/// within kTurnRatio times as much. Not at an end record, which has no turn of its own.
template <class Records, class Order>
bool BendsSteadilyAt(const Records& records, const Order& order, size_t i) {
  const size_t n = records.size();
  // The record, two before it and two after it, as far as there are any: chain[k] to chain[k + 1]
  // is step k.
  std::array<size_t, 5> chain{n, n, i, n, n};
  const auto inGroup = [n](size_t k) { return k < n; };
  chain[1] = order(i)[0];
  chain[3] = order(i)[1];
  if (!inGroup(chain[1]) || !inGroup(chain[3])) return false;
  chain[0] = order(chain[1])[0];
  chain[4] = order(chain[3])[1];
  const auto dot = [&](size_t a, size_t b) {
    double sum = 0.0;
    auto p = records[chain[a]].begin();
    auto q = records[chain[a + 1]].begin();
    auto r = records[chain[b]].begin();
    auto s = records[chain[b + 1]].begin();
    for (; p != records[chain[a]].end(); ++p, ++q, ++r, ++s) sum += (*q - *p) * (*s - *r);
    return sum;
  };
  const bool hasFirst = inGroup(chain[0]);
  const bool hasLast = inGroup(chain[4]);
  std::array<double, 4> length{};
  for (size_t k = hasFirst ? 0 : 1; k <= (hasLast ? 3u : 2u); ++k) {
    length[k] = std::sqrt(dot(k, k));
    if (!(length[k] > 0.0)) return false;
  }
  const auto cosine = [&](size_t a, size_t b) { return dot(a, b) / (length[a] * length[b]); };
  // The turn at chain[j] is the difference of the unit steps after and before it; two turns agree
  // where these differences point the same way.
  const auto turn = [&](size_t j) {
    return std::sqrt(std::max(0.0, 2.0 - 2.0 * cosine(j - 1, j)));
  };
  const auto agree = [&](size_t j) {
    return cosine(2, j) - cosine(2, j - 1) - cosine(1, j) + cosine(1, j - 1) > 0.0;
  };
  const double here = turn(2);
  // Written so that a NaN bends nowhere.
  if (!(here >= Chord(kLeastTurn) && here < Chord(kMostTurn))) return false;
  bool judged = false;
  for (const size_t j : {size_t{1}, size_t{3}}) {
    if (!(j == 1 ? hasFirst : hasLast)) continue;
    const double there = turn(j);
    if (!(agree(j) && kTurnRatio * there >= here && there <= kTurnRatio * here)) return false;
    judged = true;
  }
  return judged;
}

}  // namespace steady_bend
}  // namespace knotfit
