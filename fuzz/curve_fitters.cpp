// Turns bytes into sequences of calls on the exported curve fitters, as a careless or hostile host
// would make them, and holds every fit to its promise: when Fit() returns Fitted, the knots and
// control points read back are finite, meet the end conditions, and leave at most the outlier
// percentage of each group beyond GetTolerance(). Every other result leaves a usable fitter, and
// output arrays sized exactly by the getters suffice.
//
// The surface fitter gets a sequence of its own, in SurfaceScenario.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/SurfaceFitterChecks.h"
#include "knotfit/knotfit.h"
#include "support/CurveEvaluator.h"

namespace knotfit::fuzz {
namespace {

using test::CurveEvaluator;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLeastNormal = std::numeric_limits<double>::min();
constexpr double kLeastSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kLargestSubnormal = kLeastNormal - kLeastSubnormal;

// Few and small, so that one input runs in well under a second.
constexpr int kMaxCalls = 48;
constexpr int kMaxGroupSize = 40;
constexpr int kMaxHandles = 4;
constexpr size_t kMaxReadBack = size_t{1} << 24;
constexpr std::uint64_t kMaxNetSize = 4096;
constexpr unsigned kMaxCurveSize = 1u << 15;

// With KNOTFIT_FUZZ_STATS set in the environment, the fuzzer says at its end how many fits gave
// each result, so that one can see how much of its checking came to bear.
struct Statistics {
  long results[4] = {0, 0, 0, 0};
  long thrown = 0;
  long comparedWithFresh = 0;
  ~Statistics() {
    if (!std::getenv("KNOTFIT_FUZZ_STATS")) return;
    std::fprintf(stderr,
                 "fits: %ld fitted, %ld cancelled, %ld failed, %ld refit failed, %ld thrown; "
                 "%ld compared with a fresh fitter\n",
                 results[0], results[1], results[2], results[3], thrown, comparedWithFresh);
  }
} statistics;

const bool tracing = std::getenv("KNOTFIT_FUZZ_TRACE") != nullptr;

[[noreturn]] void Broken(const char* promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

void Require(bool condition, const char* promise) {
  if (!condition) Broken(promise);
}

// Values as hosts pass them: mostly ordinary, some at the edges of double, the subnormal ones
// among them.
double Special(FuzzedDataProvider& in) {
  static constexpr double kValues[] = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.0,
                                       0.5,
                                       3.0,
                                       1e-300,
                                       1e300,
                                       -1e300,
                                       kLeastSubnormal,
                                       -kLeastSubnormal,
                                       1e-310,
                                       kLargestSubnormal,
                                       kLeastNormal,
                                       1e308,
                                       -1e308,
                                       kMax,
                                       -kMax,
                                       kInf,
                                       -kInf,
                                       kNaN,
                                       -kNaN,
                                       1e-8,
                                       1e8,
                                       1e-15,
                                       1e15,
                                       2.0,
                                       0.1,
                                       -7.25,
                                       100.0,
                                       1e-3,
                                       1.0001,
                                       0.999,
                                       1e-100,
                                       1e100,
                                       6.0,
                                       -3.0};
  if (in.ConsumeBool())
    return kValues[in.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)];
  return in.ConsumeFloatingPoint<double>();
}

double Scale(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return 1e-300;
    case 1: return 1e300;
    default: return std::pow(10.0, in.ConsumeIntegralInRange(-12, 12));
  }
}

// The number of values in an array that a host hands over: often none or one.
int ArrayCount(FuzzedDataProvider& in, int usual) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return 0;
    case 1: return 1;
    default: return in.ConsumeIntegralInRange(0, usual);
  }
}

// An enumerator as a host may pass it: mostly one in range or next to it, now and then any int.
int Enumerator(FuzzedDataProvider& in, int last) {
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeIntegral<int>();
  return in.ConsumeIntegralInRange(-1, last + 1);
}

// Values as a host hands them over: in room of exactly their number, so that the sanitizer sees
// any access past the end, and never at a null pointer, not even for none, since a null array
// asks for nothing and would hide a setter that reads what it was told is not there.
template <class T>
class Exact {
 public:
  explicit Exact(const std::vector<T>& values) : values_(new T[values.size()]) {
    std::copy(values.begin(), values.end(), values_.get());
  }
  T* data() const { return values_.get(); }

 private:
  std::unique_ptr<T[]> values_;
};

// Room for a getter to write `size` values to, and not one more.
std::unique_ptr<double[]> Room(size_t size) { return std::make_unique<double[]>(size); }

unsigned Count(FuzzedDataProvider& in, unsigned usual) {
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0: return UINT_MAX;
    case 1: return UINT_MAX - in.ConsumeIntegralInRange(0u, 20u);
    case 2: return 1u << in.ConsumeIntegralInRange(16, 31);
    default: return in.ConsumeIntegralInRange(0u, usual);
  }
}

/// A group as the host gave it.
struct Group {
  double tolerance;
  std::vector<double> rows;  // of the parameter and d coordinates
};

/// Rows of a smooth shape, with noise, uneven spacing, duplicates and stray values.
std::vector<double> Rows(FuzzedDataProvider& in, int dimension, int count) {
  const double scale = Scale(in);
  const double offset = in.ConsumeBool() ? 0.0 : scale * Special(in);
  const double t0 = in.ConsumeBool() ? 0.0 : Special(in);
  const double range = in.ConsumeBool() ? 1.0 : Special(in);
  const double noise = in.ConsumeProbability<double>() * 1e-2;
  const bool uneven = in.ConsumeBool();
  const bool closedShape = in.ConsumeBool();
  const int strays = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 4) : 0;
  const int repeat = in.ConsumeIntegralInRange(0, 5) == 0 ? in.ConsumeIntegralInRange(1, 3) : 0;
  std::vector<double> frequency(dimension);
  for (double& f : frequency) f = in.ConsumeIntegralInRange(1, 4) * (closedShape ? 1.0 : 0.7);
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    double s = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
    if (uneven) s = s * s;
    const double t = t0 + range * s;
    rows.push_back(t);
    for (int c = 0; c < dimension; ++c) {
      const double angle = 6.283185307179586 * frequency[c] * s + c;
      const double wiggle = std::sin(37.0 * i + 11.0 * c);
      rows.push_back(offset + scale * (std::cos(angle) + noise * wiggle));
    }
    if (repeat > 0 && i % 3 == 0) {
      const std::vector<double> row(rows.end() - dimension - 1, rows.end());
      for (int r = 0; r < repeat && i + 1 < count; ++r, ++i) {
        rows.insert(rows.end(), row.begin(), row.end());
      }
    }
  }
  for (int k = 0; k < strays && !rows.empty(); ++k) {
    rows[in.ConsumeIntegralInRange<size_t>(0, rows.size() - 1)] = Special(in);
  }
  return rows;
}

