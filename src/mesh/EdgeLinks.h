#pragma once

// The links that a Mesh::Edge holds at its end `vertex`; writable if the edge is.

namespace knotfit {

auto& RingNext(auto& edge, int vertex) { return vertex == edge.a ? edge.aNext : edge.bNext; }

auto& RingPrev(auto& edge, int vertex) { return vertex == edge.a ? edge.aPrev : edge.bPrev; }

/// The edge that leaves `vertex` in the face in which `edge` enters it.
auto& FaceNext(auto& edge, int vertex) {
  return vertex == edge.a ? edge.secondNext : edge.creatingNext;
}

/// The edge that enters `vertex` in the face in which `edge` leaves it.
auto& FacePrev(auto& edge, int vertex) {
  return vertex == edge.a ? edge.creatingPrev : edge.secondPrev;
}

}  // namespace knotfit
