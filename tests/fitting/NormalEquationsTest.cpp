#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "fitting/NormalEquations.h"
#include "support/DenseReference.h"

namespace knotfit::test {
namespace {

constexpr int kDim = 3;
using Flat3 = AffinSpace<3>;

Flat3 PointFlat(double x, double y, double z) { return Flat3(Point<3>{x, y, z}); }
Flat3 LineFlat(double shift) { return Join(PointFlat(shift, 2, 3), PointFlat(1, 3 - shift, 3)); }
Flat3 PlaneFlat(double shift) { return Join(LineFlat(shift), PointFlat(2, 2, 7 + shift)); }

struct SystemCase {
  std::string name;
  int count;
  int halfBandwidth;
  bool cyclic;
  bool coupled;
  std::vector<Flat3> flats;  ///< None: every control point is free.
  bool zeroLead = false;     ///< The data couple the first control point with itself by 0.
};

std::vector<SystemCase> SystemCases() {
  const Flat3 fixed = PointFlat(1, -1, 0.5);
  std::vector<Flat3> ends(12);
  ends[0] = fixed;
  ends[1] = LineFlat(0.3);
  ends[10] = PlaneFlat(-0.2);
  ends[11] = PointFlat(4, 4, 4);
  return {
      {"full", 5, 3, false, false, {}},
      {"band", 12, 2, false, false, {}},
      {"band with fixed points",
       12,
       2,
       false,
       false,
       {fixed, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, fixed}},
      {"cyclic band", 11, 2, true, false, {}},
      {"cyclic, fixed across the seam",
       11,
       2,
       true,
       false,
       {fixed, {}, {}, {}, {}, {}, {}, {}, {}, {}, fixed}},
      {"coupled band", 12, 1, false, true, {}},
      {"coupled cyclic", 12, 1, true, true, {}},
      {"coupled full", 4, 1, false, true, {}},
      // Few control points next to the band of their coordinates: pivoted, though band-stored.
      {"coupled band over few control points, zero first pivot", 4, 1, false, true, {}, true},
      {"coupled cyclic over few control points, zero first pivot", 5, 1, true, true, {}, true},
      {"bordered", 12, 2, false, false, ends},
      {"bordered and coupled", 12, 2, false, true, ends},
      {"border alone", 3, 2, false, false, {LineFlat(1), PlaneFlat(0), fixed}},
  };
}

double DataCoupling(const SystemCase& system, int i, int j) {
  if (system.zeroLead && i == 0 && j == 0) return 0.0;
  return i == j ? 10.0 + i : std::sin(7.0 * i + 3.0 * j);
}
double SmoothCoupling(int i, int j) { return i == j ? 2.0 : -std::cos(2.0 * i + j); }
double DataRhs(int i, int c) { return std::sin(i + 1.7 * c) * (i + 1); }

// Couplings of every pair of control points within the band, cyclically when asked.
template <class Visit>
void ForEachPair(const SystemCase& system, Visit visit) {
  for (int i = 0; i < system.count; ++i) {
    for (int offset = -system.halfBandwidth; offset <= system.halfBandwidth; ++offset) {
      int j = i + offset;
      if (system.cyclic) j = (j + system.count) % system.count;
      if (j < 0 || j >= system.count) continue;
      visit(i, j);
    }
  }
}

// The constrained solution of data + weight * smoothness by plain elimination: each admissible
// control point is origin + directions * unknowns, and its equations are projected on directions.
std::vector<double> DenseSolution(const SystemCase& system, const ControlPointLayout& layout,
                                  double weight) {
  const int size = system.count * kDim;
  DenseMatrix a = DenseZero(size, size);
  DenseVector b(size);
  ForEachPair(system, [&](int i, int j) {
    for (int c = 0; c < kDim; ++c) {
      a[i * kDim + c][j * kDim + c] += DataCoupling(system, i, j) + weight * SmoothCoupling(i, j);
    }
  });
  for (int i = 0; i < system.count; ++i) {
    for (int c = 0; c < kDim; ++c) b[i * kDim + c] = DataRhs(i, c);
  }
  // Columns: the unknowns; rows: the equations kept.
  DenseMatrix toPoints;
  DenseVector origin(size);
  DenseMatrix rows;
  const auto column = [&](int point, const double* direction) {
    DenseVector mapped(size);
    for (int c = 0; c < kDim; ++c) mapped[point * kDim + c] = direction[c];
    toPoints.push_back(mapped);
    rows.push_back(mapped);
  };
  for (int i = 0; i < system.count; ++i) {
    if (layout.IsFree(i)) {
      for (int c = 0; c < kDim; ++c) {
        double axis[kDim] = {0, 0, 0};
        axis[c] = 1.0;
        column(i, axis);
      }
      continue;
    }
    for (int c = 0; c < kDim; ++c) origin[i * kDim + c] = layout.Origin(i)[c];
    for (int u = 0; u < layout.NrDirections(i); ++u) column(i, layout.Direction(i, u).data());
  }
  const int unknowns = static_cast<int>(toPoints.size());
  const DenseVector shifted = DenseProduct(a, origin);
  DenseMatrix reduced = DenseZero(unknowns, unknowns);
  DenseVector rhs(unknowns);
  for (int r = 0; r < unknowns; ++r) {
    for (int k = 0; k < size; ++k) rhs[r] += rows[r][k] * (b[k] - shifted[k]);
    for (int u = 0; u < unknowns; ++u) {
      for (int k = 0; k < size; ++k) {
        for (int l = 0; l < size; ++l) reduced[r][u] += rows[r][k] * a[k][l] * toPoints[u][l];
      }
    }
  }
  const DenseVector solution = DenseSolve(reduced, rhs);
  DenseVector points = origin;
  for (int u = 0; u < unknowns; ++u) {
    for (int k = 0; k < size; ++k) points[k] += toPoints[u][k] * solution[u];
  }
  return points;
}

NormalEquations Assembled(const SystemCase& system, const ControlPointLayout& layout) {
  NormalEquations equations;
  EXPECT_TRUE(equations.Allocate(layout, {system.halfBandwidth, system.cyclic, system.coupled}));
  SystemTerm& data = equations.Data();
  SystemTerm& smoothness = equations.Smoothness();
  ForEachPair(system, [&](int i, int j) {
    data.Add(i, j, DataCoupling(system, i, j));
    smoothness.Add(i, j, SmoothCoupling(i, j));
  });
  for (int i = 0; i < system.count; ++i) {
    for (int c = 0; c < kDim; ++c) data.Rhs(i)[c] = DataRhs(i, c);
  }
  return equations;
}

TEST(NormalEquations, SolvesDataPlusWeightedSmoothnessInsideTheConstraints) {
  for (const SystemCase& system : SystemCases()) {
    SCOPED_TRACE(system.name);
    const ControlPointLayout layout(kDim, system.count, std::span<const Flat3>(system.flats));
    NormalEquations equations = Assembled(system, layout);
    // Each weight is formed afresh, so a huge one leaves no trace in the next.
    for (const double weight : {0.0, 0.7, 1e18, 0.7, -0.3}) {
      SCOPED_TRACE(weight);
      ASSERT_TRUE(equations.Factorize(weight));
      const auto solution = equations.Solve();
      ASSERT_TRUE(solution);
      if (weight == 1e18) continue;
      const std::vector<double> expected = DenseSolution(system, layout, weight);
      ASSERT_EQ(solution->size(), expected.size());
      for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR((*solution)[k], expected[k], 1e-11);
    }
  }
}

TEST(NormalEquations, WritesTheSystemMatrixAsItIsStoredForFactorising) {
  constexpr double kWeight = 0.7;
  for (const SystemCase& system : SystemCases()) {
    SCOPED_TRACE(system.name);
    const ControlPointLayout layout(kDim, system.count, std::span<const Flat3>(system.flats));
    const NormalEquations equations = Assembled(system, layout);
    std::stringstream text;
    equations.Output(text, kWeight, "\n");

    // The matrix holds the unknowns of the free control points alone: for a bordered system, the
    // band part, and for a regular one all, stored full where its band would be no narrower.
    const int free = layout.NrFree();
    const bool regular = layout.IsRegular();
    const bool uncoupled = regular && !system.coupled;
    const int coordinates = uncoupled ? 1 : kDim;
    const int order = coordinates * free;
    const int halfBandwidth = (system.halfBandwidth + 1) * coordinates - 1;
    std::unique_ptr<MatrixAsymmetric> read;
    if (regular && 2 * halfBandwidth + 1 >= order) {
      read = std::make_unique<MatrixF>();
    } else if (regular && system.cyclic) {
      read = std::make_unique<MatrixBF>(1, 0, 0, ZERO);
    } else {
      read = std::make_unique<MatrixB>();
    }
    read->Input(text);
    ASSERT_TRUE(text);
    const MatrixF matrix(*read, COPY);
    ASSERT_EQ(matrix.GetRows(), order);
    ASSERT_EQ(matrix.GetCols(), order);
    DenseMatrix expected = DenseZero(order, order);
    const auto unknown = [&](int point, int c) {
      const int rank = layout.Entries()[point].index;
      return uncoupled ? rank : regular ? kDim * rank + c : rank + c * free;
    };
    ForEachPair(system, [&](int i, int j) {
      if (!layout.IsFree(i) || !layout.IsFree(j)) return;
      for (int c = 0; c < coordinates; ++c) {
        expected[unknown(i, c)][unknown(j, c)] +=
            DataCoupling(system, i, j) + kWeight * SmoothCoupling(i, j);
      }
    });
    for (int r = 0; r < order; ++r) {
      for (int c = 0; c < order; ++c) EXPECT_NEAR(matrix[r][c], expected[r][c], 1e-13);
    }

    // Then a right-hand side for each coordinate, or one over all unknowns.
    MatrixF rhs;
    rhs.Input(text);
    ASSERT_TRUE(text);
    EXPECT_EQ(rhs.GetRows(), layout.NrUnknowns() / (uncoupled ? kDim : 1));
    EXPECT_EQ(rhs.GetCols(), uncoupled ? kDim : 1);
  }
}

TEST(NormalEquations, RefusesWhatCannotBeSolved) {
  const SystemCase band{"band", 12, 2, false, false, {}};
  const ControlPointLayout free(kDim, 12, std::span<const Flat3>());

  NormalEquations singular;
  ASSERT_TRUE(singular.Allocate(free, {2, false, false}));
  EXPECT_FALSE(singular.Factorize(0.0));
  EXPECT_FALSE(singular.Solve());

  NormalEquations infinite = Assembled(band, free);
  infinite.Data().Rhs(3)[1] = INFINITY;
  ASSERT_TRUE(infinite.Factorize(0.0));
  EXPECT_FALSE(infinite.Solve());

  const std::vector<Flat3> fixed(4, PointFlat(1, 2, 3));
  EXPECT_FALSE(
      NormalEquations().Allocate(ControlPointLayout(kDim, 4, std::span<const Flat3>(fixed)), {1}));
  std::vector<Flat3> restricted(12);
  restricted[0] = LineFlat(0.0);
  EXPECT_FALSE(NormalEquations().Allocate(
      ControlPointLayout(kDim, 12, std::span<const Flat3>(restricted)), {2, true, false}));
}

}  // namespace
}  // namespace knotfit::test