/// The end conditions that the host has set on one end, as it set them.
struct End {
  std::optional<std::vector<double>> point, tangent, curvature, plane;
};

/// What the fitters that share one implementation were given: copies share it all.
template <class Fitter>
struct CurveModel {
  std::vector<Group> groups;
  End ends[2];
  /// Every call that changed points or settings, so that a fresh fitter can be given the same.
  std::vector<std::function<void(Fitter&)>> calls;
  bool fitBefore = false;  ///< Whether Fit() has run on these points and settings.
  /// A fit starts from the control points and knots that the last one left, unless their number
  /// has been set since, and knots once given stay in force.
  bool startSetSinceFit = false;
  bool knotsGiven = false;
  /// Whether a setting was given that a fit changes as it promises to, such as an enlargement,
  /// which a fit with end conditions resets.
  bool carried = false;
};

// Which end conditions a fitter takes beside the end points.
template <class Fitter>
constexpr bool kHasTangents = !std::is_same_v<Fitter, GeneralCurveFitter>;
template <class Fitter>
constexpr bool kHasPlanes = std::is_same_v<Fitter, SpatialCurveFitter>;

double Norm(const std::vector<double>& v) {
  double largest = 0.0;
  for (const double x : v) largest = std::max(largest, std::abs(x));
  if (largest == 0.0 || !std::isfinite(largest)) return largest;
  double sum = 0.0;
  for (const double x : v) sum += (x / largest) * (x / largest);
  return largest * std::sqrt(sum);
}

