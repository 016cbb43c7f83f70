#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "core/Notify.h"

namespace knotfit {
namespace {

TEST(Notify, LevelDecidesWhatIsPrintedAndAwaited) {
  const struct {
    int level;
    const char* printed;
    const char* nextInput;
  } cases[] = {
      {kMessage, "", "first"},
      {kWarning, "", "first"},
      {kError | kWaitBit, "", "first"},
      {kNote, "text\n", "first"},
      {kPrintBit, "Here: text\n", "first"},
      {kWarning | kPrintBit, "Warning from Here: text\n", "first"},
      {kError | kPrintBit, "Error from Here: text\n", "first"},
      {kFatal | kWaitBit, "Fatal from Here: text\n", "first"},
      {kMessage | kPrintBit | kWaitBit, "Message from Here: text\n(waiting)", "second"},
  };
  for (const auto& [level, printed, nextInput] : cases) {
    SCOPED_TRACE(level);
    std::stringstream errors, input("first\nsecond\n");
    auto* const realErrors = std::cerr.rdbuf(errors.rdbuf());
    auto* const realInput = std::cin.rdbuf(input.rdbuf());
    Notify("Here", level, "text");
    std::cerr.rdbuf(realErrors);
    std::cin.rdbuf(realInput);

    std::string line;
    std::getline(input, line);
    EXPECT_EQ(errors.str(), printed);
    EXPECT_EQ(line, nextInput);
  }
}

TEST(Notify, ANoteFlushedInPlaceOfALineEndEndsWithItsText) {
  std::stringstream errors;
  auto* const realErrors = std::cerr.rdbuf(errors.rdbuf());
  NotifyImpl("Insert", kNote) << "no knot to insert" << std::flush;
  std::cerr.rdbuf(realErrors);
  EXPECT_EQ(errors.str(), "no knot to insert");
}

TEST(NotifyDeathTest, FatalReportPrintsAndEndsTheProcess) {
  EXPECT_DEATH(Notify("Eval", kFatal, "too few knots"), "Fatal from Eval: too few knots\n");
}

}  // namespace
}  // namespace knotfit
