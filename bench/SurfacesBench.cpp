#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "Harness.h"
#include "PlainSpline.h"
#include "mesh/DecimateMesh.h"
#include "surfaces/BSplineSurface.h"

namespace knotfit::bench {
namespace {

constexpr int kNetSize = 30;
constexpr int kNrParameters = 100000;

/// A wavy sheet, and for each parameter pair a point a little above it, as in a late iteration of a
/// fit, with a start a hundredth of a span away.
class Sheet {
 public:
  Sheet() {
    ControlNet<Point<3>> net(kNetSize, kNetSize);
    for (int i = 0; i < kNetSize; ++i) {
      for (int j = 0; j < kNetSize; ++j) {
        const Point<3> point = {i / 29.0, j / 29.0, 0.1 * std::sin(0.4 * i) * std::cos(0.3 * j)};
        net(i, j) = point;
        points_.insert(points_.end(), point.begin(), point.end());
      }
    }
    surface_ = {kPlainDegree, kPlainDegree, KnotVector(knots_), KnotVector(knots_), net};
    for (int k = 0; k < kNrParameters; ++k) {
      const double u = us_[k];
      const double v = vs_[k];
      Point<3> target = surface_.Eval(u, v);
      target += surface_.Normal(u, v) * 0.001;
      targets_.push_back(target);
    }
  }

  void Plain() const {
    for (int k = 0; k < kNrParameters; ++k) {
      benchmark::DoNotOptimize(PlainSurfacePoint(knots_, points_, us_[k], vs_[k]));
    }
  }

  void Eval() const {
    for (int k = 0; k < kNrParameters; ++k) benchmark::DoNotOptimize(surface_.Eval(us_[k], vs_[k]));
  }

  void Invert() const {
    constexpr double kOffset = 1.0 / (kNetSize - kPlainDegree) / 100;
    for (int k = 0; k < kNrParameters; ++k) {
      Point<2> uv = {us_[k] + kOffset, vs_[k] - kOffset};
      benchmark::DoNotOptimize(surface_.InvertPoint(uv, targets_[k], kMoveBoth, 10));
    }
  }

 private:
  std::vector<double> knots_ = PlainKnots(kNetSize);
  std::vector<double> us_ = RandomParameters(kNrParameters, 1);
  std::vector<double> vs_ = RandomParameters(kNrParameters, 2);
  std::vector<double> points_;
  std::vector<Point<3>> targets_;
  BSplineSurface<Point<3>> surface_;
};

template <void (Sheet::*Operation)() const>
double InPlainEvaluations() {
  const Sheet sheet;
  return TimeRatio([&] { (sheet.*Operation)(); }, [&] { sheet.Plain(); });
}

const Figure kEval("surfaces/Eval, in plain surface evaluations", 2.0,
                   InPlainEvaluations<&Sheet::Eval>);
const Figure kInvert("surfaces/InvertPoint by both parameters, in plain surface evaluations", 9.0,
                     InPlainEvaluations<&Sheet::Invert>);

const Figure kAllocations("surfaces/Eval and InvertPoint, allocations", 0.0, [] {
  const Sheet sheet;
  const auto work = [&] {
    sheet.Eval();
    sheet.Invert();
  };
  work();  // the first calls size the buffers
  return CountAllocations(work);
});

// A constraint surface whose control points are all held to planes, as next to a boundary with
// given normals. Blending two planes combines their spanning points.
const Figure kFlatAllocations("surfaces/Eval over flats, allocations", 0.0, [] {
  ControlNet<AffinSpace<3>> net(kNetSize, kNetSize);
  for (int i = 0; i < kNetSize; ++i) {
    for (int j = 0; j < kNetSize; ++j) {
      net(i, j) = AffinSpace<3>(3, std::vector<double>{1.0, 0.1 * i, 0.2 * j, 1.0});
    }
  }
  const std::vector<double> knots = PlainKnots(kNetSize);
  const BSplineSurface<AffinSpace<3>> flats(kPlainDegree, kPlainDegree, KnotVector(knots),
                                            KnotVector(knots), net);
  const std::vector<double> us = RandomParameters(1000, 1);
  const std::vector<double> vs = RandomParameters(1000, 2);
  const auto work = [&] {
    for (std::size_t k = 0; k < us.size(); ++k) benchmark::DoNotOptimize(flats.Eval(us[k], vs[k]));
  };
  work();
  return CountAllocations(work);
});

/// Adds the triangles of a grid of `size` x `size` vertices, ids row by row, to a new mesh.
void AddGrid(unsigned size) {
  DecimateMesh mesh(4, 6, 4);
  for (unsigned row = 0; row + 1 < size; ++row) {
    for (unsigned col = 0; col + 1 < size; ++col) {
      const unsigned corner = row * size + col;
      std::array<unsigned, 3> lower = {corner, corner + size, corner + size + 1};
      std::array<unsigned, 3> upper = {corner, corner + size + 1, corner + 1};
      mesh.AddFace(3, lower.data());
      mesh.AddFace(3, upper.data());
    }
  }
  benchmark::DoNotOptimize(mesh.Faces().data());
}

// 2 x 221^2 faces are 9.97 times 2 x 70^2.
const Figure kMeshScaling("mesh/DecimateMesh::AddFace, ten times the faces, in times the time",
                          15.0,
                          [] { return TimeRatio([] { AddGrid(222); }, [] { AddGrid(71); }); });

}  // namespace
}  // namespace knotfit::bench
