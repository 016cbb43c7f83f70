#pragma once

#include <functional>
#include <string>

// Seconds say little across machines, so every figure is a ratio of two timings taken in the same
// run, or a count. The program prints each beside its target.

namespace knotfit::bench {

using Work = std::function<void()>;

/// The target of a figure that is only there to be looked at.
inline constexpr double kNoTarget = -1.0;

/// Defined at namespace scope, adds a row to the table: `measure` should give at most `target`.
///
///     const Figure kEval("curves/Eval, in plain evaluations", 2.0, [] {
///       const Sample sample = MakeSample();
///       return TimeRatio([&] { EvalAll(sample); }, [&] { PlainEvalAll(sample); });
///     });
struct Figure {
  Figure(const std::string& name, double target, const std::function<double()>& measure);
};

/// The time of `subject` over that of `reference`: the best of several alternating runs of each.
double TimeRatio(const Work& subject, const Work& reference);

/// How often `work` allocates.
double CountAllocations(const Work& work);

/// The most bytes that `work` holds on the heap at one time.
double PeakBytes(const Work& work);

}  // namespace knotfit::bench
