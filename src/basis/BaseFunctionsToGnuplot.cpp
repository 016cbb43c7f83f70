#include "basis/BaseFunctionsToGnuplot.h"

#include <deque>
#include <fstream>

#include "core/Notify.h"
#include "core/Types.h"

namespace knotfit {
namespace {

bool Refuse(const char* reason) {
  Notify("BaseFunctionsToGnuplot", kWarning, reason);
  return false;
}

class Plotter {
 public:
  Plotter(const PlotStreams& streams, BaseFunctions& basis, int maxOrder)
      : streams_(streams), basis_(basis), maxOrder_(maxOrder) {}

  // One line to every stream, after `lead`.
  void WriteLimit(double t, Side side, const char* lead = "") {
    basis_.SetSide(side);
    const double* const* rows = basis_.Buffer(t, maxOrder_);
    const int nrFunctions = basis_.GetNrBaseFunctions();
    for (int k = 0; k < nrFunctions; ++k) {
      const int entry = FloorMod(k - basis_.GetFirstIndex(), nrFunctions);
      for (int order = 0; order <= maxOrder_; ++order) {
        std::ostream& out = *streams_[k][order] << lead << t << ' ';
        const bool inWindow = entry < basis_.GetNrValues() && order <= basis_.GetNrDerivatives();
        (inWindow ? out << rows[order][entry] : out << '0') << std::endl;
      }
    }
  }

  void WriteInterior(double t) {
    WriteLimit(t, Side::kLeft);
    if (basis_.GetContinuity() < maxOrder_) WriteLimit(t, Side::kRight, "\n");
  }

  void WriteKnotsBetween(double a, double b) {
    const KnotVector& knots = basis_.GetKnotVector();
    for (auto knot = knots.UpperBound(a); knot < knots.end() && *knot < b;
         knot = knots.UpperBound(*knot)) {
      WriteInterior(*knot);
    }
  }

 private:
  const PlotStreams& streams_;
  BaseFunctions& basis_;
  int maxOrder_;
};

}  // namespace

bool BaseFunctionsToGnuplot(const PlotStreams* streams, BaseFunctions& basis, int samples,
                            int maxOrder) {
  if (!streams) return false;
  const double min = basis.GetMin();
  const double max = basis.GetMax();
  if (!(min < max)) return Refuse("lower parameter > upper parameter");

  const Side callersSide = basis.GetSide();
  Plotter plotter(*streams, basis, maxOrder);
  plotter.WriteLimit(min, Side::kRight);
  double previous = min;
  for (int i = 1; i <= samples; ++i) {
    const double share = i / (samples + 1.0);
    const double t = max * share + min * (1.0 - share);
    plotter.WriteKnotsBetween(previous, t);
    plotter.WriteInterior(t);
    previous = t;
  }
  plotter.WriteKnotsBetween(previous, max);
  plotter.WriteLimit(max, Side::kLeft);
  basis.SetSide(callersSide);
  return true;
}

bool BaseFunctionsToGnuplot(const std::string& prefix, BaseFunctions& basis, int samples,
                            int maxOrder) {
  std::deque<std::ofstream> files;  // keeps its elements in place as it grows
  PlotStreams streams;
  for (int k = 0; k < basis.GetNrBaseFunctions(); ++k) {
    streams.emplace_back();
    for (int order = 0; order <= maxOrder; ++order) {
      files.emplace_back(prefix + std::to_string(k) + '_' + std::to_string(order));
      if (!files.back()) return Refuse("unable to open file");
      streams.back().push_back(&files.back());
    }
  }
  return BaseFunctionsToGnuplot(&streams, basis, samples, maxOrder);
}

}  // namespace knotfit
