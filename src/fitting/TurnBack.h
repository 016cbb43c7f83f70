#pragma once

#include <algorithm>
#include <cstddef>

namespace knotfit {

/// How many times longer than the chord of its ends the polygon over a step and the steps beside
/// it runs where the points turn back on themselves, as at a cusp.
inline constexpr double kTurnBack = 2.0;

/// The polygon over a step between neighbouring points and the step on either side of it.
struct TurnBack {
  double polygon = 0.0;  // its length
  double longest = 0.0;  // its longest step
  bool back = false;     // whether it turns back: more than kTurnBack times its chord
};

/// The turn over the step from point k to point k + 1 of `count` points in order. `step(j)` is
/// the distance from point j to point j + 1 and `chord(a, b)` that from point a to point b. An open
/// run (`wraps` false) cuts the polygon at its ends; a closed one runs it round the seam, and then
/// the indices passed lie in [count - 1, 2 count + 2), for the caller to take modulo count.
template <class Step, class Chord>
TurnBack TurnBackAt(size_t k, size_t count, bool wraps, const Step& step, const Chord& chord) {
  const size_t from = wraps ? k + count - 1 : k > 0 ? k - 1 : k;
  const size_t to = wraps ? k + count + 2 : std::min(k + 2, count - 1);
  TurnBack turn;
  for (size_t j = from; j < to; ++j) {
    const double length = step(j);
    turn.polygon += length;
    turn.longest = std::max(turn.longest, length);
  }
  turn.back = turn.polygon > kTurnBack * chord(from, to);
  return turn;
}

}  // namespace knotfit
