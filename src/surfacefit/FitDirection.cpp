#include "surfacefit/FitDirection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "basis/KnotVector.h"
#include "fitting/BasisIntegrals.h"

namespace knotfit {

bool FitDirection::IsRepresentable(unsigned degree, unsigned nrCtrlPoints) {
  if (degree > kLargestDegree) return false;
  // The knots of degree + 1 functions, or of the count when that is larger, with one spare.
  const std::uint64_t count = std::max<std::uint64_t>(nrCtrlPoints, std::uint64_t{degree} + 1);
  return count + degree + 2 <= kLargestKnotCount;
}

bool FitDirection::CanBeFitted() const {
  return IsFittable(Base) && NrCtrlPoints == Base.GetNrBaseFunctions();
}

void FitDirection::SetBasis(int degree, const KnotVector& knots) {
  Base = BSplineBase(degree, knots);
  if (KnotVectorGiven) TakeOverCount();
}

void FitDirection::TakeOverCount() { NrCtrlPoints = std::max(Base.GetNrBaseFunctions(), 0); }

void FitDirection::GenerateKnots(double min, double max) {
  const int degree = Degree();
  const int order = degree + 1;
  const int count = NrCtrlPointsGiven && NrCtrlPoints >= order ? NrCtrlPoints : order;
  // All records at one parameter give a box without width, over which no basis exists.
  if (!(max > min) && min == max) {
    min -= 0.5;
    max += 0.5;
  }
  const auto at = [&](int i, int parts) {
    const double t = static_cast<double>(i) / parts;
    return (1.0 - t) * min + t * max;
  };
  std::vector<double> knots;
  if (Closed()) {
    knots.reserve(count + 1);
    for (int i = 0; i <= count; ++i) knots.push_back(at(i, count));
  } else {
    const int spans = count - degree;
    knots.reserve(count + order);
    knots.insert(knots.end(), order, min);
    for (int i = 1; i < spans; ++i) knots.push_back(at(i, spans));
    knots.insert(knots.end(), order, max);
  }
  Base = BSplineBase(degree, KnotVector(std::move(knots), Closed()));
  NrCtrlPoints = count;
}

void FitDirection::MapKnots(double first, double last) {
  KnotVector knots = Knots();
  knots.SetDomain(first, last);
  Base = BSplineBase(Degree(), std::move(knots));
}

}  // namespace knotfit
