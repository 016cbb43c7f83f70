#include "surfacefit/G1Strips.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "curvefit/BSCF_SmoothnessFunctional.h"
#include "curvefit/BSC_Fitter.h"

namespace knotfit {
namespace {

// The parameters of the samples: k / (kNrG1Samples + 1) of the way through the domain.
constexpr double kSampleStep = 0.0072992700729927005;  // 1 / 137
// A normal whose part across the boundary's tangent is shorter than this, squared, gives no plane.
constexpr double kLeastNormalPart = 0.0001;

using StripDriver = BSC_Fitter<Point<6>>;

// The two halves of a six-dimensional point.
Point<3> Half(const Point<6>& point, int side) {
  return {point[3 * side], point[3 * side + 1], point[3 * side + 2]};
}

Point<6> Joined(const Point<3>& a, const Point<3>& b) {
  Point<6> joined = Point<6>::Filled(6, 0.0);
  for (int c = 0; c < 3; ++c) {
    joined[c] = a[c];
    joined[3 + c] = b[c];
  }
  return joined;
}

// Moves `half` into the plane of (boundary, normal), and returns the sine of the angle by which
// the direction from the boundary point to it left the plane.
double IntoPlane(Point<3>& half, const Point<3>& boundary, const Vector<3>& normal) {
  const Vector<3> d = half - boundary;
  const double s = d.Dot(normal);
  half.AddScaled(-s, normal);
  if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) return 0.0;
  return std::abs(s) / std::sqrt(d.NormPow(2));
}

// Translates the reports of a strip fit into those of the surface fit: the number of control
// points as the count along the strips, and the query; nothing else reaches the host.
struct G1CallbackData {
  Direction along;
  Progress host;
  bool stopped = false;
};

int G1CallbackAdapter(void* userData, int code, const void* data) {
  auto& frame = *static_cast<G1CallbackData*>(userData);
  switch (code) {
    case kCurveNrCtrlPoints:
      return frame.host.Report(frame.along == kU ? kSurfaceNrCtrlPointsU : kSurfaceNrCtrlPointsV,
                               data);
    case kCurveQueryContinue: {
      const int answer = frame.host.Report(kSurfaceQueryContinue, data);
      if (answer == 0) frame.stopped = true;
      return answer;
    }
    default: return 1;
  }
}

// The control point k of a side's strip, or the origin for a side without normals.
Point<3> StripPoint(const G1Side& side, int k) {
  if (!side.normal || !side.strip) return {0.0, 0.0, 0.0};
  return side.strip->GetControlVector()[k].Value();
}

// Strips A and B from the driver's curve.
void SplitG1Curve(const StripDriver& driver, BoundaryCurve& a, BoundaryCurve& b) {
  const auto& control = driver.Curve.GetControlVector();
  ControlVector<Point<3>> first;
  ControlVector<Point<3>> second;
  first.Reserve(control.size());
  second.Reserve(control.size());
  for (const Point<6>& point : control.Elements()) {
    first.Append(Half(point, 0));
    second.Append(Half(point, 1));
  }
  const int degree = static_cast<int>(driver.Degree());
  a = BoundaryCurve(degree, driver.GetKnotVector(), std::move(first));
  b = BoundaryCurve(degree, driver.GetKnotVector(), std::move(second));
}

// Whether the strip curve is finite and has every sample within tolerance, judged afresh.
bool MeetsTolerance(StripDriver& driver) {
  const auto& control = driver.Curve.GetControlVector();
  if (control.empty() || !std::all_of(control.Elements().begin(), control.Elements().end(),
                                      [](const Point<6>& p) { return p.IsFinite(); })) {
    return false;
  }
  driver.EvaluateDataFunctionals(false);
  for (const auto& group : driver.PointGroups()) {
    for (const auto& record : group.Records) {
      if (IsBeyondTolerance(record.Deviation)) return false;
    }
  }
  return true;
}

}  // namespace

void ProjectIntoTangentPlane(const Vector<3>& normal, const Point<3>& boundary, Point<3>& strip) {
  IntoPlane(strip, boundary, normal);
}

double BSCF_FN_6D_G1_hack::Evaluate(BSCF_Data<Point<6>>& data, bool correct) {
  auto& curve = data.Curve;
  curve.SetSide(Side::kAutomatic);  // also forgets the cached evaluation
  if (correct) {
    data.ParamCorrections.clear();
    data.ParamCorrections.reserve(data.GetNrPointConstraints());
  }
  tally_.Reset(data.Stage, data.OutlierPercentage);
  for (auto& group : data.PointGroups.Edit()) {
    if (group.IsIgnored()) continue;
    const double tolerance = group.Tolerance * data.DeviationScale;
    const size_t count = std::min(group.Records.size(), samples_.size());
    for (size_t k = 0; k < group.Records.size(); ++k) {
      auto& record = group.Records[k];
      if (correct) data.ParamCorrections.push_back(record.Parameter);
      if (!IsMeasured(record.Kind)) continue;
      if (k >= count) {
        record.Distance = record.Deviation = UndefinedValue;
        continue;
      }
      const G1Sample& sample = samples_[k];
      const Point<6>& at = curve.Evaluate(record.Parameter, 0).value;
      Point<3> a = Half(at, 0);
      Point<3> b = Half(at, 1);
      const double sineA = IntoPlane(a, sample.boundaryA, sample.normalA);
      const double sineB = IntoPlane(b, sample.boundaryB, sample.normalB);
      static_cast<Point<6>&>(record) = Joined(a, b);
      // A sine that is not a number makes the distance NaN, which counts as beyond tolerance.
      record.Distance =
          std::isnan(sineA) || std::isnan(sineB) ? UndefinedValue : std::max(sineA, sineB);
      record.Deviation = record.Distance / tolerance;
    }
    tally_.JudgePoints(group);
  }
  data.MaxDeviation = tally_.Largest();
  data.SquaredDeviations = tally_.SumOfSquares();
  value = data.SquaredDeviations;
  return value;
}

