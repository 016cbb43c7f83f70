#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "surfacefit/BSSF_KnotInserter.h"
#include "surfacefit/InserterData.h"

namespace knotfit {
namespace {

using test::Knots;
using test::kTwoSpans;
using test::Sample;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Three corners in the spans [0, 0.5] of u and v, all beyond tolerance, with the distances
// growing along one direction, or all equal.
std::vector<Sample> Corners(double alongU, double alongV) {
  std::vector<Sample> corners = {{0.1, 0.1, 2.0}, {0.4, 0.1, 2.0}, {0.4, 0.4, 2.0}};
  for (Sample& corner : corners) corner.distance = alongU * corner.u + alongV * corner.v + 1.0;
  return corners;
}

struct TriangulationCase {
  std::string name;
  Knots u;
  std::vector<Sample> samples;
  unsigned count;
  NewKnots expected;
  std::vector<std::array<unsigned, 3>> faces = {{0, 1, 2}};
  test::Stretchable stretchable = test::Stretchable::kAny;
};

std::vector<TriangulationCase> TriangulationCases() {
  // The mean deviation lies at u = 0.3 and v = 0.2, so q = 0.1 + 0.8 * 0.6 or 0.1 + 0.8 * 0.4.
  const Knots shortKnots = {1, {0.0, 0.0, 0.5, 0.51, 0.6, 1.0, 1.0}};
  std::vector<Sample> shortSpan = {{0.501, 0.1, 2.0}, {0.509, 0.1, 2.0}, {0.509, 0.4, 2.0}};
  for (Sample& corner : shortSpan) {
    corner.distance = 100.0 * corner.u;
    corner.at = {50.0 * corner.u, corner.v, 0.0};
  }
  // The short span also hands its knot to span 2, which proposes one of its own first.
  std::vector<Sample> both = Corners(3.0, 0.0);
  both.insert(both.begin(), shortSpan.begin(), shortSpan.end());
  // A face across the seam of a closed u, its distances growing along u from 0.8 on to 1.05:
  // unwrapped, the face slopes in u alone, so that u gets the knot.
  const Knots closedU = {1, {0.0, 0.25, 0.5, 0.75, 1.0}, true};
  const std::vector<Sample> acrossTheSeam = {
      {0.8, 0.1, 2.0, 3.4}, {0.95, 0.4, 2.0, 3.85}, {0.05, 0.1, 2.0, 4.15}};
  return {
      {"distances changing along u", kTwoSpans, Corners(3.0, 0.0), 3, {{{0.29}, {}}}},
      {"distances changing along u across the seam", closedU, acrossTheSeam, 1, {{{0.065}, {}}}},
      {"distances changing along v", kTwoSpans, Corners(0.0, 3.0), 3, {{{}, {0.21}}}},
      {"distances changing more along u than along v",
       kTwoSpans,
       Corners(3.0, 1.0),
       3,
       {{{0.29}, {}}}},
      // Their ratings tie.
      {"equal distances, both alike: v",
       kTwoSpans,
       Corners(0.0, 0.0),
       3,
       {{{}, {0.21}}},
       {{0, 1, 2}},
       test::Stretchable::kExact},
      {"no knot asked for", kTwoSpans, Corners(3.0, 0.0), 0, {}},
      {"nothing beyond tolerance",
       kTwoSpans,
       {{0.1, 0.1, 0.5}, {0.4, 0.1, 0.5}, {0.4, 0.4, 1.0}},
       3,
       {}},
      // It weighs most: its spans come first, the knot in the middle, as no mean places it.
      {"a NaN deviation, beyond tolerance",
       kTwoSpans,
       {{0.1, 0.1, 0.5}, {0.4, 0.1, 0.5}, {0.4, 0.4, NAN}},
       3,
       {{{}, {0.25}}}},
      {"a short span gives its knot to the longer neighbour",
       shortKnots,
       shortSpan,
       3,
       {{{0.8 * 0.5}, {}}}},
      {"a span that already has a knot gets no other",
       shortKnots,
       both,
       3,
       {{{0.29}, {}}},
       {{0, 1, 2}, {3, 4, 5}}},
  };
}

// The knots proposed for the case, with its parameters and knots stretched if `stretch` is set,
// and the note written.
std::pair<NewKnots, std::string> Propose(const TriangulationCase& c,
                                         std::optional<test::Stretch> stretch = std::nullopt) {
  Knots u = c.u;
  Knots v = kTwoSpans;
  std::vector<Sample> samples = c.samples;
  if (stretch) {
    Knots& stretched = stretch->direction == kU ? u : v;
    stretched = test::Stretched(stretched, *stretch);
    samples = test::Stretched(samples, *stretch);
  }
  BSSF_Data data;
  test::Fill(data, u, v, {test::PointsOf(samples), test::HoldingGrid(u, v)});
  test::AddFaces(data, c.faces);
  ::testing::internal::CaptureStderr();
  NewKnots knots = BSSF_KI_Triangulation().InsertKnots(data, c.count);
  return {std::move(knots), ::testing::internal::GetCapturedStderr()};
}

TEST(BSSF_KI_Triangulation, SplitsTheSpansThatTheFacesDeviateInNearTheirDeviations) {
  for (const TriangulationCase& c : TriangulationCases()) {
    SCOPED_TRACE(c.name);
    const auto [knots, note] = Propose(c);
    ASSERT_EQ(knots[kU].size(), c.expected[kU].size());
    ASSERT_EQ(knots[kV].size(), c.expected[kV].size());
    for (const Direction d : kDirections) {
      for (std::size_t k = 0; k < knots[d].size(); ++k) {
        EXPECT_NEAR(knots[d][k], c.expected[d][k], 1e-15);
      }
    }
    const bool none = c.expected[kU].empty() && c.expected[kV].empty();
    EXPECT_EQ(note, none ? "BSSF_KI_Triangulation: *** no knot inserted ***" : "");
  }
}

TEST(BSSF_KI_Triangulation, ChoosesTheSameSpansWhateverTheScaleOfEitherParameter) {
  for (const TriangulationCase& c : TriangulationCases()) {
    const NewKnots plain = Propose(c).first;
    for (const test::Stretch& stretch : test::Stretches()) {
      if (!test::Keeps(stretch, c.stretchable)) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", direction " << stretch.direction << " by "
                                      << stretch.a << " + " << stretch.b);
      test::ExpectMapped(plain, Propose(c, stretch).first, stretch);
    }
  }
}

// Faces of a grid of 3 x 3 points 0.4 apart, all turning one way in (u, v) as in space.
struct Grid {
  std::vector<Sample> samples;
  std::vector<std::array<unsigned, 3>> faces = {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2},
                                                {3, 6, 7}, {3, 7, 4}, {4, 7, 8}, {4, 8, 5}};
  Grid() {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column)
        samples.push_back({0.1 + 0.4 * column, 0.1 + 0.4 * row});
    }
  }
};

