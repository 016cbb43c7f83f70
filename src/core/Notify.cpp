#include "core/Notify.h"

#include <cstdlib>
#include <iostream>
#include <limits>

namespace knotfit {
namespace {

bool Prints(int level) {
  constexpr int kLevelsPerKind = 16;
  return (level & kPrintBit) != 0 || (level >= kFatal && level < kFatal + kLevelsPerKind);
}

// What stands before the reporter's name; null for a level that has no header.
const char* HeaderPrefix(int level) {
  switch (level & ~kWaitBit) {
    case kPrintBit: return "";
    case kMessage | kPrintBit: return "Message from ";
    case kWarning | kPrintBit: return "Warning from ";
    case kError | kPrintBit: return "Error from ";
    case kFatal: return "Fatal from ";
    default: return nullptr;
  }
}

}  // namespace

NotifyImpl::NotifyImpl(const char* where, int level) : level_(level) {
  if (!Prints(level)) return;
  // A stream of its own, so that the host's settings and error state on std::cerr stay apart.
  stream_ = std::make_unique<std::ostream>(std::cerr.rdbuf());
  if (const char* prefix = HeaderPrefix(level)) *stream_ << prefix << where << ": ";
}

NotifyImpl::~NotifyImpl() {
  if (level_ == kFatal) std::abort();
  if ((level_ & kPrintBit) != 0 && (level_ & kWaitBit) != 0) {
    *stream_ << "(waiting)" << std::flush;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
}

NotifyImpl& NotifyImpl::operator<<(const char* text) {
  if (stream_) *stream_ << text;
  return *this;
}

NotifyImpl& NotifyImpl::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  if (stream_) *stream_ << manipulator;
  return *this;
}

void Notify(const char* where, int level, const char* text) {
  NotifyImpl(where, level) << text << std::endl;
}

void Fatal(const char* where, const char* text) {
  Notify(where, kFatal, text);
  std::abort();  // Not reached, but the compiler cannot know.
}

}  // namespace knotfit
