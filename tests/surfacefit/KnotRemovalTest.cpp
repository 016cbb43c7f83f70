#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/InserterData.h"
#include "surfacefit/KnotHold.h"
#include "surfacefit/KnotRemoval.h"

namespace knotfit {
namespace {

using test::kTwoSpans;
using test::Sample;

struct RemovalCase {
  std::string name;
  std::vector<double> rows;                    // the rows' u as the stage began, at v 0.25, 0.75
  std::vector<std::pair<double, double>> now;  // each row's records' u after the corrections
  std::vector<double> inserted;                // into u = {0, 0.5, 1}, degree 1
  std::vector<double> knots;                   // the inner knots of u that stay
};

// The knots that the stage inserted come out where corrections move the rows out of a span that
// they held as the knot went in, and only those.
TEST(KnotRemoval, TakesOutTheInsertedKnotsWhoseSpansTheRowsLeft) {
  const std::vector<double> rows = {0.1, 0.2, 0.3, 0.4, 0.6, 0.8};
  const std::vector<RemovalCase> cases = {
      {"rows that move within their spans keep the knot",
       rows,
       {{0.12, 0.13}, {0.22, 0.21}, {0.28, 0.31}, {0.41, 0.4}, {0.6, 0.6}, {0.8, 0.8}},
       {0.25},
       {0.25, 0.5}},
      {"rows carried out of a span take its knot out",
       rows,
       {{0.27, 0.27}, {0.29, 0.29}, {0.3, 0.3}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}},
       {0.25},
       {0.5}},
      {"a row on the knot holds both of its spans",
       rows,
       {{0.25, 0.25}, {0.29, 0.29}, {0.3, 0.3}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}},
       {0.25},
       {0.25, 0.5}},
      {"a row the corrections spread across the span counts once, at its mean",
       rows,
       {{0.27, 0.27}, {0.23, 0.29}, {0.3, 0.3}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}},
       {0.25},
       {0.5}},
      // Let in where only records held its first span: no row there, and one row in the end span.
      {"a knot let in by a looser hold stays",
       {0.1, 0.3, 0.4, 0.6, 0.8, 0.9},
       {{0.27, 0.29}, {0.3, 0.3}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}, {0.9, 0.9}},
       {0.25},
       {0.25, 0.5}},
      // 0.125 goes in by a looser hold, and the span between it and 0.25 keeps a record of the
      // row that the corrections spread, but not the row's mean.
      {"a span beside a knot let in by a looser hold asks a record, not a row",
       rows,
       {{0.1, 0.1}, {0.23, 0.29}, {0.3, 0.3}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}},
       {0.25, 0.125},
       {0.125, 0.25, 0.5}},
      {"the knots the stage began with stay",
       rows,
       {{0.27, 0.27}, {0.29, 0.29}, {0.3, 0.3}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}},
       {},
       {0.5}},
      // 0.125 goes first, as the later one, and leaves 0.25 a span that holds rows.
      {"each knot is judged on the knots that the others left, the one inserted last first",
       {0.05, 0.1, 0.15, 0.2, 0.3, 0.35, 0.4, 0.45, 0.6, 0.8},
       {{0.05, 0.05},
        {0.1, 0.1},
        {0.27, 0.27},
        {0.28, 0.28},
        {0.3, 0.3},
        {0.35, 0.35},
        {0.4, 0.4},
        {0.45, 0.45},
        {0.6, 0.6},
        {0.8, 0.8}},
       {0.25, 0.125},
       {0.25, 0.5}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sample> samples;
    for (const double u : c.rows) {
      for (const double v : {0.25, 0.75}) samples.push_back({u, v});
    }
    BSSF_Data data;
    test::Fill(data, kTwoSpans, kTwoSpans, {test::PointsOf(samples)});
    for (const Direction d : kDirections)
      data.Removals[d] = KnotRemovals(data.Along(d).Knots().Values());
    for (const double knot : c.inserted) {
      data.Update();
      ASSERT_TRUE(KnotHold(data)(kU, {}, knot, HoldLevel::kAnyRecord)) << knot;
      ASSERT_TRUE(InsertKnotsInto(data, {std::vector<double>{knot}, {}}));
    }
    // The corrections move the records after the stage took their places.
    data.StartParameters = StartPlaces(data);
    auto& records = data.PointGroups[0].Records;
    for (std::size_t row = 0; row < c.now.size(); ++row) {
      records[2 * row].Parameter = Point<2>{c.now[row].first, 0.25};
      records[2 * row + 1].Parameter = Point<2>{c.now[row].second, 0.75};
    }
    data.GroupsChanged();
    const bool takenOut = TakeOutUnheldKnots(data);
    const std::span<const double> values = data.Along(kU).Knots().Values();
    const std::vector<double> inner(values.begin() + 2, values.end() - 2);
    EXPECT_EQ(inner, c.knots);
    EXPECT_EQ(takenOut, inner.size() < c.inserted.size() + 1);
    // A knot taken out does not go in again at the same place.
    for (const double knot : data.Removals[kU].Out()) {
      EXPECT_FALSE(KnotHold(data)(kU, {}, knot, HoldLevel::kAnyRecord)) << knot;
    }
  }
}

}  // namespace
}  // namespace knotfit
