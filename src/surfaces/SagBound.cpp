#include "surfaces/SagBound.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "basis/ParameterDomain.h"
#include "core/Types.h"

namespace knotfit {
namespace {

// The cells of one direction and what the second derivatives there need of it.
struct Cells {
  std::vector<double> breaks;  // the distinct knots from the domain's start to its end
  std::vector<int> first;      // for each cell, the first basis function that acts on it
  // For each cell, the cells that a step from it may reach, [from, to], and whether the surface is
  // once continuously differentiable across every knot among them.
  std::vector<std::array<std::size_t, 2>> reached;
  std::vector<char> smooth;
  // For each cell, the factors that turn control points into those of the first and the second
  // derivative: first[a] for the difference of functions a and a + 1 of the cell's window,
  // second[a] for that of the first derivative's a and a + 1. Zero over a knot span of no length,
  // where the function that they belong to vanishes.
  std::vector<std::vector<double>> firstFactors;
  std::vector<std::vector<double>> secondFactors;
  int degree = 0;
};

Cells CellsOf(const BSplineBase& base, double reach) {
  Cells cells;
  cells.degree = base.GetDegree();
  const KnotVector& knots = base.GetKnotVector();
  const ParameterDomain domain = DomainOf(base);
  // Which multiplicity of each break the surface is smooth across: degree - 1 at most.
  std::vector<int> multiplicity;
  for (const double knot : knots.Values()) {
    if (!(knot >= domain.min && knot <= domain.max)) continue;
    if (cells.breaks.empty() || cells.breaks.back() != knot) {
      cells.breaks.push_back(knot);
      multiplicity.push_back(0);
    }
    ++multiplicity.back();
  }
  const std::size_t count = cells.breaks.size() < 2 ? 0 : cells.breaks.size() - 1;
  // Function j lives on the knots j ... j + d + 1 of an open vector, on j - 1 ... j + d of a
  // closed one.
  const int offset = domain.closed ? -1 : 0;
  const int d = cells.degree;
  const auto knot = [&](int function, int k) { return knots[function + offset + k]; };
  const auto factor = [](double numerator, double from, double to) {
    return to > from ? numerator / (to - from) : 0.0;
  };
  std::vector<double> values(static_cast<std::size_t>(d) + 1);
  for (std::size_t c = 0; c < count; ++c) {
    const int f =
        base.EvalWindow(Midpoint(cells.breaks[c], cells.breaks[c + 1]), values.data()).first;
    cells.first.push_back(f);
    std::vector<double>& first = cells.firstFactors.emplace_back();
    std::vector<double>& second = cells.secondFactors.emplace_back();
    for (int a = 0; a < d; ++a) first.push_back(factor(d, knot(f + a, 1), knot(f + a, d + 1)));
    for (int a = 0; a + 1 < d; ++a) {
      second.push_back(factor(d - 1, knot(f + a, 2), knot(f + a, d + 1)));
    }
  }
  // A step from a cell stays within its reach of the cell, and within the domain: no path crosses
  // the domain's ends, also not those of a closed direction.
  for (std::size_t c = 0; c < count; ++c) {
    const double low = cells.breaks[c] - reach;
    const double high = cells.breaks[c + 1] + reach;
    std::size_t from = c;
    while (from > 0 && !(cells.breaks[from] < low)) --from;
    std::size_t to = c;
    while (to + 1 < count && !(cells.breaks[to + 1] > high)) ++to;
    bool smooth = true;
    for (std::size_t b = std::max<std::size_t>(from, 1); b <= to + 1 && b < count; ++b) {
      if (cells.breaks[b] >= low && cells.breaks[b] <= high) {
        smooth = smooth && multiplicity[b] <= d - 1;
      }
    }
    cells.reached.push_back({from, to});
    cells.smooth.push_back(smooth);
  }
  return cells;
}

double Length(const Vector<3>& v) { return std::sqrt(v.Dot(v)); }

// Bounds on |S_uu|, |S_uv| and |S_vv| over one knot cell.
using Bends = std::array<double, 3>;

Bends CellBends(const ControlNet<Point<3>>& net, const std::array<Cells, 2>& cells, std::size_t cu,
                std::size_t cv) {
  const int fu = cells[kU].first[cu];
  const int fv = cells[kV].first[cv];
  const int du = cells[kU].degree;
  const int dv = cells[kV].degree;
  const auto& firstU = cells[kU].firstFactors[cu];
  const auto& firstV = cells[kV].firstFactors[cv];
  const auto& secondU = cells[kU].secondFactors[cu];
  const auto& secondV = cells[kV].secondFactors[cv];
  const auto at = [&](int a, int b) { return net(fu + a, fv + b); };
  Bends bends{0.0, 0.0, 0.0};
  // Written so that a NaN makes the bound NaN.
  const auto keep = [](double& most, double value) {
    if (!(value <= most)) most = value;
  };
  for (int b = 0; b <= dv; ++b) {
    for (int a = 0; a + 1 < du; ++a) {
      const Vector<3> left = (at(a + 1, b) - at(a, b)) * firstU[a];
      const Vector<3> right = (at(a + 2, b) - at(a + 1, b)) * firstU[a + 1];
      keep(bends[0], Length((right - left) * secondU[a]));
    }
  }
  for (int a = 0; a <= du; ++a) {
    for (int b = 0; b + 1 < dv; ++b) {
      const Vector<3> left = (at(a, b + 1) - at(a, b)) * firstV[b];
      const Vector<3> right = (at(a, b + 2) - at(a, b + 1)) * firstV[b + 1];
      keep(bends[2], Length((right - left) * secondV[b]));
    }
  }
  for (int a = 0; a < du; ++a) {
    for (int b = 0; b < dv; ++b) {
      const Vector<3> twist = (at(a + 1, b + 1) - at(a + 1, b)) - (at(a, b + 1) - at(a, b));
      keep(bends[1], Length(twist * (firstU[a] * firstV[b])));
    }
  }
  return bends;
}

}  // namespace

SagBound::SagBound(const BSplineSurface<Point<3>>& surface, const Point<2>& reach) {
  // A basis too short to evaluate on its own, as a closed one of fewer functions than its order,
  // leaves every step unbounded.
  if (surface.IsEmpty() || !surface.GetBase(kU).CanEvaluate() ||
      !surface.GetBase(kV).CanEvaluate()) {
    return;
  }
  const std::array<Cells, 2> cells = {CellsOf(surface.GetBase(kU), reach[kU]),
                                      CellsOf(surface.GetBase(kV), reach[kV])};
  for (const Direction d : kDirections) breaks_[d] = cells[d].breaks;
  const std::size_t nu = cells[kU].first.size();
  const std::size_t nv = cells[kV].first.size();
  const ControlNet<Point<3>>& net = surface.GetControlNet();
  std::vector<Bends> bends(nu * nv);
  for (std::size_t cu = 0; cu < nu; ++cu) {
    for (std::size_t cv = 0; cv < nv; ++cv) bends[cu * nv + cv] = CellBends(net, cells, cu, cv);
  }
  // The largest of the bounds over the cells that a step may reach, first along u, then along v.
  const auto most = [](Bends& into, const Bends& from) {
    for (std::size_t k = 0; k < into.size(); ++k) {
      if (!(from[k] <= into[k])) into[k] = from[k];
    }
  };
  std::vector<Bends> alongU(nu * nv, Bends{0.0, 0.0, 0.0});
  for (std::size_t cu = 0; cu < nu; ++cu) {
    const auto [from, to] = cells[kU].reached[cu];
    for (std::size_t cv = 0; cv < nv; ++cv) {
      for (std::size_t c = from; c <= to; ++c) most(alongU[cu * nv + cv], bends[c * nv + cv]);
    }
  }
  const auto term = [](double reach, double bend) { return reach > 0.0 ? reach * bend : 0.0; };
  sags_.assign(nu * nv, kInfinity);
  for (std::size_t cu = 0; cu < nu; ++cu) {
    for (std::size_t cv = 0; cv < nv; ++cv) {
      if (!cells[kU].smooth[cu] || !cells[kV].smooth[cv]) continue;
      Bends reached{0.0, 0.0, 0.0};
      const auto [from, to] = cells[kV].reached[cv];
      for (std::size_t c = from; c <= to; ++c) most(reached, alongU[cu * nv + c]);
      const double sag = (term(reach[kU], term(reach[kU], reached[0])) +
                          2.0 * term(reach[kU], term(reach[kV], reached[1])) +
                          term(reach[kV], term(reach[kV], reached[2]))) /
                         8.0;
      // A NaN, from a net that is not finite, bounds nothing.
      if (sag >= 0.0) sags_[cu * nv + cv] = sag;
    }
  }
}

double SagBound::At(const Point<2>& uv) const {
  std::array<std::size_t, 2> cell{};
  for (const Direction d : kDirections) {
    const std::vector<double>& breaks = breaks_[d];
    if (breaks.size() < 2 || !(uv[d] >= breaks.front() && uv[d] <= breaks.back())) {
      return kInfinity;
    }
    // Knots are mostly even, so the cell that the share of the parameter along the domain points
    // at is tried first: a search over parameters in no order mispredicts at every other step.
    const std::size_t cells = breaks.size() - 1;
    const double share = (uv[d] - breaks.front()) / (breaks.back() - breaks.front());
    const std::size_t guess = std::min(static_cast<std::size_t>(share * cells), cells - 1);
    if (breaks[guess] <= uv[d] && (uv[d] < breaks[guess + 1] || guess + 1 == cells)) {
      cell[d] = guess;
    } else {
      const auto above = std::upper_bound(breaks.begin(), breaks.end(), uv[d]);
      cell[d] = std::min<std::size_t>(above - breaks.begin(), cells) - 1;
    }
  }
  return sags_[cell[kU] * (breaks_[kV].size() - 1) + cell[kV]];
}

}  // namespace knotfit
