#pragma once

#include "surfacefit/BSSF_KnotInserter.h"

namespace knotfit {

class BSSF_Data;

/// Notes how firmly the spans of each knot of `knots`, just inserted into `data`, hold
/// (KnotHold::Around): what they must keep for the knot to stay (BSSF_Data::Inserted).
void NoteInsertedHolds(BSSF_Data& data, const NewKnots& knots);

/// Takes out of each direction's knots of `data` those that its fitting stage inserted firmly
/// (BSSF_Data::Removals, BSSF_Data::Inserted) and whose spans the rows no longer hold
/// (KnotHold::Keeps), read on the records as they are now, as where corrections have moved the
/// rows out of a span; the knot inserted last first, each judged on the knots that the others
/// before it left. A knot taken out does not go in again at the same place (KnotHold).
/// The surfaces lie on the knots before and are dropped, so that the next solve starts afresh on
/// the knots that are left. Nothing is taken out while constraints are in force, as they are laid
/// out on the knots. Returns whether a knot came out.
bool TakeOutUnheldKnots(BSSF_Data& data);

}  // namespace knotfit
