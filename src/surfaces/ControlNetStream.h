#pragma once

#include <array>
#include <iosfwd>
#include <optional>

#include "surfaces/ControlNet.h"

// The stream forms of nets over Point<3> and AffinSpace<3>.

namespace knotfit {

/// Writes "<m,n>\n(row,\nrow)\n"; without decoration m, n and the elements row by row.
template <class T>
std::ostream& operator<<(std::ostream& out, const ControlNet<T>& net);

/// After a failure the net is unchanged.
template <class T>
std::istream& operator>>(std::istream& in, ControlNet<T>& net);

/// The same, but a net whose dimensions are not `shape` fails as soon as they have been read.
template <class T>
std::istream& ReadControlNet(std::istream& in, ControlNet<T>& net,
                             std::optional<std::array<int, 2>> shape);

/// Writes "(element,\nelement)", or the bare elements.
template <class T>
std::ostream& operator<<(std::ostream& out, const FixContainerProxy<T>& row);

/// After a failure the row is unchanged.
template <class T>
std::istream& operator>>(std::istream& in, FixContainerProxy<T> row);

}  // namespace knotfit
