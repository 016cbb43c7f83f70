#include <gtest/gtest.h>

#include <string>

#include "surfaces/ControlNet.h"
#include "surfaces/TestSurfaces.h"

namespace knotfit::test {
namespace {

// A net of one column whose rows are named by letters, so that orders read as words.
ControlNet<Point<3>> Letters(const std::string& rows) {
  ControlNet<Point<3>> net(static_cast<int>(rows.size()), 2);
  for (int i = 0; i < net.dim(kU); ++i) net(i, 0) = net(i, 1) = {double(rows[i]), 0, 0};
  return net;
}

std::string Word(const ControlNet<Point<3>>& net) {
  std::string word;
  for (int i = 0; i < net.dim(kU); ++i) {
    EXPECT_EQ(net(i, 0), net(i, 1));
    word += static_cast<char>(net(i, 0)[0]);
  }
  return word;
}

TEST(ControlNet, MovesWholeRows) {
  using Net = ControlNet<Point<3>>;
  const struct {
    const char* name;
    std::function<void(Net&)> change;
    std::string after;
  } cases[] = {
      {"rotate right", [](Net& n) { n.RotateRows(-1, 2); }, "DEABC"},
      {"rotate left", [](Net& n) { n.RotateRows(1, 2); }, "CDEAB"},
      {"rotate by all", [](Net& n) { n.RotateRows(1, 5); }, "ABCDE"},
      {"insert copies of the first", [](Net& n) { n.InsertRows(n.begin() + 1, 2, n.Row(0)); },
       "AAABCDE"},
      {"insert at the end", [](Net& n) { n.InsertRows(n.end(), 1, n.Row(2)); }, "ABCDEC"},
      {"append", [](Net& n) { n.AppendRow(n.Row(4)); }, "ABCDEE"},
      {"exchange", [](Net& n) { Net::SwapRows(n.begin() + 1, n.begin() + 3); }, "ADCBE"},
      {"exchange with itself", [](Net& n) { Net::SwapRows(n.begin() + 1, n.begin() + 6); },
       "ABCDE"},
      {"rows across the seam", [](Net& n) { n = Net(n.begin() + 3, n.begin() + 7); }, "DEAB"},
      {"rows round twice", [](Net& n) { n = Net(n.begin() + 4, n.begin() + 12); }, "EABCDEAB"},
      {"no rows", [](Net& n) { n = Net(n.begin() + 2, n.begin() + 2); }, ""},
      {"insert rows of another net",
       [](Net& n) { n.InsertRows(n.begin() + 2, Letters("XY").begin(), Letters("XY").end()); },
       "ABXYCDE"},
  };
  for (const auto& c : cases) {
    Net net = Letters("ABCDE");
    c.change(net);
    EXPECT_EQ(Word(net), c.after) << c.name;
  }
}

TEST(ControlNet, IndicesArePeriodic) {
  const ControlNet<Point<3>> net = Letters("ABC");
  EXPECT_EQ(net(-1, 0)[0], 'C');
  EXPECT_EQ(net(3, 0)[0], 'A');
  EXPECT_EQ(net(-7, -1)[0], 'C');
  EXPECT_EQ(net.Fold(-4, kU), 2);
  auto row = net.begin();
  for (int i = 0; i < 3; ++i) ++row;
  EXPECT_EQ(row, net.end());
  EXPECT_EQ(row.Wraps(), 1);

  ControlNet<Point<3>> transposed = net;
  transposed.SwapAxes();
  EXPECT_EQ(transposed.dim(kU), 2);
  EXPECT_EQ(transposed(1, 2)[0], 'C');
  transposed.SwapAxes();
  EXPECT_EQ(transposed, net);
}

TEST(ControlNet, AViewTakesOnlyARowOfItsOwnLength) {
  Surface3 surface = MakeSurface({1, {0, 0, 1, 1}}, {2, {0, 0, 0, 1, 1, 1}});
  surface.Eval(0.5, 0.5);
  const ElementArray<Point<3>> shorter(2);
  surface.GetControlRow(0) = shorter;
  EXPECT_EQ(surface.GetStateFlags() & Surface::kEvaluationValid, Surface::kEvaluationValid);
  EXPECT_NE(surface.GetControlNet()(0, 0), Point<3>());
  surface.GetControlRow(0) = ElementArray<Point<3>>(3);
  EXPECT_EQ(surface.GetStateFlags() & Surface::kEvaluationValid, 0);
  EXPECT_EQ(surface.GetControlNet()(0, 2), Point<3>());
}

}  // namespace
}  // namespace knotfit::test
