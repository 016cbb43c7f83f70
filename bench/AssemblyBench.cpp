#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Harness.h"
#include "linalg/MatrixB.h"

namespace knotfit::bench {
namespace {

// The normal equations of a cubic curve: each sample adds the outer product of its four basis
// values to a 4 x 4 block on the diagonal of a band of half width 3.
constexpr int kDegree = 3;
constexpr int kOrder = 2000;
constexpr int kSamplesPerSpan = 20;

struct Sample {
  int first;  ///< The unknown of the first basis value.
  double basis[kDegree + 1];
};

std::vector<Sample> MakeSamples() {
  std::mt19937 engine(5);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::vector<Sample> samples;
  for (int first = 0; first + kDegree < kOrder; ++first) {
    for (int k = 0; k < kSamplesPerSpan; ++k) {
      Sample& sample = samples.emplace_back(Sample{first, {}});
      for (double& b : sample.basis) b = value(engine);
    }
  }
  return samples;
}

/// Adds every sample through spans of the rows, each fetched once per sample and row.
void AssembleThroughSpans(const std::vector<Sample>& samples, MatrixB& band) {
  for (const Sample& sample : samples) {
    for (int a = 0; a <= kDegree; ++a) {
      Row& row = band[sample.first + a];
      double* const first = &row.Span()[sample.first - row.GetPhysStart()];
      for (int c = 0; c <= kDegree; ++c) first[c] += sample.basis[a] * sample.basis[c];
    }
  }
  band.Trim();
  benchmark::DoNotOptimize(band[0].Span().data());
}

/// The same through the element access of the rows.
void AssembleThroughElements(const std::vector<Sample>& samples, MatrixB& band) {
  for (const Sample& sample : samples) {
    for (int a = 0; a <= kDegree; ++a) {
      Row& row = band[sample.first + a];
      for (int c = 0; c <= kDegree; ++c) {
        row[sample.first + c] += sample.basis[a] * sample.basis[c];
      }
    }
  }
  band.Trim();
  benchmark::DoNotOptimize(band[0].Span().data());
}

/// The same into a plain array of the band's rows end to end, as one writes it by hand.
void AssemblePlain(const std::vector<Sample>& samples, std::vector<double>& band) {
  constexpr int kWidth = 2 * kDegree + 1;
  for (const Sample& sample : samples) {
    for (int a = 0; a <= kDegree; ++a) {
      const int i = sample.first + a;
      double* const row = band.data() + static_cast<size_t>(i) * kWidth + kDegree - i;
      for (int c = 0; c <= kDegree; ++c) {
        row[sample.first + c] += sample.basis[a] * sample.basis[c];
      }
    }
  }
  benchmark::DoNotOptimize(band.data());
}

double AssemblyRatio(void (*assemble)(const std::vector<Sample>&, MatrixB&)) {
  const std::vector<Sample> samples = MakeSamples();
  MatrixB band(kOrder, kOrder, kDegree, kDegree, ZERO);
  std::vector<double> plain(static_cast<size_t>(kOrder) * (2 * kDegree + 1));
  return TimeRatio([&] { assemble(samples, band); }, [&] { AssemblePlain(samples, plain); });
}

const Figure kSpans("linalg/assembly of a band through row spans, in plain arrays", 1.5,
                    [] { return AssemblyRatio(AssembleThroughSpans); });
const Figure kElements("linalg/assembly of a band through row elements, in plain arrays", kNoTarget,
                       [] { return AssemblyRatio(AssembleThroughElements); });

}  // namespace
}  // namespace knotfit::bench
