#include "basis/InsertKnotsEvenly.h"

#include <cmath>

namespace knotfit {
namespace {

// Plans at most `missing` knots, inserts them into `knots`, and returns how many. Spans of no
// length count when the shares are worked out but take none, so a pass can fall short.
int PlanPass(KnotVector& knots, int missing, std::vector<double>& plan) {
  int left = knots.UpperBound(knots.front(), 0.0) - 1;
  int right = knots.LowerBound(knots.back(), 0.0);
  int planned = 0;
  for (bool atLeft = true; left < right && planned < missing; atLeft = !atLeft) {
    const int share = (missing - planned - 1) / (right - left) + 1;
    const int spanEnd =
        atLeft ? knots.UpperBound(knots[left], 0.0) : knots.LowerBound(knots[right], 0.0);
    const double a = knots[spanEnd - 1];
    const double b = knots[spanEnd];
    const double scale = 1.0 / (share + 1.0);
    for (int i = 1; i <= share; ++i) {
      double t = (i * b + (share - i + 1) * a) * scale;
      // Near the largest double the sum overflows where the weighted ends do not.
      if (!std::isfinite(t)) t = a * ((share - i + 1) * scale) + b * (i * scale);
      plan.push_back(t);
      knots.InsertKnot(t);
    }
    planned += share;
    if (atLeft) {
      left = spanEnd + share;
      right += share;
    } else {
      right = spanEnd - 1;
    }
  }
  return planned;
}

}  // namespace

std::vector<double> PlanEvenKnots(KnotVector knots, int count) {
  std::vector<double> plan;
  while (count > 0 && knots.front() < knots.back()) count -= PlanPass(knots, count, plan);
  return plan;
}

}  // namespace knotfit
