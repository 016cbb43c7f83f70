#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "support/Stretch.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/BSSF_KnotInserter.h"

namespace knotfit::test {

/// A measured point at (u, v) as the last measurement left it. Unless it is given, the point lies
/// at (u, v, 0), so that its triangles look in space as they do in the parameter plane.
struct Sample {
  double u;
  double v;
  double deviation = 0.0;
  double distance = 0.0;
  std::array<double, 3> at = {NAN, NAN, NAN};
};

inline SurfacePoint RecordOf(const Sample& sample) {
  const bool placed = !std::isnan(sample.at[0]);
  SurfacePoint record(placed ? Point<3>{sample.at[0], sample.at[1], sample.at[2]}
                             : Point<3>{sample.u, sample.v, 0.0},
                      Point<2>{sample.u, sample.v});
  record.Deviation = sample.deviation;
  record.Distance = sample.distance;
  return record;
}

inline BSSF_Data::PointGroup PointsOf(const std::vector<Sample>& samples, unsigned groupFlags = 0) {
  BSSF_Data::PointGroup group;
  group.Tolerance = 1.0;
  group.GroupFlags = groupFlags;
  for (const Sample& sample : samples) group.Records.push_back(RecordOf(sample));
  return group;
}

/// The caller's knots of one direction.
struct Knots {
  int degree;
  std::vector<double> values;
  bool closed = false;
};

/// Degree 1 over {0, 0.5, 1}, which gives the spans 2 = [0, 0.5] and 3 = [0.5, 1].
inline const Knots kTwoSpans = {1, {0.0, 0.0, 0.5, 1.0, 1.0}};

inline void UseKnots(BSSF_Data& data, Direction direction, const Knots& knots) {
  data.SetDegree(direction, static_cast<unsigned>(knots.degree));
  data.SetKnotVector(direction, KnotVector(knots.values, knots.closed));
}

/// Data over these knots with these point groups, brought up to date.
inline void Fill(BSSF_Data& data, const Knots& u, const Knots& v,
                 const std::vector<BSSF_Data::PointGroup>& groups) {
  UseKnots(data, kU, u);
  UseKnots(data, kV, v);
  for (const auto& group : groups) data.AddGroup(group);
  data.Update();
}

/// Points within tolerance on a grid of 64 x 64 over the domains of `u` and `v`, which hold any
/// knot that a strategy proposes there, so that a case shows its choice alone. Added after the
/// others, they leave the ids of their records as they are. With `rowsV` rows along v instead, as
/// few as two, v holds no more knots than its rows allow.
inline BSSF_Data::PointGroup HoldingGrid(const Knots& u, const Knots& v, int rowsV = 64) {
  constexpr int kSide = 64;
  const auto at = [](const Knots& knots, int k, int side) {
    const BSplineBase base(knots.degree, KnotVector(knots.values, knots.closed));
    const double share = (k + 0.5) / side;
    return (1.0 - share) * base.GetMin() + share * base.GetMax();
  };
  std::vector<Sample> samples;
  for (int i = 0; i < kSide; ++i) {
    for (int j = 0; j < rowsV; ++j) samples.push_back({at(u, i, kSide), at(v, j, rowsV)});
  }
  return PointsOf(samples);
}

inline void AddFaces(BSSF_Data& data, std::vector<std::array<unsigned, 3>> faces) {
  for (auto& face : faces) data.AddTriangle(3, face.data());
}

/// Corrections that leave every record where it is.
inline void CorrectToParameters(BSSF_Data& data) {
  data.ParameterCorrections.clear();
  data.ForEachGroup([&](const auto& group) {
    for (const auto& record : group.Records) data.ParameterCorrections.push_back(record.Parameter);
  });
}

/// A surface over the knots of `u` and `v`, with an irregular net.
inline PointSurface Wavy(const Knots& u, const Knots& v) {
  const KnotVector knotsU(u.values, u.closed);
  const KnotVector knotsV(v.values, v.closed);
  const int nU = BSplineBase(u.degree, knotsU).GetNrBaseFunctions();
  const int nV = BSplineBase(v.degree, knotsV).GetNrBaseFunctions();
  ControlNet<Point<3>> net(nU, nV);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      net(i, j) = {i + 0.3 * std::sin(1.3 * i + 0.7 * j), j + 0.4 * std::cos(2.1 * j - i),
                   std::sin(0.9 * i) * std::cos(1.1 * j)};
    }
  }
  return {u.degree, v.degree, knotsU, knotsV, net};
}

/// The stretches of a parameter under which a case keeps its outcome: none where its knots would
/// overflow, only exact ones where it rests on a tie that rounding would break.
enum class Stretchable { kAny, kExact, kNone };

/// Whether a case that is `stretchable` keeps its outcome under `stretch`.
inline bool Keeps(const Stretch& stretch, Stretchable stretchable) {
  return stretchable == Stretchable::kAny ||
         (stretchable == Stretchable::kExact && stretch.IsExact());
}

inline Knots Stretched(Knots knots, const Stretch& stretch) {
  for (double& value : knots.values) value = stretch(value);
  return knots;
}

/// The samples with the stretched parameters, each left at its place in space.
inline std::vector<Sample> Stretched(std::vector<Sample> samples, const Stretch& stretch) {
  for (Sample& sample : samples) {
    if (std::isnan(sample.at[0])) sample.at = {sample.u, sample.v, 0.0};
    double& t = stretch.direction == kU ? sample.u : sample.v;
    t = stretch(t);
  }
  return samples;
}

/// Expects the knots proposed after the stretch to be those proposed before it, mapped.
inline void ExpectMapped(const NewKnots& plain, const NewKnots& stretched, const Stretch& stretch) {
  for (const Direction d : kDirections) {
    ASSERT_EQ(stretched[d].size(), plain[d].size()) << "direction " << d;
    for (std::size_t k = 0; k < plain[d].size(); ++k) {
      if (d != stretch.direction) {
        EXPECT_EQ(stretched[d][k], plain[d][k]);
      } else if (stretch.IsExact()) {
        EXPECT_EQ(stretched[d][k], stretch(plain[d][k]));
      } else {
        EXPECT_NEAR(stretched[d][k], stretch(plain[d][k]), 1e-12 * stretch.a);
      }
    }
  }
}

/// A strategy that proposes what it was given.
class FixedProposals : public BSSF_KnotInserter {
 public:
  explicit FixedProposals(NewKnots knots) : knots_(std::move(knots)) {}
  NewKnots InsertKnots(const BSSF_Data&, unsigned) const override { return knots_; }

 private:
  NewKnots knots_;
};

}  // namespace knotfit::test