bool SampleG1Boundary(PointGroup<6>& group, const G1Side& a, const G1Side& b,
                      std::vector<G1Sample>& samples) {
  const BoundaryCurve& domainCurve = a.normal ? *a.normal : *b.normal;
  const double first = domainCurve.GetMin();
  const double last = domainCurve.GetMax();
  group.Records.reserve(kNrG1Samples);
  samples.reserve(kNrG1Samples);
  for (int k = 1; k <= kNrG1Samples; ++k) {
    const double t = (k * last + (kNrG1Samples + 1 - k) * first) * kSampleStep;
    Point<3> boundaries[2] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    Vector<3> normals[2] = {Vector<3>{0.0, 0.0, 0.0}, Vector<3>{0.0, 0.0, 0.0}};
    Point<3> strips[2] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    int index = 0;
    for (const G1Side* side : {&a, &b}) {
      const int s = index++;
      if (!side->normal) continue;
      Vector<3> normal(side->normal->Eval(t));
      // The tangent comes with an evaluation of the first derivative; a curve of degree 0 has none.
      const ParamCurve<Point<3>>::Derivative* derivatives = nullptr;
      boundaries[s] = side->boundary->Eval(t, 1, derivatives);
      Vector<3> tangent{0.0, 0.0, 0.0};
      if (side->boundary->GetEvalOrder() >= 1 && derivatives) {
        const double length = std::sqrt(derivatives[0].NormPow(2));
        if (length != 0.0) tangent = derivatives[0] / length;
      }
      normal.AddScaled(-normal.Dot(tangent), tangent);
      const double squared = normal.NormPow(2);
      if (squared < kLeastNormalPart) return false;
      normals[s] = normal / std::sqrt(squared);
      strips[s] = side->strip->Eval(t);
      ProjectIntoTangentPlane(normals[s], boundaries[s], strips[s]);
    }
    ParamPoint<6> record(Joined(strips[0], strips[1]), t);
    group.Records.push_back(record);
    samples.push_back({boundaries[0], normals[0], boundaries[1], normals[1]});
  }
  return true;
}

G1StripResult FitG1Curve(const G1Side& a, const G1Side& b, int pass, unsigned maxCtrlPoints,
                         Direction along, double normalTolerance, const Progress& progress) {
  if (!a.normal && !b.normal) return G1StripResult::kMet;
  for (const G1Side* side : {&a, &b}) {
    if (side->normal && (!side->boundary || !side->strip)) return G1StripResult::kMissed;
  }
  StripDriver driver;
  std::vector<G1Sample> samples;
  G1CallbackData frame{along, progress};
  if (progress.Callback) driver.Reporter = {G1CallbackAdapter, &frame};

  // The tolerance is a sine, whatever the unit of the strips' positions.
  driver.BoundTolerancesByDiagonal = false;
  driver.JudgeBetweenPoints = false;
  PointGroup<6> group;
  group.Tolerance = normalTolerance;
  const bool sampled = SampleG1Boundary(group, a, b, samples);
  driver.PointGroups.Edit().push_back(std::move(group));
  driver.PointGroups.Changed();
  if (!sampled) return G1StripResult::kMissed;

  driver.Functionals.push_back(std::make_unique<BSCF_FN_6D_G1_hack>(samples));
  driver.Functionals.push_back(std::make_unique<BSCF_FN_Curvature<Point<6>>>());

  const BoundaryCurve& reference = a.normal ? *a.strip : *b.strip;
  driver.SetDegree(static_cast<unsigned>(reference.GetDegree()));
  driver.SetKnotVector(reference.GetKnotVector());
  driver.Enlargement = 0.0;
  driver.OptimizeParameters = false;
  driver.MaxNrCtrlPoints = maxCtrlPoints;

  // The ends of both strips stay: one control point at each end in the first pass, two in the
  // second, where the next is an inner corner of the net.
  const int count = reference.GetControlVector().Period();
  ControlVector<AffinSpace<6>> flats(count);
  for (int i = 0; i <= pass && i < count; ++i) {
    for (const int k : {i, count - 1 - i}) {
      const Point<6> point = Joined(StripPoint(a, k), StripPoint(b, k));
      flats.Set(k, std::isnan(point[0]) ? AffinSpace<6>() : AffinSpace<6>(point));
    }
  }
  driver.CtrlPointFlats = std::move(flats);

  const bool fitted = driver.Fit();
  if (frame.stopped) return G1StripResult::kStopped;
  if (!fitted || !MeetsTolerance(driver)) return G1StripResult::kMissed;
  BoundaryCurve fittedA;
  BoundaryCurve fittedB;
  SplitG1Curve(driver, fittedA, fittedB);
  // A side without normals was carried along at the origin; its strip stays.
  if (a.normal && a.strip) *a.strip = fittedA;
  if (b.normal && b.strip) *b.strip = fittedB;
  return G1StripResult::kMet;
}

}  // namespace knotfit
