// Feeds bytes to every stream reader of the library, in each of the four stream formats.
//
// The first byte picks the reader, the second the format; the rest is the stream. A reader may
// refuse the input, but must neither crash nor take memory the input has not paid for. What it
// accepts must write out and read back to the same form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "basis/BSplineBase.h"
#include "basis/KnotVector.h"
#include "curves/BSplineCurve.h"
#include "curves/ControlVector.h"
#include "geometry/AffinSpace.h"
#include "geometry/Point.h"
#include "geometry/PointH.h"
#include "linalg/LU.h"
#include "linalg/MatrixB.h"
#include "linalg/MatrixBF.h"
#include "linalg/MatrixF.h"
#include "linalg/MatrixL.h"
#include "linalg/MatrixU.h"
#include "linalg/Permut.h"
#include "linalg/VectorND.h"
#include "mesh/DecimateMesh.h"
#include "mesh/Mesh.h"
#include "support/Streams.h"
#include "surfaces/BSplineSurface.h"
#include "surfaces/ControlNetStream.h"

namespace knotfit::test {
namespace {

constexpr int kMaxWrittenRows = 100000;

[[noreturn]] void Fail(const char* what, const std::string& written) {
  std::fprintf(stderr, "%s\n--- written form ---\n%s\n---\n", what, written.c_str());
  std::abort();
}

// Reads `content` into a fresh object; what is read must survive writing and reading again.
template <class Object>
void Check(int format, const std::string& content, const Object& fresh) {
  Object read = fresh;
  if (!ReadInto(read, content, format)) return;
  // A homogeneous point is only read, as a part of a flat. A net of empty rows costs no input
  // for its rows, but writing them takes a step each.
  if constexpr (requires { read.dim(kU); }) {
    if (read.dim(kU) > kMaxWrittenRows) return;
  }
  if constexpr (!std::is_same_v<Object, PointH<0>>) {
    const std::string written = Written(read, format);
    Object again = fresh;
    if (!ReadInto(again, written, format)) Fail("what was read does not read back", written);
    if (Written(again, format) != written) Fail("what was read reads back differently", written);
  }
}

template <class Object>
void Check(int format, const std::string& content) {
  Check(format, content, Object());
}

using Reader = void (*)(int format, const std::string& content);

constexpr Reader kReaders[] = {
    Check<MatrixF>,
    Check<MatrixB>,
    Check<MatrixU>,
    Check<MatrixL>,
    [](int format, const std::string& content) { Check(format, content, MatrixBF(1, 0, 0, ZERO)); },
    Check<VectorND>,
    Check<VectorNDT>,
    Check<Permut>,
    Check<LU>,
    Check<KnotVector>,
    Check<BSplineBase>,
    Check<Point<0>>,
    Check<Point<2>>,
    Check<Point<3>>,
    Check<Point<6>>,
    Check<PointH<0>>,
    Check<AffinSpace<0>>,
    Check<AffinSpace<2>>,
    Check<AffinSpace<3>>,
    Check<AffinSpace<6>>,
    Check<ControlVector<Point<0>>>,
    Check<ControlVector<Point<2>>>,
    Check<ControlVector<AffinSpace<3>>>,
    Check<BSplineCurve<Point<0>>>,
    Check<BSplineCurve<Point<2>>>,
    Check<BSplineCurve<Point<3>>>,
    Check<BSplineCurve<Point<6>>>,
    Check<BSplineCurve<AffinSpace<0>>>,
    Check<BSplineCurve<AffinSpace<2>>>,
    Check<BSplineCurve<AffinSpace<3>>>,
    Check<BSplineCurve<AffinSpace<6>>>,
    Check<ControlNet<Point<3>>>,
    Check<ControlNet<AffinSpace<3>>>,
    Check<BSplineSurface<Point<3>>>,
    Check<BSplineSurface<AffinSpace<3>>>,
    Check<Mesh>,
    Check<DecimateMesh>,
};
constexpr size_t kNrReaders = sizeof(kReaders) / sizeof(kReaders[0]);

}  // namespace
}  // namespace knotfit::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace knotfit::test;
  if (size < 2) return 0;
  const Reader reader = kReaders[data[0] % kNrReaders];
  const int format = kAllFormats[data[1] % kAllFormats.size()];
  reader(format, std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  return 0;
}
