#pragma once

#include <new>
#include <stdexcept>

#include "core/Notify.h"

// What the exported handles do for their implementation objects: share them, keep a callback from
// changing a fit that is running, and keep a size that memory cannot hold from ending the host.

namespace knotfit {

/// The base of an implementation object.
struct HandleState {
  int holders = 1;
  bool fitting = false;
};

template <class Impl, class... Args>
Impl* Create(const char* className, Args... args) {
  try {
    return new Impl(args...);
  } catch (const std::bad_alloc&) {
    Fatal(className, "out of memory");  // A constructor has no other way to say so.
  }
}

template <class Impl>
Impl* Share(Impl* impl) {
  ++impl->holders;
  return impl;
}

template <class Impl>
void Release(Impl* impl) {
  if (--impl->holders == 0) delete impl;
}

/// Makes `held` a hold on `impl`, which may be the object that it holds already.
template <class Impl>
void Reseat(Impl*& held, Impl* impl) {
  Impl* const before = held;
  held = Share(impl);
  Release(before);
}

/// Runs `work` and tells whether memory sufficed for it.
template <class Work>
bool WithinMemory(const Work& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

/// Runs `change` on the points or settings, unless a fit is working on them.
template <class Work>
void Change(const HandleState* impl, const Work& change) {
  if (!impl->fitting) WithinMemory(change);
}

/// Returns what `fit(*impl)` returns, or `failure` when it cannot run.
template <class Impl, class ErrorId, class Work>
ErrorId RunFit(Impl* impl, ErrorId failure, const Work& fit) {
  if (impl->fitting) return failure;
  // The callback may throw, or destroy the last handle.
  struct Running {
    explicit Running(Impl* impl) : held(Share(impl)) { held->fitting = true; }
    ~Running() {
      held->fitting = false;
      Release(held);
    }
    Impl* held;
  } running(impl);
  ErrorId result = failure;
  WithinMemory([&] { result = static_cast<ErrorId>(fit(*impl)); });
  return result;
}

}  // namespace knotfit