struct FlippingCase {
  std::string name;
  Knots u;
  std::vector<Sample> samples;
  std::vector<std::array<unsigned, 3>> faces;
  std::vector<std::pair<unsigned, Point<2>>> moved;
  NewKnots expected;
  Knots v = kTwoSpans;
};

// The case with its parameters, knots and moves scaled by `factor`, as a small unit of length
// gives them.
FlippingCase Scaled(FlippingCase c, double factor) {
  c.name += ", scaled";
  for (Knots* knots : {&c.u, &c.v}) {
    for (double& value : knots->values) value *= factor;
  }
  for (Sample& sample : c.samples) {
    sample.u *= factor;
    sample.v *= factor;
  }
  for (auto& [record, uv] : c.moved) uv *= factor;
  for (std::vector<double>& knots : c.expected) {
    for (double& knot : knots) knot *= factor;
  }
  return c;
}

std::vector<FlippingCase> FlippingCases() {
  const Grid grid;
  const Knots closed = {1, {0.0, 0.5, 1.0}, true};
  const std::vector<Sample> acrossTheSeam = {
      {0.7, 0.2}, {0.9, 0.2}, {0.9, 0.8}, {0.1, 0.2}, {0.1, 0.8}};
  const std::vector<std::array<unsigned, 3>> seamFaces = {{0, 1, 2}, {1, 3, 4}};
  // A face that turns against two others, with its weight at (0.502, 0.502): just past the inner
  // knots, so that each direction shares it between the spans on both sides.
  const std::vector<Sample> nearKnots = {{0.2, 0.2}, {0.8, 0.2}, {0.503, 0.653},
                                         {0.1, 0.6}, {0.1, 0.9}, {0.3, 0.9},
                                         {0.6, 0.6}, {0.6, 0.9}, {0.9, 0.9}};
  // A face that turns against two others, with its weight at (0.9968, 0.502): just before the
  // seam of a closed u, whose span keeps it whole, and just past the inner knot of v, which
  // shares it; so u is the heavier.
  const std::vector<Sample> nearTheSeam = {{0.9925, 0.45}, {0.9925, 0.55}, {0.999, 0.503},
                                           {0.1, 0.1},     {0.3, 0.1},     {0.2, 0.3},
                                           {0.1, 0.6},     {0.3, 0.6},     {0.2, 0.9}};
  // The same face mirrored to (0.0032, 0.502), just past the seam, and turned to stay clockwise.
  const std::vector<Sample> pastTheSeam = {{0.0075, 0.55}, {0.0075, 0.45}, {0.001, 0.503},
                                           {0.1, 0.1},     {0.3, 0.1},     {0.2, 0.3},
                                           {0.1, 0.6},     {0.3, 0.6},     {0.2, 0.9}};
  const FlippingCase noFold = {"no face folds", kTwoSpans, grid.samples, grid.faces, {}, {}};
  // Face (1, 5, 2) turns over; its weight lies at (0.5667, 0.4333), in span 3 of u and 2 of v,
  // which weigh the same.
  const FlippingCase oneFold = {"one face of eight folds", kTwoSpans,     grid.samples, grid.faces,
                                {{2, {0.5, 0.5}}},         {{{}, {0.25}}}};
  // Faces of parameters in a tiny unit fold only where they turn, whatever their size.
  const double tiny = std::ldexp(1.0, -30);
  return {
      noFold,
      oneFold,
      Scaled(noFold, tiny),
      Scaled(oneFold, tiny),
      {"weight beside the seam stays in its span",
       closed,
       nearTheSeam,
       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}},
       {},
       {{{0.75}, {}}}},
      {"weight just past the seam stays in its span",
       closed,
       pastTheSeam,
       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}},
       {},
       {{{0.25}, {}}}},
      {"weight beside a knot, shared with the neighbouring span",
       kTwoSpans,
       nearKnots,
       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}},
       {},
       {{{}, {0.25, 0.75}}}},
      {"no faces", kTwoSpans, grid.samples, {}, {}, {}},
      {"a face collapsed in (u, v) counts in both classes",
       kTwoSpans,
       grid.samples,
       {{1, 5, 2}, {1, 4, 5}},
       {{2, {0.9, 0.5}}},
       {{{}, {0.25}}}},
      {"a face across the seam of a closed direction", closed, acrossTheSeam, seamFaces, {}, {}},
      // A tie between the classes goes to the counter-clockwise one, face (0, 1, 2).
      {"the same in an open direction", kTwoSpans, acrossTheSeam, seamFaces, {}, {{{}, {0.75}}}},
  };
}

