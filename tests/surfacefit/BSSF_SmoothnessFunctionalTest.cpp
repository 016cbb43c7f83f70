#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "surfacefit/BSSF_SmoothnessFunctional.h"
#include "surfacefit/FitFixtures.h"

namespace knotfit::test {
namespace {

using Mode = BSSF_SmoothnessFunctional::SmoothingMode;
using Make = std::function<std::unique_ptr<BSSF_SmoothnessFunctional>(Mode)>;

Make Area() {
  return [](Mode mode) { return std::make_unique<BSSF_FN_Area>(mode); };
}
Make Curvature(double coupling = 0.0) {
  return [coupling](Mode mode) { return std::make_unique<BSSF_FN_Curvature>(mode, coupling); };
}
Make Oscillation() {
  return [](Mode mode) { return std::make_unique<BSSF_FN_Oscillation>(mode); };
}

// Data over the surface's knots, with one record so that a system can be allocated.
BSSF_Data DataOver(const Surface3& surface) {
  BSSF_Data data;
  data.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 0.5, 0.5)}, 1.0));
  data.Update();
  TakeKnots(data, surface);
  data.FittedSurface = surface;
  return data;
}

const NaiveBasis kLinear{1, {0, 0, 1, 1}};
const NaiveBasis kQuadratic{2, {0, 0, 0, 1, 1, 1}};