// Equal, or both NaN.
bool SameBits(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool AllFinite(const std::vector<double>& v) {
  for (const double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The part of `v` perpendicular to the unit vector along `direction`, divided by |v|.
double SineTo(const std::vector<double>& v, const std::vector<double>& direction) {
  const double nv = Norm(v);
  const double nd = Norm(direction);
  double along = 0.0;
  for (size_t c = 0; c < v.size(); ++c) along += v[c] / nv * (direction[c] / nd);
  return std::sqrt(std::max(0.0, 1.0 - along * along));
}

template <class Fitter>
class Scenario {
  using Model = CurveModel<Fitter>;

 public:
  Scenario(FuzzedDataProvider& in, int dimension) : in_(in), dimension_(dimension) {}

  void Run() {
    Add(MakeFitter());
    for (int call = 0; call < kMaxCalls && in_.remaining_bytes() > 0; ++call) Step();
    // Whatever the calls before, each fitter fits and reads back at the end.
    for (size_t i = 0; i < handles_.size(); ++i) {
      current_ = i;
      Fit(handles_[i]);
    }
    // The fitters end as they may in a host: in any order, after any result.
    while (!handles_.empty()) {
      handles_.erase(handles_.begin() + in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1));
    }
  }

 private:
  struct Handle {
    std::unique_ptr<Fitter> fitter;
    std::shared_ptr<Model> model;
    int method = 0;  // the choices that each copy makes on its own
    int functional = 0;
  };

  /// What the callback does. It lives as long as the scenario, which outlives every fitter.
  struct Host {
    Scenario* scenario = nullptr;
    Handle* running = nullptr;
    int queries = 0;
    int stopAt = -1;   // the query answered with 0
    int throwAt = -1;  // the query answered with an exception
    bool meddles = false;
  };
  struct Stop {};

  std::unique_ptr<Fitter> MakeFitter() {
    if constexpr (std::is_same_v<Fitter, GeneralCurveFitter>) {
      return std::make_unique<Fitter>(dimension_);
    } else {
      return std::make_unique<Fitter>();
    }
  }

  void Add(std::unique_ptr<Fitter> fitter, const Handle* copied = nullptr) {
    handles_.push_back({std::move(fitter), copied ? copied->model : std::make_shared<Model>(),
                        copied ? copied->method : 0, copied ? copied->functional : 0});
  }

  // Makes a call that changes points or settings, and keeps it for a fresh fitter.
  template <class Call>
  void Do(Handle& h, Call call) {
    call(*h.fitter);
    h.model->calls.emplace_back(std::move(call));
  }

  Handle& Pick() { return handles_[in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1)]; }

  std::vector<double> Vector() {
    std::vector<double> v(dimension_);
    const double scale = Scale(in_);
    for (double& x : v)
      x = in_.ConsumeBool() ? scale * in_.ConsumeFloatingPointInRange(-1.0, 1.0) : Special(in_);
    return v;
  }

  void Step() {
    const size_t index = in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1);
    Handle& h = handles_[index];
    Fitter& f = *h.fitter;
    Model& model = *h.model;
    current_ = index;
    switch (in_.ConsumeIntegralInRange(0, 27)) {
      case 0:
      case 1:
      case 2: {
        Group group;
        const int count = ArrayCount(in_, kMaxGroupSize);
        group.rows = Rows(in_, dimension_, count);
        const double scale = Scale(in_);
        group.tolerance =
            in_.ConsumeBool() ? scale * in_.ConsumeProbability<double>() : Special(in_);
        if (tracing) {
          Trace("AddPointGroup(%.17g, %d, {", group.tolerance, count);
          for (const double x : group.rows) std::fprintf(stderr, "%.17g,", x);
          std::fprintf(stderr, "})\n");
        }
        Do(h, [count, tolerance = group.tolerance, rows = group.rows](Fitter& g) {
          g.AddPointGroup(tolerance, count, Exact(rows).data());
        });
        if (count > 0) model.groups.push_back(std::move(group));
        break;
      }
      case 3: {
        const int method = Enumerator(in_, 2);
        Trace("Parametrize(%d)\n", method);
        h.method = method;
        f.Parametrize(static_cast<typename Fitter::PMT>(method));
        break;
      }
      case 4: {
        const bool on = in_.ConsumeBool();
        Trace("SetOptimizeParameters(%d)\n", on);
        Do(h, [=](Fitter& g) { g.SetOptimizeParameters(on); });
        break;
      }
      case 5: {
        const double percentage =
            in_.ConsumeBool() ? in_.ConsumeFloatingPointInRange(0.0, 50.0) : Special(in_);
        Trace("SetOutlierPercentage(%.17g)\n", percentage);
        Do(h, [=](Fitter& g) { g.SetOutlierPercentage(percentage); });
        break;
      }
      case 6: {
        const double factor =
            in_.ConsumeBool() ? in_.ConsumeFloatingPointInRange(0.5, 10.0) : Special(in_);
        Trace("SetToleranceMultiplicator(%.17g)\n", factor);
        Do(h, [=](Fitter& g) { g.SetToleranceMultiplicator(factor); });
        if (!(factor > 1.0)) model.carried = true;  // a fit resets the limit
        break;
      }
      case 7: {
        const double limit = Special(in_);
        Trace("SetToleranceLimit(%.17g)\n", limit);
        Do(h, [=](Fitter& g) { g.SetToleranceLimit(limit); });
        break;
      }
      case 8: {
        const unsigned degree =
            in_.ConsumeIntegralInRange(0, 3) ? in_.ConsumeIntegralInRange(0u, 6u) : Count(in_, 20);
        Trace("SetDegree(%u)\n", degree);
        Do(h, [=](Fitter& g) { g.SetDegree(degree); });
        if (degree == 0) model.carried = true;  // a fit with end conditions raises it
        break;
      }
      case 9: {
        const unsigned count = Count(in_, 30);
        Trace("SetNrCtrlPoints(%u)\n", count);
        Do(h, [=](Fitter& g) { g.SetNrCtrlPoints(count); });
        // A count whose knots would pass the largest knot vector is ignored.
        if (count <= 1000) model.startSetSinceFit = true;
        break;
      }
      case 10: {
        const unsigned count = in_.ConsumeIntegralInRange(0, 7)
                                   ? in_.ConsumeIntegralInRange(0u, 40u)
                                   : Count(in_, 120);
        Trace("SetMaxNrCtrlPoints(%u)\n", count);
        Do(h, [=](Fitter& g) { g.SetMaxNrCtrlPoints(count); });
        break;
      }
      case 11: {
        const int count = ArrayCount(in_, 24);
        std::vector<double> knots;
        const bool clamped = in_.ConsumeBool();
        for (int i = 0; i < count; ++i) {
          knots.push_back(in_.ConsumeIntegralInRange(0, 5) == 0 ? Special(in_)
                          : clamped && (i < 4 || i >= count - 4)
                              ? (i < 4 ? 0.0 : 1.0)
                              : in_.ConsumeProbability<double>());
        }
        model.knotsGiven = true;
        if (tracing) {
          Trace("SetKnotVector(%d, {", count);
          for (const double x : knots) std::fprintf(stderr, "%.17g,", x);
          std::fprintf(stderr, "})\n");
        }
        Do(h,
           [=](Fitter& g) { g.SetKnotVector(static_cast<unsigned>(count), Exact(knots).data()); });
        break;
      }
      case 12: {
        const bool closed = in_.ConsumeBool();
        Trace("SetClosed(%d)\n", closed);
        Do(h, [=](Fitter& g) { g.SetClosed(closed); });
        break;
      }
      case 13: {
        const double enlargement =
            in_.ConsumeBool() ? in_.ConsumeProbability<double>() : Special(in_);
        Trace("SetEnlargement(%.17g)\n", enlargement);
        Do(h, [=](Fitter& g) { g.SetEnlargement(enlargement); });
        model.carried = true;  // a fit with end conditions resets it
        break;
      }
      case 14: {
        const int functional = Enumerator(in_, 3);
        Trace("SetSmoothnessFunctional(%d)\n", functional);
        h.functional = functional;
        f.SetSmoothnessFunctional(static_cast<typename Fitter::SMF>(functional));
        break;
      }
      case 15: SetPoint(h); break;
      case 16: SetDirection(h); break;
      case 17: SetFromShape(h); break;
      case 18: SetCallback(f); break;
      case 19:
      case 20:
      case 21:
      case 22: Fit(h); break;
      case 23: ReadBack(f, in_.ConsumeBool()); break;
      case 24:
        if (handles_.size() < kMaxHandles) {
          Trace("copied to f%zu\n", handles_.size());
          Add(std::make_unique<Fitter>(f), &h);
        }
        break;
      case 25: {
        const size_t target = in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1);
        Trace("assigned to f%zu\n", target);
        Handle& to = handles_[target];
        *to.fitter = f;
        to.model = h.model;
        to.method = h.method;
        to.functional = h.functional;
        break;
      }
      case 26:
        if (handles_.size() > 1) {
          const size_t gone = in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1);
          Trace("f%zu destroyed; later ones move down\n", gone);
          handles_.erase(handles_.begin() + gone);
        } else if (in_.ConsumeBool()) {
          Trace("destroyed and made anew\n");
          handles_.clear();
          Add(MakeFitter());
        }
        break;
      case 27:
        SetFromShape(h);
        Fit(h);
        break;
    }
  }

  // With KNOTFIT_FUZZ_TRACE set, prints each call on the fitter that takes it.
  __attribute__((format(printf, 2, 3))) void Trace(const char* format, ...) const {
    if (!tracing) return;
    std::fprintf(stderr, "f%zu.", current_);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }

  void TraceVector(const char* call, const std::vector<double>& v) const {
    if (!tracing) return;
    Trace("%s({", call);
    for (const double x : v) std::fprintf(stderr, "%.17g,", x);
    std::fprintf(stderr, "})\n");
  }

  void SetPoint(Handle& h) {
    Model& model = *h.model;
    const int end = in_.ConsumeIntegralInRange(0, 1);
    std::vector<double> point = Vector();
    if (!model.groups.empty() && in_.ConsumeBool()) {
      // A point of the data, so that the fit can meet it.
      const Group& g = model.groups[in_.ConsumeIntegralInRange<size_t>(0, model.groups.size() - 1)];
      const size_t rows = g.rows.size() / (dimension_ + 1);
      const size_t row = end == 0 ? 0 : rows - 1;
      point.assign(g.rows.begin() + row * (dimension_ + 1) + 1,
                   g.rows.begin() + (row + 1) * (dimension_ + 1));
    }
    TraceVector(end == 0 ? "SetStartPoint" : "SetEndPoint", point);
    SetEndPoint(h, end, point);
    model.ends[end].point = point;
  }

  void SetDirection(Handle& h) {
    if constexpr (kHasTangents<Fitter>) {
      const int end = in_.ConsumeIntegralInRange(0, 1);
      const int kind = in_.ConsumeIntegralInRange(0, kHasPlanes<Fitter> ? 2 : 1);
      const std::vector<double> v = Vector();
      SetEnd(h, end, kind, v);
    } else {
      (void)h;
    }
  }

  void SetEndPoint(Handle& h, int end, const std::vector<double>& point) {
    Do(h, [=](Fitter& g) {
      end == 0 ? g.SetStartPoint(Exact(point).data()) : g.SetEndPoint(Exact(point).data());
    });
  }

  // Point, tangent and curvature of the shape that the data follow, at an end of one group.
  void SetFromShape(Handle& h) {
    Fitter& f = *h.fitter;
    Model& model = *h.model;
    if (model.groups.empty()) return;
    const Group& g = model.groups[in_.ConsumeIntegralInRange<size_t>(0, model.groups.size() - 1)];
    const size_t stride = dimension_ + 1;
    const size_t rows = g.rows.size() / stride;
    if (rows < 3) return;
    const int end = in_.ConsumeIntegralInRange(0, 1);
    const size_t a = end == 0 ? 0 : rows - 1;
    const size_t b = end == 0 ? 1 : rows - 2;
    const size_t c = end == 0 ? 2 : rows - 3;
    std::vector<double> p(g.rows.begin() + a * stride + 1, g.rows.begin() + (a + 1) * stride);
    std::vector<double> t(dimension_), k(dimension_, 0.0);
    for (int i = 0; i < dimension_; ++i) t[i] = g.rows[b * stride + 1 + i] - p[i];
    if (in_.ConsumeBool()) {
      // The curvature of the circle through three points, in their plane.
      std::vector<double> u(dimension_);
      for (int i = 0; i < dimension_; ++i) u[i] = g.rows[c * stride + 1 + i] - p[i];
      double tt = 0.0, tu = 0.0;
      for (int i = 0; i < dimension_; ++i) tt += t[i] * t[i], tu += t[i] * u[i];
      if (tt > 0.0) {
        for (int i = 0; i < dimension_; ++i)
          k[i] = (u[i] - tu / tt * t[i]) * in_.ConsumeProbability<double>();
      }
    }
    f.SetStartPoint(nullptr);  // does nothing
    TraceVector(end == 0 ? "SetStartPoint" : "SetEndPoint", p);
    SetEndPoint(h, end, p);
    model.ends[end].point = p;
    if constexpr (kHasTangents<Fitter>) {
      SetEnd(h, end, 0, t);
      if (in_.ConsumeBool()) SetEnd(h, end, 1, k);
    }
  }

  // kind 0: tangent, 1: curvature, 2: tangent plane.
  void SetEnd(Handle& h, int end, int kind, const std::vector<double>& v) {
    if constexpr (kHasTangents<Fitter>) {
      End& e = h.model->ends[end];
      static constexpr const char* kNames[2][3] = {
          {"SetStartTangent", "SetStartCurvature", "SetStartTangentPlane"},
          {"SetEndTangent", "SetEndCurvature", "SetEndTangentPlane"}};
      TraceVector(kNames[end][std::min(kind, 2)], v);
      switch (kind) {
        case 0:
          Do(h, [=](Fitter& g) {
            end == 0 ? g.SetStartTangent(Exact(v).data()) : g.SetEndTangent(Exact(v).data());
          });
          e.tangent = v;
          break;
        case 1:
          Do(h, [=](Fitter& g) {
            end == 0 ? g.SetStartCurvature(Exact(v).data()) : g.SetEndCurvature(Exact(v).data());
          });
          e.curvature = v;
          break;
        default:
          if constexpr (kHasPlanes<Fitter>) {
            Do(h, [=](Fitter& g) {
              end == 0 ? g.SetStartTangentPlane(Exact(v).data())
                       : g.SetEndTangentPlane(Exact(v).data());
            });
            e.plane = v;
          }
      }
    }
  }

  void SetCallback(Fitter& f) {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        Trace("SetCallback(nullptr, nullptr)\n");
        f.SetCallback(nullptr, nullptr);
        return;
      case 1: host_ = {this, nullptr, 0, in_.ConsumeIntegralInRange(0, 30), -1, false}; break;
      case 2: host_ = {this, nullptr, 0, -1, in_.ConsumeIntegralInRange(0, 30), false}; break;
      case 3: host_ = {this, nullptr, 0, -1, -1, true}; break;
    }
    Trace("SetCallback: stop at query %d, throw at query %d, meddles %d\n", host_.stopAt,
          host_.throwAt, host_.meddles);
    f.SetCallback(&Scenario::Callback, &host_);
  }

  static int Callback(void* user, int code, const void* data) {
    Host& host = *static_cast<Host*>(user);
    // What the codes promise to point to.
    volatile double sink = 0.0;
    switch (code) {
      case kCurveStageBegins:
        Require(data && static_cast<const char*>(data)[0] != 0, "stage name");
        break;
      case kCurveNrPoints:
      case kCurveNrTangents:
      case kCurveNrFrames:
      case kCurveNrCtrlPoints:
      case kCurveIteration: sink = *static_cast<const unsigned*>(data); break;
      case kCurveOutOfTolerance:
      case kCurveMeanDistance:
      case kCurveMaxDistance: sink = *static_cast<const double*>(data); break;
      default: break;
    }
    (void)sink;
    if (code != kCurveQueryContinue) return 1;
    const int query = host.queries++;
    if (host.running && host.meddles) {
      // Getters work while a fit runs; changes are ignored, and a second fit fails.
      Fitter& f = *host.running->fitter;
      host.scenario->ReadBack(f, false);
      f.SetDegree(1);
      f.SetClosed(!f.GetClosed());
      const double rows[8] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
      f.AddPointGroup(1.0, 1, rows);
      Require(f.Fit() == Fitter::FitFailed, "a fit from the callback fails");
    }
    if (query == host.throwAt) throw Stop{};
    return query == host.stopAt ? 0 : 1;
  }

  void Fit(Handle& h) {
    Fitter& f = *h.fitter;
    // A curve of hundreds of thousands of control points, which a host may ask for, costs the fit
    // time in proportion, seconds for each such hundred thousand.
    if (f.GetNrCtrlPoints() > kMaxCurveSize) return;
    host_.running = &h;
    host_.queries = 0;
    const unsigned degreeBefore = f.GetDegree();
    const bool closedBefore = f.GetClosed();
    // Whether nothing of the fits before carries over into this one: parameters that it sets anew,
    // a start that was set since, no setting that a fit changes.
    const bool asFresh = h.model->fitBefore && h.model->startSetSinceFit && !h.model->knotsGiven &&
                         !h.model->carried &&
                         (h.method == Fitter::ChordLength || h.method == Fitter::SqrtChordLength);
    h.model->fitBefore = true;
    h.model->startSetSinceFit = false;
    typename Fitter::ErrorId result = Fitter::FitFailed;
    try {
      result = f.Fit();
    } catch (const Stop&) {
      Trace("Fit() threw\n");
      ++statistics.thrown;
      host_.running = nullptr;
      ReadBack(f, true);
      return;
    }
    host_.running = nullptr;
    Trace("Fit() == %d\n", static_cast<int>(result));
    if (result >= 0 && result < 4) ++statistics.results[result];
    if (host_.meddles) {
      Require(f.GetClosed() == closedBefore, "changes from the callback are ignored");
      Require(degreeBefore == 0 || f.GetDegree() == degreeBefore,
              "changes from the callback are ignored");
    }
    ReadBack(f, true);
    if (result == Fitter::Fitted) CheckFitted(f, *h.model);
    if (asFresh && result != Fitter::Cancelled) CheckAsFresh(h, result);
  }

  // No sequence of calls may leave a fitter that a fresh one, given the same points and settings,
  // would outdo: where nothing carries over, the fit ends as that of a fresh fitter, and a success
  // is the same, bit for bit.
  void CheckAsFresh(const Handle& h, typename Fitter::ErrorId result) {
    std::unique_ptr<Fitter> fresh = MakeFitter();
    for (const auto& call : h.model->calls) call(*fresh);
    fresh->Parametrize(static_cast<typename Fitter::PMT>(h.method));
    fresh->SetSmoothnessFunctional(static_cast<typename Fitter::SMF>(h.functional));
    const typename Fitter::ErrorId freshResult = fresh->Fit();
    ++statistics.comparedWithFresh;
    const Fitter& f = *h.fitter;
    Trace("a fresh fitter: Fit() == %d\n", static_cast<int>(freshResult));
    Require(freshResult == result, "a fresh fitter given the same calls fits alike");
    // After a fit that fails, the getters show its last attempt, or the fit before when it
    // refused the input at once.
    if (result != Fitter::Fitted) return;
    for (size_t g = 0; g < h.model->groups.size(); ++g) {
      const auto group = static_cast<unsigned>(g);
      Require(SameBits(f.GetTolerance(group), fresh->GetTolerance(group)),
              "a fresh fitter given the same calls ends at the same tolerances");
    }
    Require(
        f.GetNrKnots() == fresh->GetNrKnots() && f.GetNrCtrlPoints() == fresh->GetNrCtrlPoints(),
        "a fresh fitter given the same calls ends with as many knots");
    std::vector<double> knots(f.GetNrKnots()), freshKnots(f.GetNrKnots());
    f.GetKnotVector(knots.data());
    fresh->GetKnotVector(freshKnots.data());
    const size_t size = static_cast<size_t>(f.GetNrCtrlPoints()) * dimension_;
    if (size > kMaxReadBack) return;
    std::vector<double> points(size, kNaN), freshPoints(size, kNaN);
    f.GetControlPoints(points.data());
    fresh->GetControlPoints(freshPoints.data());
    for (size_t i = 0; i < knots.size(); ++i) {
      Require(SameBits(knots[i], freshKnots[i]), "a fresh fitter given the same calls ends alike");
    }
    for (size_t i = 0; i < points.size(); ++i) {
      Require(SameBits(points[i], freshPoints[i]),
              "a fresh fitter given the same calls ends alike");
    }
  }

  /// Reads every result into room of exactly the size that the getters give.
  void ReadBack(const Fitter& f, bool probe) {
    f.GetKnotVector(Room(f.GetNrKnots()).get());
    const size_t size = static_cast<size_t>(f.GetNrCtrlPoints()) * dimension_;
    // A count set far beyond memory is the host's to avoid reading.
    if (size <= kMaxReadBack) f.GetControlPoints(Room(size).get());
    if (!probe) return;
    // The settings as the fitter holds them, which no setter may have left unreadable.
    volatile double sink = f.GetOutlierPercentage() + f.GetToleranceMultiplicator() +
                           f.GetToleranceLimit() + f.GetEnlargement() + f.GetDegree() +
                           f.GetMaxNrCtrlPoints() + f.GetClosed() + f.GetOptimizeParameters();
    (void)sink;
    const auto out = Room(dimension_);
    const unsigned index = in_.ConsumeIntegralInRange(0, 3) == 0
                               ? in_.ConsumeIntegral<unsigned>()
                               : in_.ConsumeIntegral<unsigned>() % 200;
    f.GetParameter(index, out.get());
    f.GetParameter(index);
    f.GetTolerance(in_.ConsumeIntegralInRange(0, 3) == 0 ? in_.ConsumeIntegral<unsigned>()
                                                         : in_.ConsumeIntegral<unsigned>() % 8);
    const Exact point(Vector());
    f.InvertPoint(point.data(), out.get());
    f.InvertPoint(point.data());
    f.InvertPoint(point.data(), Special(in_), out.get());
    f.InvertPoint(point.data(), Special(in_));
  }

  void CheckFitted(const Fitter& f, const Model& model) {
    const int degree = static_cast<int>(f.GetDegree());
    const bool closed = f.GetClosed();
    const unsigned count = f.GetNrCtrlPoints();
    Require(f.GetNrKnots() == count + (closed ? 1u : degree + 1u), "the number of knots");
    std::vector<double> knots(f.GetNrKnots());
    f.GetKnotVector(knots.data());
    std::vector<double> points(static_cast<size_t>(count) * dimension_, kNaN);
    f.GetControlPoints(points.data());
    Require(AllFinite(knots) && AllFinite(points), "finite knots and control points");
    for (size_t i = 1; i < knots.size(); ++i) Require(knots[i - 1] <= knots[i], "ascending knots");
    Require(count > 0 && knots.front() < knots.back(), "a curve");
    // The largest coordinate in sight: below its rounding no distance can be judged.
    double magnitude = 0.0;
    for (const double x : points) magnitude = std::max(magnitude, std::abs(x));
    for (const Group& g : model.groups) {
      for (size_t i = 0; i < g.rows.size(); ++i) {
        if (i % (dimension_ + 1) != 0) magnitude = std::max(magnitude, std::abs(g.rows[i]));
      }
    }
    const CurveEvaluator curve(degree, closed, knots, points, dimension_);
    const double percentage = f.GetOutlierPercentage();
    for (size_t g = 0; g < model.groups.size(); ++g) {
      const Group& group = model.groups[g];
      const double tolerance = f.GetTolerance(static_cast<unsigned>(g));
      const size_t rows = group.rows.size() / (dimension_ + 1);
      const double share = rows * percentage / 100.0;
      const size_t allowed = share > 0.0 ? static_cast<size_t>(std::min<double>(share, rows)) : 0;
      const double slack = tolerance * 1e-9 + magnitude * 1e-12;
      size_t beyond = 0;
      for (size_t r = 0; r < rows; ++r) {
        const double* x = &group.rows[r * (dimension_ + 1) + 1];
        if (!curve.Within(x, tolerance + slack)) {
          const double distance = curve.Distance(x);
          ++beyond;
          if (tracing) {
            // The library's own view of the point, to tell a fault of the fit from one of this
            // evaluator.
            std::vector<double> foot(dimension_);
            const double t = f.InvertPoint(x, foot.data());
            double d2 = 0.0;
            for (int c = 0; c < dimension_; ++c) d2 += (foot[c] - x[c]) * (foot[c] - x[c]);
            const std::vector<double> mine = curve.At(t);
            double m2 = 0.0;
            for (int c = 0; c < dimension_; ++c) m2 += (mine[c] - x[c]) * (mine[c] - x[c]);
            std::fprintf(stderr,
                         "row %zu at %.17g: distance %.17g; the library projects to %.17g at "
                         "distance %.17g, where this evaluator gives %.17g\n",
                         r, group.rows[r * (dimension_ + 1)], distance, t, std::sqrt(d2),
                         std::sqrt(m2));
          }
        }
      }
      if (beyond > allowed) {
        std::fprintf(stderr, "group %zu: %zu of %zu beyond %g, %zu allowed\n", g, beyond, rows,
                     tolerance, allowed);
        Broken("at most the outlier percentage beyond tolerance");
      }
    }
    if (!closed) {
      CheckEnd(curve, model.ends[0], false, magnitude);
      CheckEnd(curve, model.ends[1], true, magnitude);
    }
  }

  void CheckEnd(const CurveEvaluator& curve, const End& end, bool atEnd, double magnitude) {
    // An end point that is not a number sets no condition, and the other conditions need it.
    if (!end.point || !AllFinite(*end.point)) return;
    const std::vector<double> x = curve.At(atEnd ? curve.Max() : curve.Min());
    double gap = 0.0;
    for (int c = 0; c < dimension_; ++c) gap = std::max(gap, std::abs(x[c] - (*end.point)[c]));
    if (!(gap <= 1e-9 * std::max(magnitude, Norm(*end.point)))) Broken("the end point is met");
    // On clamped knots, which an end condition needs, the curve leaves along its end leg; a leg
    // short against the data's size may miss its line by the rounding of the coordinates.
    const std::vector<double> leg = curve.EndLeg(atEnd);
    const double length = Norm(leg);
    if (length == 0.0) return;
    const double rounding = 1e-8 * magnitude / length;
    const bool tangent = end.tangent && AllFinite(*end.tangent) && Norm(*end.tangent) > 0.0;
    if (tangent && !(SineTo(leg, *end.tangent) <= 1e-6 + rounding)) {
      std::fprintf(stderr, "sine %g\n", SineTo(leg, *end.tangent));
      Broken("the end tangent is met");
    }
    if (!end.tangent && end.plane && AllFinite(*end.plane) && Norm(*end.plane) > 0.0) {
      const double sine = SineTo(leg, *end.plane);
      if (!(std::sqrt(std::max(0.0, 1.0 - sine * sine)) <= 1e-6 + rounding)) {
        Broken("the end tangent lies in its plane");
      }
    }
  }

  FuzzedDataProvider& in_;
  int dimension_;
  size_t current_ = 0;
  std::vector<Handle> handles_;
  Host host_;
};

