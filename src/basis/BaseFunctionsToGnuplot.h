#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "basis/BaseFunctions.h"

namespace knotfit {

/// Entry [k][r] receives the r-th derivative of function k.
using PlotStreams = std::vector<std::vector<std::ostream*>>;

/// A debugging aid: writes every function and its derivatives up to `maxOrder` as lines of
/// parameter and value, at both ends of the domain, `samples` even steps between, and every knot.
/// Where a derivative jumps, an empty line parts the limit from the left from that from the right.
///
/// Returns false, having written nothing, when `streams` is null or the domain is empty.
bool BaseFunctionsToGnuplot(const PlotStreams* streams, BaseFunctions& basis, int samples,
                            int maxOrder);

/// The same into the files `<prefix><k>_<r>`. Also false when one of them cannot be opened.
bool BaseFunctionsToGnuplot(const std::string& prefix, BaseFunctions& basis, int samples,
                            int maxOrder);

}  // namespace knotfit