TEST(BSSF_SmoothnessFunctional, EvaluateGivesTheIntegralsOfSimplePatches) {
  const Polynomial plane = {{{{1, 1, 0}}, {{1, 0, 1}}, {}}};
  const Polynomial twisted = {{{{1, 1, 0}}, {{1, 0, 1}}, {{1, 1, 1}}}};
  const Polynomial saddle = {{{{1, 1, 0}}, {{1, 0, 1}}, {{1, 2, 0}, {-1, 0, 2}}}};
  const Polynomial wave = {{{{1, 1, 0}}, {{1, 0, 1}}, {{1, 2, 1}}}};
  const struct {
    std::string name;
    Make make;
    Mode mode;
    NaiveBasis u;
    NaiveBasis v;
    Polynomial f;
    double value;
  } cases[] = {
      {"area of the unit square", Area(), Mode::kBothDirections, kLinear, kLinear, plane, 2.0},
      {"area along u", Area(), Mode::kAlongU, kLinear, kLinear, plane, 1.0},
      {"thin plate of a twist", Curvature(), Mode::kBothDirections, kLinear, kLinear, twisted, 2.0},
      {"Laplacian of a twist", Curvature(1.0), Mode::kBothDirections, kLinear, kLinear, twisted,
       0.0},
      {"thin plate of a saddle", Curvature(), Mode::kBothDirections, kQuadratic, kQuadratic, saddle,
       8.0},
      {"Laplacian of a saddle", Curvature(1.0), Mode::kBothDirections, kQuadratic, kQuadratic,
       saddle, 0.0},
      {"saddle along v", Curvature(), Mode::kAlongV, kQuadratic, kQuadratic, saddle, 4.0},
      {"oscillation", Oscillation(), Mode::kBothDirections, kQuadratic, kLinear, wave, 4.0},
      {"oscillation along u", Oscillation(), Mode::kAlongU, kQuadratic, kLinear, wave, 0.0},
      {"oscillation along v", Oscillation(), Mode::kAlongV, kQuadratic, kLinear, wave, 0.0},
      {"another mode", Area(), static_cast<Mode>(7), kLinear, kLinear, plane, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BSSF_Data data = DataOver(PolynomialSurface(c.u, c.v, c.f));
    const auto term = c.make(c.mode);
    term->Weight = 5.0;  // the value is the plain integral
    EXPECT_NEAR(term->Evaluate(data, false), c.value, 1e-12);
    EXPECT_EQ(term->Value, term->Evaluate(data, true));
  }
}

// K P for a net, by control point.
std::vector<Vector<3>> Gradient(BSSF_Data& data, const ControlNet<Point<3>>& net) {
  const SystemTerm& term = data.System.Smoothness();
  const int nV = net.dim(kV);
  std::vector<Vector<3>> gradient(data.Layout.Count());
  for (int row = 0; row < data.Layout.Count(); ++row) {
    const auto couplings = term.Couplings(row);
    for (int slot = 0; slot < static_cast<int>(couplings.size()); ++slot) {
      const int column = term.Column(row, slot);
      gradient[row].AddScaled(couplings[slot], net(column / nV, column % nV));
    }
  }
  return gradient;
}

// P^T K P from the assembled smoothness part of the system.
double AssembledEnergy(BSSF_Data& data, const ControlNet<Point<3>>& net) {
  const std::vector<Vector<3>> gradient = Gradient(data, net);
  const int nV = net.dim(kV);
  double energy = 0.0;
  for (int row = 0; row < data.Layout.Count(); ++row) {
    energy += gradient[row].Dot(net(row / nV, row % nV) - Point<3>{});
  }
  return energy;
}

struct EnergyCase {
  std::string name;
  Make make;
  NaiveBasis u;
  NaiveBasis v;
};

std::vector<EnergyCase> EnergyCases() {
  const NaiveBasis openCubic{3, {0, 0, 0, 0, 0.3, 0.6, 0.6, 1.4, 1.4, 1.4, 1.4}};
  const NaiveBasis closedCubic{3, {0, 0.2, 0.45, 0.7, 0.7, 1, 1.5}, true};
  const NaiveBasis closedQuadratic{2, {-1, -0.5, 0.25, 1}, true};
  const NaiveBasis fewClosed{3, {0, 1, 2.5, 3, 4}, true};  // fewer functions than the band is wide
  const NaiveBasis quartic{4, {0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1}};
  const NaiveBasis high{12, std::vector<double>(13, 0.0)};
  NaiveBasis highOpen = high;
  highOpen.knots.insert(highOpen.knots.end(), 13, 2.0);
  return {
      {"area, open", Area(), openCubic, kQuadratic},
      {"area, closed", Area(), closedCubic, closedQuadratic},
      {"thin plate, closed in u", Curvature(), closedCubic, openCubic},
      {"coupled curvature, closed in v", Curvature(0.4), quartic, closedQuadratic},
      {"curvature of degree 1", Curvature(0.3), kLinear, openCubic},
      {"curvature, few closed functions", Curvature(0.6), fewClosed, kQuadratic},
      {"oscillation, open", Oscillation(), quartic, openCubic},
      {"oscillation, closed", Oscillation(), closedCubic, fewClosed},
      {"oscillation of degree 2", Oscillation(), kQuadratic, quartic},
      {"curvature of degree 12", Curvature(), highOpen, kQuadratic},
  };
}

TEST(BSSF_SmoothnessFunctional, TheAssembledFormOfANetIsItsIntegral) {
  for (const auto& [name, make, u, v] : EnergyCases()) {
    for (const Mode mode : {Mode::kBothDirections, Mode::kAlongU, Mode::kAlongV}) {
      SCOPED_TRACE(name + ", mode " + std::to_string(mode));
      const Surface3 surface = MakeSurface(u, v);
      BSSF_Data data = DataOver(surface);
      ASSERT_TRUE(data.AllocateSystem());
      const auto term = make(mode);
      ASSERT_TRUE(term->SetupSystem(data));
      const double integral = term->Evaluate(data, false);
      const double energy = AssembledEnergy(data, surface.GetControlNet());
      EXPECT_NEAR(energy, integral, 1e-9 * std::max(1.0, std::abs(integral)));
    }
  }
}

TEST(BSSF_SmoothnessFunctional, EachTermVanishesOnThePolynomialsBelowItsOrder) {
  const NaiveBasis u{3, {0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1}};
  const NaiveBasis v{3, {0, 0, 0, 0, 0.5, 2, 2, 2, 2}};
  const Polynomial constant = {{{{1.5, 0, 0}}, {{-2, 0, 0}}, {{0.25, 0, 0}}}};
  const Polynomial linear = {{{{1, 1, 0}, {0.5, 0, 0}}, {{1, 0, 1}}, {{2, 1, 0}, {-3, 0, 1}}}};
  const Polynomial quadratic = {{{{1, 2, 0}}, {{1, 1, 1}, {2, 0, 2}}, {{3, 1, 0}, {-1, 0, 2}}}};
  const struct {
    std::string name;
    Make make;
    Polynomial f;
  } cases[] = {
      {"area, constant", Area(), constant},
      {"curvature, constant", Curvature(0.3), constant},
      {"curvature, linear", Curvature(0.3), linear},
      {"oscillation, linear", Oscillation(), linear},
      {"oscillation, quadratic", Oscillation(), quadratic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Surface3 surface = PolynomialSurface(u, v, c.f);
    BSSF_Data data = DataOver(surface);
    ASSERT_TRUE(data.AllocateSystem());
    const auto term = c.make(Mode::kBothDirections);
    term->SetupSystem(data);
    for (const Vector<3>& row : Gradient(data, surface.GetControlNet())) {
      EXPECT_LT(row.Norm(2), 1e-10);
    }
  }

  // Around a closed direction a constant is the only such polynomial.
  const NaiveBasis closed{3, {0, 0.3, 0.5, 0.9, 1.2}, true};
  const Surface3 constantRing = MakeSurface(closed, v, [](int, int) { return Point<3>{1, 2, 3}; });
  for (const Make& make : {Area(), Curvature(), Oscillation()}) {
    BSSF_Data data = DataOver(constantRing);
    ASSERT_TRUE(data.AllocateSystem());
    make(Mode::kBothDirections)->SetupSystem(data);
    for (const Vector<3>& row : Gradient(data, constantRing.GetControlNet())) {
      EXPECT_LT(row.Norm(2), 1e-10);
    }
  }
}

TEST(BSSF_SmoothnessFunctional, TablesFollowTheKnots) {
  Surface3 surface = MakeSurface(kQuadratic, {3, {0, 0, 0, 0, 1, 1, 1, 1}});
  BSSF_Data data = DataOver(surface);
  BSSF_FN_Curvature term;
  ASSERT_TRUE(data.AllocateSystem());
  term.SetupSystem(data);
  surface.InsertKnot(kU, 0.3, 1);
  surface.InsertKnot(kV, 0.6, 1);
  data.SetSurface(surface);
  ASSERT_TRUE(data.AllocateSystem());
  term.Prepare(data);
  term.Assemble(data);
  EXPECT_NEAR(AssembledEnergy(data, surface.GetControlNet()), term.Evaluate(data, false), 1e-9);
}

TEST(BSSF_SmoothnessFunctional, TheOscillationTermWritesItsTablesOnlyWhenAskedTo) {
  const Surface3 surface = MakeSurface({3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}}, kQuadratic);
  BSSF_Data data = DataOver(surface);
  std::remove("/tmp/int_v.txt");
  BSSF_FN_Oscillation quiet;
  quiet.ComputeIntegrals(data);
  EXPECT_FALSE(std::ifstream("/tmp/int_v.txt").is_open());

  BSSF_FN_Oscillation term;
  term.DumpIntegrals = true;
  testing::internal::CaptureStderr();
  term.ComputeIntegrals(data);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // every coefficient has its mirror
  std::ifstream tables("/tmp/int_v.txt");
  std::string first;
  std::getline(tables, first);
  EXPECT_EQ(first, "integrals_v[0]");
  int headings = 1;
  for (std::string line; std::getline(tables, line);)
    headings += line.rfind("integrals_v[", 0) == 0;
  EXPECT_EQ(headings, 8);
}

}  // namespace
}  // namespace knotfit::test
