#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "knotfit/knotfit.h"

// Fitters share nothing with one another, so that a host may run distinct fitters on as many
// threads as it likes and get what each would give alone.

namespace knotfit::test {
namespace {

// What a fit leaves: its result, then its knots and control points, exactly.
using Outcome = std::vector<double>;

template <class Fitter>
Outcome CurveOutcome(Fitter& fitter, int dimension) {
  Outcome outcome = {static_cast<double>(fitter.Fit())};
  std::vector<double> knots(fitter.GetNrKnots());
  fitter.GetKnotVector(knots.data());
  std::vector<double> points(static_cast<size_t>(fitter.GetNrCtrlPoints()) * dimension);
  fitter.GetControlPoints(points.data());
  outcome.insert(outcome.end(), knots.begin(), knots.end());
  outcome.insert(outcome.end(), points.begin(), points.end());
  return outcome;
}

std::vector<double> Helix(int count, double noise) {
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const double t = 8.0 * i / (count - 1);
    rows.insert(rows.end(), {t, std::cos(t), std::sin(t) + noise * std::sin(31.0 * i), 0.2 * t});
  }
  return rows;
}

struct Job {
  std::string name;
  std::function<Outcome()> run;
};

std::vector<Job> Jobs() {
  return {
      {"spatial, with a curvature term",
       [] {
         const std::vector<double> rows = Helix(300, 1e-3);
         SpatialCurveFitter fitter;
         fitter.AddPointGroup(2e-3, 300, rows.data());
         fitter.SetSmoothnessFunctional(SpatialCurveFitter::Curvature);
         fitter.Parametrize(SpatialCurveFitter::ChordLength);
         return CurveOutcome(fitter, 3);
       }},
      {"planar, closed, with a callback",
       [] {
         std::vector<double> rows;
         for (int i = 0; i <= 200; ++i) {
           const double t = i / 200.0;
           const double a = 6.283185307179586 * t;
           rows.insert(rows.end(), {t, std::cos(a), 0.5 * std::sin(a) + 0.01 * std::sin(3 * a)});
         }
         PlanarCurveFitter fitter;
         int queries = 0;
         fitter.SetCallback(
             [](void* user, int code, const void*) {
               if (code == kCurveQueryContinue) ++*static_cast<int*>(user);
               return 1;
             },
             &queries);
         fitter.AddPointGroup(1e-3, 201, rows.data());
         fitter.SetClosed(true);
         Outcome outcome = CurveOutcome(fitter, 2);
         outcome.push_back(queries);
         return outcome;
       }},
      {"general, relaxed",
       [] {
         const std::vector<double> rows = Helix(250, 0.02);
         GeneralCurveFitter fitter(3);
         fitter.AddPointGroup(1e-4, 250, rows.data());
         fitter.SetMaxNrCtrlPoints(15);
         fitter.SetToleranceLimit(1.0);
         return CurveOutcome(fitter, 3);
       }},
      {"surface",
       [] {
         std::vector<double> rows;
         for (int i = 0; i < 20; ++i) {
           for (int j = 0; j < 20; ++j) {
             const double u = i / 19.0;
             const double v = j / 19.0;
             rows.insert(rows.end(), {u, v, u, v, 0.2 * std::sin(3.0 * u) * std::cos(2.0 * v)});
           }
         }
         SurfaceFitter fitter;
         fitter.AddPointGroup(1e-3, 400, rows.data());
         fitter.SetSmoothnessFunctional(SurfaceFitter::Curvature);
         Outcome outcome = {static_cast<double>(fitter.Fit())};
         std::vector<double> u(fitter.GetNrKnotsU());
         std::vector<double> v(fitter.GetNrKnotsV());
         std::vector<double> net(3 * size_t{fitter.GetNrCtrlPointsU()} * fitter.GetNrCtrlPointsV());
         fitter.GetKnotVectorU(u.data());
         fitter.GetKnotVectorV(v.data());
         fitter.GetControlPoints(net.data());
         for (const auto* part : {&u, &v, &net})
           outcome.insert(outcome.end(), part->begin(), part->end());
         return outcome;
       }},
  };
}

TEST(Threads, DistinctFittersOnEightThreadsGiveTheSingleThreadedResults) {
  const std::vector<Job> jobs = Jobs();
  std::vector<Outcome> alone;
  for (const Job& job : jobs) {
    alone.push_back(job.run());
    EXPECT_EQ(alone.back().front(), 0.0) << job.name << " fits";
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 2;
  std::vector<std::vector<Outcome>> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every thread runs every job, each starting from a different one.
      for (int k = 0; k < kRounds * static_cast<int>(jobs.size()); ++k) {
        together[t].push_back(jobs[(t + k) % jobs.size()].run());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t k = 0; k < together[t].size(); ++k) {
      const size_t job = (t + k) % jobs.size();
      EXPECT_EQ(together[t][k], alone[job]) << jobs[job].name << " on thread " << t;
    }
  }
}

}  // namespace
}  // namespace knotfit::test
