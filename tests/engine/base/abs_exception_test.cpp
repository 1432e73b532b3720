/*
 * Checks that EABSException builds its what() text from a message, optionally expanded
 * printf-style from a list of mixed text and integer arguments, followed by " - Native error: "
 * and the code, and that NativeError returns the code as given. The plain constructor zero-pads
 * the code to five digits, while the formatted one space-pads it. Any mismatch between directives
 * and arguments leaves the format unexpanded and appends " Arguments are invalid!".
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

// One expectation: a label reported on failure, an exception built in advance, and the exact
// what() text it must give.
struct MessageCase {
  const char* name;
  EABSException error;
  const char* expected;
};

TEST(EABSExceptionTest, MessagesCarryTheTextAndTheNativeErrorCode) {
  // The padding of the code shows which constructor ran. Without an argument list, 85 becomes
  // "00085". With a list, even an empty one as in the last case, it becomes "   85". A negative
  // code keeps its sign before the zeros, giving "-00001".
  const MessageCase cases[] = {
      {"plain", EABSException(30445, "Cannot open database - incorrect password"),
       "Cannot open database - incorrect password - Native error: 30445"},
      {"plain short code is zero padded", EABSException(85, "Invalid page"),
       "Invalid page - Native error: 00085"},
      {"plain negative code", EABSException(-1, "Engine error"),
       "Engine error - Native error: -00001"},
      {"formatted", EABSException(10471, "Invalid PageNo = %d", {-1}),
       "Invalid PageNo = -1 - Native error: 10471"},
      {"formatted short code is space padded", EABSException(85, "Page %d", {7}),
       "Page 7 - Native error:    85"},
      {"texts and numbers",
       EABSException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                     {"JUNK", "ESTAMPO DATABASE"}),
       "Invalid file format. Found signature: 'JUNK', expected: 'ESTAMPO DATABASE' - Native "
       "error: 10470"},
      {"width, precision, hex and percent",
       EABSException(1, "[%5d|%-4s|%.3d|%x|100%%]", {42, "ab", 7, 255}),
       "[   42|ab  |007|FF|100%] - Native error:     1"},
      {"a directive with no valid type",
       EABSException(30388, "Cannot read % bytes from internal file. FileSize=%d", {1, 2}),
       "Cannot read % bytes from internal file. FileSize=%d Arguments are invalid! - Native "
       "error: 30388"},
      {"a text given to %d", EABSException(10471, "Invalid PageNo = %d", {"x"}),
       "Invalid PageNo = %d Arguments are invalid! - Native error: 10471"},
      {"a number given to %s", EABSException(30376, "operation (%s)", {3}),
       "operation (%s) Arguments are invalid! - Native error: 30376"},
      {"too few arguments", EABSException(30387, "FileSize=%d. ReadSize=%d", {1}),
       "FileSize=%d. ReadSize=%d Arguments are invalid! - Native error: 30387"},
      {"a format without arguments keeps the formatted padding",
       EABSException(20236, "Database is locked", {}), "Database is locked - Native error: 20236"},
  };
  for (const MessageCase& c : cases) {
    // The case name is streamed into the failure message, so a mismatch names the row that failed.
    EXPECT_EQ(std::string(c.error.what()), c.expected) << c.name;
  }
  // NativeError returns the code as passed, whatever padding the message used: 85 stays 85.
  EXPECT_EQ(cases[1].error.NativeError(), 85);
  EXPECT_EQ(cases[3].error.NativeError(), 10471);
}

}  // namespace
}  // namespace estampo
