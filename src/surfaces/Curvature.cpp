#include "surfaces/Curvature.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "core/Scale.h"
#include "core/Types.h"

namespace knotfit {
namespace {

/// `v` in a unit of its own size where its largest coordinate is below 1, so that small tangents,
/// as a small unit of length gives, have a normal as large ones do. Being a power of two, the unit
/// changes no digit of the direction.
Vector<3> InOwnUnitIfShort(const Vector<3>& v) {
  const double largest = v.Norm(0);
  if (!(largest > 0.0 && largest < 1.0)) return v;
  return InUnitOf(v, largest);
}

/// How many roundings of its own size a coefficient formed from the forms may be off by: the
/// derivatives, the normal, the dot products and the products each add about one. Four cover a
/// sphere's points in any unit; the rest is room for derivatives that sum many terms.
constexpr double kRoundings = 8.0;

/// Whether `value`, formed from terms whose magnitudes add up to `size`, is zero but for their
/// rounding. Both carry the same powers of the unit of length and of the parameters, so the
/// verdict is the same in any unit.
bool CancelsOut(double value, double size) {
  return std::abs(value) <= kRoundings * DBL_EPSILON * size;
}

/// The sum of the magnitudes of the products that a.Dot(b) adds up, which bounds its rounding.
double DotSize(const Vector<3>& a, const Vector<3>& b) {
  return std::abs(a[0] * b[0]) + std::abs(a[1] * b[1]) + std::abs(a[2] * b[2]);
}

}  // namespace

Vector<3> UnitCross(const Vector<3>& a, const Vector<3>& b) {
  return InOwnUnitIfShort(a).Cross(InOwnUnitIfShort(b)).Normalize(2);
}

FundamentalForms::FundamentalForms(const SurfaceDerivatives& rows) {
  const Vector<3>& su = rows[0][0];
  const Vector<3>& sv = rows[0][1];
  const Vector<3> normal = UnitCross(su, sv);
  hasNormal_ = normal != Vector<3>();
  e_ = su.Dot(su);
  f_ = su.Dot(sv);
  g_ = sv.Dot(sv);
  l_ = rows[1][0].Dot(normal);
  m_ = rows[1][1].Dot(normal);
  n_ = rows[1][2].Dot(normal);
  fSize_ = DotSize(su, sv);
  lSize_ = DotSize(rows[1][0], normal);
  mSize_ = DotSize(rows[1][1], normal);
  nSize_ = DotSize(rows[1][2], normal);
}

double FundamentalForms::GaussCurvature() const {
  return hasNormal_ ? (l_ * n_ - m_ * m_) / (e_ * g_ - f_ * f_) : 0.0;
}

double FundamentalForms::MeanCurvature() const {
  return hasNormal_ ? (n_ * e_ - 2.0 * m_ * f_ + l_ * g_) / ((e_ * g_ - f_ * f_) * 2.0) : 0.0;
}

bool FundamentalForms::PrincipalCurvatures(double& k1, double& k2) const {
  k1 = k2 = MeanCurvature();
  if (!hasNormal_ || IsUmbilic(DirectionEquation())) return false;
  const double a = (l_ * n_ - m_ * m_) * 2.0;
  const double b = n_ * e_ - 2.0 * f_ * m_ + g_ * l_;
  const double c = (e_ * g_ - f_ * f_) * 2.0;
  const double discriminant = b * b - a * c;
  if (discriminant <= 0.0) return false;
  const double root = std::sqrt(discriminant);
  k1 = (b - root) / c;
  k2 = (b + root) / c;
  return true;
}

bool FundamentalForms::PrincipalDirections(double& k1, double& k2, Point<2>& d1,
                                           Point<2>& d2) const {
  std::array<Section, 2> sections{};
  const bool distinct = hasNormal_ && FindPrincipalSections(sections);
  if (sections[0].curvature > sections[1].curvature) std::swap(sections[0], sections[1]);
  const auto& [lower, upper] = sections;
  k1 = lower.curvature;
  k2 = upper.curvature;
  d1 = Point<2>(Vector<2>(lower.du, lower.dv).Normalize(2));
  d2 = Point<2>(Vector<2>(upper.du, upper.dv).Normalize(2));
  return distinct;
}

FundamentalForms::Section FundamentalForms::SectionAlong(double du, double dv) const {
  return {du, dv,
          (n_ * dv * dv + 2.0 * du * m_ * dv + du * du * l_) /
              (g_ * dv * dv + 2.0 * du * f_ * dv + du * du * e_)};
}

FundamentalForms::DirectionTerms FundamentalForms::DirectionEquation() const {
  return {{(f_ * n_ - g_ * m_) * 2.0, (fSize_ * nSize_ + g_ * mSize_) * 2.0},
          {g_ * l_ - e_ * n_, g_ * lSize_ + e_ * nSize_},
          {(m_ * e_ - l_ * f_) * 2.0, (mSize_ * e_ + lSize_ * fSize_) * 2.0}};
}

// The second form is a multiple of the first, L : M : N = E : F : G, exactly where a and b of the
// equation of the principal directions vanish; c then vanishes with them. Each is judged against
// the rounding of its own terms, since at an umbilic they are nothing but that rounding.
bool FundamentalForms::IsUmbilic(const DirectionTerms& terms) {
  return CancelsOut(terms.a.value, terms.a.size) && CancelsOut(terms.b.value, terms.b.size);
}

// The principal directions solve c du^2 - 2 b du dv + a dv^2 = 0.
bool FundamentalForms::FindPrincipalSections(std::array<Section, 2>& sections) const {
  const DirectionTerms terms = DirectionEquation();
  const double a = terms.a.value;
  const double b = terms.b.value;
  const double c = terms.c.value;
  const auto umbilic = [&](const Section& any) {
    sections = {Section{1.0, 0.0, any.curvature}, Section{0.0, 1.0, any.curvature}};
    return false;
  };

  if (IsUmbilic(terms)) return umbilic(SectionAlong(0.0, 1.0));
  if (CancelsOut(a, terms.a.size)) {
    sections = {SectionAlong(2.0 * b, c), SectionAlong(0.0, 1.0)};
    return true;
  }
  const double discriminant = b * b - c * a;
  if (discriminant <= 0.0) return umbilic(SectionAlong(a, b));
  // One of b - root and b + root cancels; it is had from their product, c a, instead.
  const double root = std::sqrt(discriminant);
  const double minus = b < 0.0 ? b - root : c * a / (b + root);
  const double plus = b < 0.0 ? c * a / (b - root) : b + root;
  sections = {SectionAlong(a, minus), SectionAlong(a, plus)};
  return true;
}

}  // namespace knotfit