// Calls on SurfaceFitter, held to its promise in the same way: when Fit() returns Fitted, the
// surface is finite and each group has at most its share of outliers beyond its tolerances,
// measured from the parameters that the fitter reports by the naive basis of tests/support/.
class SurfaceScenario {
 public:
  explicit SurfaceScenario(FuzzedDataProvider& in) : in_(in) {}

  void Run() {
    handles_.push_back({std::make_unique<SurfaceFitter>(), std::make_shared<Model>()});
    for (int call = 0; call < kMaxCalls && in_.remaining_bytes() > 0; ++call) Step();
    // Whatever the calls before, each fitter fits and reads back at the end.
    for (const Handle& h : handles_) Fit(*h.fitter, *h.model);
  }

 private:
  struct Model {
    std::vector<std::vector<double>> points;   // rows of (u, v, x, y, z)
    std::vector<std::vector<double>> normals;  // rows of (u, v, x, y, z, nx, ny, nz)
  };
  struct Handle {
    std::unique_ptr<SurfaceFitter> fitter;
    std::shared_ptr<Model> model;
  };

  // Rows over a wavy sheet, or around a cylinder, with noise and stray values. A quarter of the
  // scenarios lie near the smallest normal doubles, where squared distances vanish; the others
  // within 1e-12 ... 1e12.
  std::vector<double> Rows(int count, bool normals) {
    const int exponent = in_.ConsumeIntegralInRange(0, 3) == 0
                             ? in_.ConsumeIntegralInRange(-300, -290)
                             : in_.ConsumeIntegralInRange(-12, 12);
    const double scale = std::pow(10.0, exponent);
    const bool cylinder = in_.ConsumeBool();
    const double wiggle = in_.ConsumeIntegralInRange(1, 3);
    const int side = std::max(1, static_cast<int>(std::sqrt(count)));
    std::vector<double> rows;
    for (int i = 0; i < count; ++i) {
      const double u = static_cast<double>(i % side) / std::max(side - 1, 1);
      const double v = static_cast<double>(i / side) / std::max(side - 1, 1);
      const double h = 0.2 * std::sin(wiggle * 3.14159 * u) * std::cos(3.14159 * v);
      const double a = 6.283185307179586 * u;
      if (cylinder) {
        rows.insert(rows.end(), {u, v, scale * std::cos(a), scale * std::sin(a), scale * v});
        if (normals) rows.insert(rows.end(), {std::cos(a), std::sin(a), 0.0});
      } else {
        rows.insert(rows.end(), {u, v, scale * u, scale * v, scale * h});
        if (normals) rows.insert(rows.end(), {-h, h, 1.0});
      }
    }
    const int strays = in_.ConsumeIntegralInRange(0, 3) == 0 ? in_.ConsumeIntegralInRange(0, 3) : 0;
    for (int k = 0; k < strays && !rows.empty(); ++k) {
      rows[in_.ConsumeIntegralInRange<size_t>(0, rows.size() - 1)] = Special(in_);
    }
    return rows;
  }

