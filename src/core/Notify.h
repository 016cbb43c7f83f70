#pragma once

#include <memory>
#include <ostream>

namespace knotfit {

/// The level of a report: a kind, to which the two flag bits may be added.
enum NotifyLevel : int {
  kWaitBit = 1,   ///< With kPrintBit, the report ends by waiting for a line of input.
  kPrintBit = 2,  ///< Without it only fatal reports are printed.
  kNote = 10,     ///< Printed as it stands, without a header.
  kMessage = 16,
  kWarning = 32,
  kError = 48,
  kFatal = 64,  ///< Printed; the process then ends.
};

/// One report on standard error, built, fed and ended in a single statement.
/// A report whose level does not print costs no more than a comparison.
class NotifyImpl {
 public:
  /// `where` names the reporting operation; a constructor gives its class.
  NotifyImpl(const char* where, int level);
  ~NotifyImpl();

  NotifyImpl& operator<<(const char* text);
  NotifyImpl& operator<<(std::ostream& (*manipulator)(std::ostream&));

 private:
  int level_;
  std::unique_ptr<std::ostream> stream_;  // null when the level does not print
};

/// Reports one line of text.
void Notify(const char* where, int level, const char* text);

/// Reports misuse inside the library and ends the process. No input of a host may lead here.
[[noreturn]] void Fatal(const char* where, const char* text);

}  // namespace knotfit
