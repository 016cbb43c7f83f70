#pragma once

#include "knotfit/FitCallback.h"

namespace knotfit {

/// The host's callback, as the data of a fit hold it.
struct Progress {
  FitCallback Callback = nullptr;
  void* UserData = nullptr;

  /// Returns the host's answer; 1 without a callback.
  int Report(int code, const void* data = nullptr) const {
    return Callback ? Callback(UserData, code, data) : 1;
  }

  /// Reports a copy of `value`.
  template <class T>
  void ReportValue(int code, T value) const {
    Report(code, &value);
  }
};

/// While it lives, reports reach the host through it, so that a fit loop can tell a stop that the
/// host asked for from a failure. The host's callback comes back on every way out of the scope.
class CallbackFrame {
 public:
  CallbackFrame(Progress& progress, int queryCode)
      : progress_(progress), host_(progress), queryCode_(queryCode) {
    if (host_.Callback) progress_ = {CallbackTrampoline, this};
  }
  ~CallbackFrame() { progress_ = host_; }
  CallbackFrame(const CallbackFrame&) = delete;
  CallbackFrame& operator=(const CallbackFrame&) = delete;

  /// Whether the host answered 0 to the latest query.
  bool Cancelled() const { return cancelled_; }

 private:
  static int CallbackTrampoline(void* userData, int code, const void* data) {
    auto& frame = *static_cast<CallbackFrame*>(userData);
    const int answer = frame.host_.Report(code, data);
    if (code == frame.queryCode_) frame.cancelled_ = answer == 0;
    return answer;
  }

  Progress& progress_;
  const Progress host_;
  const int queryCode_;
  bool cancelled_ = false;
};

}  // namespace knotfit