  // A small B-spline curve or net: `count` control points of `dimension` values after the knots.
  std::vector<double> Knots(unsigned degree, unsigned count, bool closed) {
    std::vector<double> knots;
    const unsigned total = closed ? count + 1 : count + degree + 1;
    for (unsigned i = 0; i < total; ++i) {
      const double uniform =
          closed ? static_cast<double>(i) / count
                 : std::clamp((static_cast<double>(i) - degree) /
                                  std::max(1.0, static_cast<double>(count) - degree),
                              0.0, 1.0);
      knots.push_back(in_.ConsumeIntegralInRange(0, 7) == 0 ? Special(in_) : uniform);
    }
    return knots;
  }

  void Step() {
    Handle& h = handles_[in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1)];
    SurfaceFitter& f = *h.fitter;
    Model& model = *h.model;
    switch (in_.ConsumeIntegralInRange(0, 24)) {
      case 0:
      case 1: {
        const int count = ArrayCount(in_, 64);
        std::vector<double> rows = Rows(count, false);
        const double tolerance =
            in_.ConsumeBool() ? std::pow(10.0, in_.ConsumeIntegralInRange(-14, 10)) : Special(in_);
        Trace("AddPointGroup(%.17g, %d, ...)\n", tolerance, count);
        f.AddPointGroup(tolerance, count, Exact(rows).data());
        if (count > 0) model.points.push_back(std::move(rows));
        break;
      }
      case 2: {
        const int count = ArrayCount(in_, 32);
        std::vector<double> rows = Rows(count, true);
        const double tolerance =
            in_.ConsumeBool() ? std::pow(10.0, in_.ConsumeIntegralInRange(-14, 10)) : Special(in_);
        const double angular =
            in_.ConsumeBool() ? 10.0 * in_.ConsumeProbability<double>() : Special(in_);
        Trace("AddNormalGroup(%.17g, %.17g, %d, ...)\n", tolerance, angular, count);
        f.AddNormalGroup(tolerance, angular, count, Exact(rows).data());
        if (count > 0) model.normals.push_back(std::move(rows));
        break;
      }
      case 3: {
        // Mostly the numbers of points that there may be, now and then any.
        std::vector<unsigned> corners(ArrayCount(in_, 6));
        for (unsigned& c : corners) {
          c = in_.ConsumeIntegralInRange(0, 7) ? in_.ConsumeIntegralInRange(0u, 80u)
                                               : Count(in_, 200);
        }
        if (corners.size() == 3 && in_.ConsumeBool()) {
          f.AddTriangle(corners[0], corners[1], corners[2]);
        } else {
          f.AddTriangle(static_cast<unsigned>(corners.size()), Exact(corners).data());
        }
        break;
      }
      case 4:
        f.SetOutlierPercentage(in_.ConsumeBool() ? 5.0 * in_.ConsumeProbability<double>()
                                                 : Special(in_));
        break;
      case 5: f.SetToleranceMultiplicator(in_.ConsumeBool() ? 3.0 : Special(in_)); break;
      case 6:
        f.SetToleranceLimit(Special(in_));
        f.SetAngularToleranceLimit(Special(in_));
        break;
      case 7:
        switch (in_.ConsumeIntegralInRange(0, 5)) {
          case 0: f.ParamByBestPlane(); break;
          case 1: f.ParamByDirection(Special(in_), Special(in_), Special(in_)); break;
          case 2: f.ParamByBestCylinder(); break;
          case 3:
            f.ParamByCylinder(Special(in_), Special(in_), Special(in_), Special(in_), Special(in_),
                              Special(in_));
            break;
          case 4: f.ParamByCoons(); break;
          case 5: {
            // Degrees up to past the largest that the fitter takes.
            const unsigned most = in_.ConsumeIntegralInRange(0, 7) ? 3u : 34u;
            const unsigned du = in_.ConsumeIntegralInRange(0u, most),
                           dv = in_.ConsumeIntegralInRange(0u, most);
            const unsigned nu = in_.ConsumeIntegralInRange(0u, 5u),
                           nv = in_.ConsumeIntegralInRange(0u, 5u);
            std::vector<double> data = Knots(du, nu, false);
            const std::vector<double> knotsV = Knots(dv, nv, false);
            data.insert(data.end(), knotsV.begin(), knotsV.end());
            for (unsigned i = 0; i < 3 * nu * nv; ++i)
              data.push_back(in_.ConsumeBool() ? Special(in_) : in_.ConsumeProbability<double>());
            f.ParamByRefSurf(du, dv, nu, nv, Exact(data).data());
            break;
          }
        }
        break;
      case 8: f.SetOptimizeParameters(in_.ConsumeBool()); break;
      case 9: {
        const unsigned degree =
            in_.ConsumeIntegralInRange(0, 5) ? in_.ConsumeIntegralInRange(0u, 4u) : Count(in_, 6);
        const bool u = in_.ConsumeBool();
        Trace("SetDegree%c(%u)\n", u ? 'U' : 'V', degree);
        u ? f.SetDegreeU(degree) : f.SetDegreeV(degree);
        break;
      }
      case 10: {
        const unsigned count = Count(in_, 12);
        const bool u = in_.ConsumeBool();
        Trace("SetNrCtrlPoints%c(%u)\n", u ? 'U' : 'V', count);
        u ? f.SetNrCtrlPointsU(count) : f.SetNrCtrlPointsV(count);
        break;
      }
      case 11: {
        const unsigned count =
            in_.ConsumeIntegralInRange(0, 7) ? in_.ConsumeIntegralInRange(0u, 12u) : Count(in_, 60);
        const bool u = in_.ConsumeBool();
        Trace("SetMaxNrCtrlPoints%c(%u)\n", u ? 'U' : 'V', count);
        u ? f.SetMaxNrCtrlPointsU(count) : f.SetMaxNrCtrlPointsV(count);
        break;
      }
      case 12: {
        std::vector<double> knots = Knots(in_.ConsumeIntegralInRange(0u, 4u),
                                          in_.ConsumeIntegralInRange(0u, 8u), in_.ConsumeBool());
        // None or one, as well as the knots of a net.
        if (in_.ConsumeIntegralInRange(0, 5) == 0) knots.resize(in_.ConsumeIntegralInRange(0, 1));
        const unsigned count = static_cast<unsigned>(knots.size());
        const bool u = in_.ConsumeBool();
        Trace("SetKnotVector%c(%u, ...)\n", u ? 'U' : 'V', count);
        u ? f.SetKnotVectorU(count, Exact(knots).data())
          : f.SetKnotVectorV(count, Exact(knots).data());
        break;
      }
      case 13:
        in_.ConsumeBool() ? f.SetClosedU(in_.ConsumeBool()) : f.SetClosedV(in_.ConsumeBool());
        break;
      case 14:
        f.SetEnlargement(in_.ConsumeBool() ? 0.2 * in_.ConsumeProbability<double>() : Special(in_));
        break;
      case 15:
        f.SetSmoothnessFunctional(static_cast<SurfaceFitter::SMF>(Enumerator(in_, 3)));
        break;
      case 16:
        f.SetKnotInsertionStrategy(static_cast<SurfaceFitter::KIS>(Enumerator(in_, 2)));
        break;
      case 17: {
        // A boundary or its normals: a straight edge of the unit square, or whatever bytes say.
        const auto edge = static_cast<SurfaceFitter::BdId>(Enumerator(in_, 3));
        // The arrays hold as many values as the degree and count say; a degree of millions would
        // need millions of knots.
        const unsigned degree = in_.ConsumeIntegralInRange(0u, in_.ConsumeBool() ? 3u : 40u);
        const unsigned count = static_cast<unsigned>(ArrayCount(in_, 6));
        const bool closed = in_.ConsumeIntegralInRange(0, 5) == 0;
        const std::vector<double> knots = Knots(degree, count, closed);
        std::vector<double> points;
        for (unsigned i = 0; i < count; ++i) {
          const double s = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
          const double e = std::clamp(static_cast<int>(edge), 0, 3);
          const double x = e == 1 ? 1.0 : e == 3 ? 0.0 : (e == 0 ? s : 1.0 - s);
          const double y = e == 0 ? 0.0 : e == 2 ? 1.0 : (e == 1 ? s : 1.0 - s);
          points.insert(points.end(), {x, y, 0.0});
        }
        for (int k = in_.ConsumeIntegralInRange(0, 2); k > 0 && !points.empty(); --k) {
          points[in_.ConsumeIntegralInRange<size_t>(0, points.size() - 1)] = Special(in_);
        }
        if (in_.ConsumeBool()) {
          f.SetBoundary(edge, degree, count, Exact(knots).data(), Exact(points).data(), closed);
        } else {
          for (size_t i = 2; i < points.size(); i += 3) points[i] = 1.0;
          f.SetBoundaryNormal(edge, degree, count, Exact(knots).data(), Exact(points).data(),
                              closed);
        }
        break;
      }
      case 18:
        f.SetBoundaryNormalTolerance(in_.ConsumeBool() ? 0.01 : Special(in_));
        f.SetNormalToleranceLimit(Special(in_));
        break;
      case 19:
        f.MergeNormalKnots(in_.ConsumeBool());
        f.Reparametrize(in_.ConsumeBool());
        break;
      case 20: {
        stopAt_ = in_.ConsumeIntegralInRange(-1, 20);
        f.SetCallback(in_.ConsumeBool() ? &SurfaceScenario::Callback : nullptr, this);
        break;
      }
      case 21:
      case 22: Fit(f, model); break;
      case 23:
        if (handles_.size() < kMaxHandles) {
          handles_.push_back({std::make_unique<SurfaceFitter>(f), h.model});
        } else {
          Handle& target = handles_[in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1)];
          *target.fitter = f;
          target.model = h.model;
        }
        break;
      case 24:
        if (handles_.size() > 1)
          handles_.erase(handles_.begin() +
                         in_.ConsumeIntegralInRange<size_t>(0, handles_.size() - 1));
        break;
    }
  }

  __attribute__((format(printf, 2, 3))) void Trace(const char* format, ...) const {
    if (!tracing) return;
    std::fprintf(stderr, "surface.");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }

  static int Callback(void* user, int code, const void*) {
    auto& self = *static_cast<SurfaceScenario*>(user);
    if (code != kSurfaceQueryContinue) return 1;
    return self.queries_++ == self.stopAt_ ? 0 : 1;
  }

  void Fit(SurfaceFitter& f, const Model& model) {
    // A net of millions of control points, which a host may ask for, costs the fit as much time
    // and memory as it asks for; the fitter's own limits on a direction are tested below it.
    if (std::uint64_t{f.GetNrCtrlPointsU()} * f.GetNrCtrlPointsV() > kMaxNetSize) return;
    queries_ = 0;
    const SurfaceFitter::ErrorId result = f.Fit();
    Trace("Fit() = %d, %u x %u control points\n", static_cast<int>(result), f.GetNrCtrlPointsU(),
          f.GetNrCtrlPointsV());
    ReadBack(f);
    if (result == SurfaceFitter::Fitted) CheckFitted(f, model);
  }

  // Every result, read into room of exactly the size that the getters give.
  void ReadBack(const SurfaceFitter& f) {
    f.GetKnotVectorU(Room(f.GetNrKnotsU()).get());
    f.GetKnotVectorV(Room(f.GetNrKnotsV()).get());
    const size_t size = 3 * size_t{f.GetNrCtrlPointsU()} * f.GetNrCtrlPointsV();
    // A count set far beyond memory is the host's to avoid reading.
    if (size <= kMaxReadBack) f.GetControlPoints(Room(size).get());
    // The settings as the fitter holds them, which no setter may have left unreadable.
    volatile double sink =
        f.GetOutlierPercentage() + f.GetToleranceMultiplicator() + f.GetToleranceLimit() +
        f.GetAngularToleranceLimit() + f.GetOptimizeParameters() + f.GetDegreeU() + f.GetDegreeV() +
        f.GetMaxNrCtrlPointsU() + f.GetMaxNrCtrlPointsV() + f.GetClosedU() + f.GetClosedV() +
        f.GetEnlargement() + f.GetNormalTolerance() + f.GetNormalToleranceLimit();
    (void)sink;
    const auto uv = Room(2);
    const auto x = Room(3);
    const Exact point(std::vector<double>{Special(in_), Special(in_), 0.5});
    const Exact start(std::vector<double>{Special(in_), Special(in_)});
    const auto index = [&](unsigned usual) {
      return in_.ConsumeIntegralInRange(0, 3) ? in_.ConsumeIntegralInRange(0u, usual)
                                              : in_.ConsumeIntegral<unsigned>();
    };
    f.GetParameter(index(200), uv.get(), x.get());
    f.GetParameter(index(200), uv.get());
    f.GetTolerance(index(8));
    f.GetAngularTolerance(index(8));
    f.InvertPoint(point.data(), uv.get(), x.get());
    f.InvertPoint(point.data(), uv.get());
    f.InvertPoint(point.data(), start.data(), uv.get(), x.get());
    f.InvertPoint(point.data(), start.data(), uv.get(), nullptr);
  }

  void CheckFitted(const SurfaceFitter& f, const Model& model) {
    const test::FittedSurface surface = test::ReadSurface(f);
    Require(surface.u.Count() == static_cast<int>(f.GetNrCtrlPointsU()) &&
                surface.v.Count() == static_cast<int>(f.GetNrCtrlPointsV()),
            "the numbers of knots");
    Require(surface.IsFinite(), "finite knots and control points");
    double magnitude = 0.0;
    for (const double x : surface.controlPoints) magnitude = std::max(magnitude, std::abs(x));
    unsigned index = 0;
    unsigned group = 0;
    const double percentage = f.GetOutlierPercentage();
    const auto check = [&](const std::vector<double>& rows, int stride) {
      const double tolerance = f.GetTolerance(group);
      const double angular = f.GetAngularTolerance(group);
      ++group;
      const size_t count = rows.size() / stride;
      const double share = count * percentage / 100.0;
      const size_t allowed = share > 0.0 ? static_cast<size_t>(std::min<double>(share, count)) : 0;
      size_t beyond = 0;
      for (size_t r = 0; r < count; ++r, ++index) {
        const double* row = rows.data() + r * stride;
        double uv[2];
        f.GetParameter(index, uv);
        beyond += surface.Within(row, stride, uv, tolerance, angular, 1e-12 * magnitude) ? 0 : 1;
      }
      if (beyond > allowed) {
        std::fprintf(stderr, "group %u: %zu of %zu beyond %g, %zu allowed\n", group - 1, beyond,
                     count, tolerance, allowed);
        Broken("at most the outlier percentage of a surface group beyond tolerance");
      }
    };
    for (const auto& rows : model.points) check(rows, 5);
    for (const auto& rows : model.normals) check(rows, 8);
  }

  FuzzedDataProvider& in_;
  std::vector<Handle> handles_;
  int stopAt_ = -1;
  int queries_ = 0;
};

void RunSurfaceFitter(FuzzedDataProvider& in) { SurfaceScenario(in).Run(); }

}  // namespace
}  // namespace knotfit::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace knotfit;
  using namespace knotfit::fuzz;
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: Scenario<GeneralCurveFitter>(in, in.ConsumeIntegralInRange(0, 7)).Run(); break;
    case 1: Scenario<PlanarCurveFitter>(in, 2).Run(); break;
    case 2: Scenario<SpatialCurveFitter>(in, 3).Run(); break;
    case 3: RunSurfaceFitter(in); break;
  }
  return 0;
}