NewKnots Propose(const FlippingCase& c, std::optional<test::Stretch> stretch = std::nullopt) {
  Knots u = c.u;
  Knots v = c.v;
  std::vector<Sample> samples = c.samples;
  auto moved = c.moved;
  if (stretch) {
    Knots& stretched = stretch->direction == kU ? u : v;
    stretched = test::Stretched(stretched, *stretch);
    samples = test::Stretched(samples, *stretch);
    for (auto& [record, uv] : moved) uv[stretch->direction] = (*stretch)(uv[stretch->direction]);
  }
  BSSF_Data data;
  test::Fill(data, u, v, {test::PointsOf(samples), test::HoldingGrid(u, v)});
  // The walk of a face begins at its second vertex; each face is handed over so that the walk
  // meets its corners in the order the case writes them.
  std::vector<std::array<unsigned, 3>> faces;
  for (const auto& [first, second, third] : c.faces) faces.push_back({third, first, second});
  test::AddFaces(data, faces);
  test::CorrectToParameters(data);
  for (const auto& [record, uv] : moved) data.ParameterCorrections[record] = uv;
  return BSSF_KI_FlippingTriangles().InsertKnots(data, 3);
}

TEST(BSSF_KI_FlippingTriangles, SplitsTheSpansWhereTheCorrectionsFoldTheMesh) {
  for (const FlippingCase& c : FlippingCases()) {
    SCOPED_TRACE(c.name);
    const NewKnots knots = Propose(c);
    EXPECT_THAT(knots[kU], ElementsAreArray(c.expected[kU]));
    EXPECT_THAT(knots[kV], ElementsAreArray(c.expected[kV]));
  }
}

TEST(BSSF_KI_FlippingTriangles, ChoosesTheSameSpansWhateverTheScaleOfEitherParameter) {
  for (const FlippingCase& c : FlippingCases()) {
    for (const test::Stretch& stretch : test::Stretches()) {
      SCOPED_TRACE(testing::Message() << c.name << ", direction " << stretch.direction << " by "
                                      << stretch.a << " + " << stretch.b);
      test::ExpectMapped(c.expected, Propose(c, stretch), stretch);
    }
  }
}

TEST(BSSF_KnotInserter, SamplesFarOffOrNotFiniteGiveOnlyKnotsThatRefine) {
  const double inf = INFINITY;
  const std::vector<Sample> samples = {
      {NAN, 0.2, 3.0}, {0.3, inf, 3.0},  {1e300, 0.4, 3.0}, {-1e300, -5.0, inf},
      {0.6, 0.6, NAN}, {0.7, 0.2, inf},  {0.2, 0.9, 4.0},   {0.95, 0.95, 2.0, NAN},
      {0.5, 0.5, 2.0}, {0.52, 0.7, 5.0}, {1.0, 1.0, 3.0},   {0.0, 0.0, 2.0},
  };
  const std::vector<std::array<unsigned, 3>> faces = {{0, 1, 2},  {3, 4, 5},   {6, 7, 8},
                                                      {8, 9, 10}, {9, 10, 11}, {2, 5, 8}};
  const std::vector<Knots> knots = {kTwoSpans, {2, {0.0, 0.25, 0.5, 0.75, 1.0}, true}};
  const BSSF_KI_LargestSummedDev summed;
  const BSSF_KI_Triangulation triangulation;
  const BSSF_KI_FlippingTriangles flipping;
  for (const Knots& u : knots) {
    for (const BSSF_KnotInserter* strategy :
         std::vector<const BSSF_KnotInserter*>{&summed, &triangulation, &flipping}) {
      BSSF_Data data;
      test::Fill(data, u, kTwoSpans, {test::PointsOf(samples), test::HoldingGrid(u, kTwoSpans)});
      test::AddFaces(data, faces);
      test::CorrectToParameters(data);
      data.ParameterCorrections[8] = {NAN, 0.5};
      data.ParameterCorrections[9] = {inf, -inf};
      ::testing::internal::CaptureStderr();
      const NewKnots proposed = strategy->InsertKnots(data, 3);
      for (const Direction d : kDirections) {
        for (const double t : proposed[d]) EXPECT_TRUE(std::isfinite(t)) << t;
      }
      const int before = data.NrCtrlPoints(kU) + data.NrCtrlPoints(kV);
      const bool refined = strategy->RefineSurface(data, 3);
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(refined, data.NrCtrlPoints(kU) + data.NrCtrlPoints(kV) > before);
    }
  }
}

}  // namespace
}  // namespace knotfit
