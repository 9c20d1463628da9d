#include "services/error_state.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace lstprune::testing {
namespace {

std::string Padded(const std::string& message) {
  return message + std::string(80 - message.size(), ' ');
}

struct MessageCase {
  std::uint16_t code;
  std::string message;
};

TEST(ErrorStateTest, EveryCodeShowsItsMessagePaddedTo80) {
  const MessageCase cases[] = {
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {4, "Too Many Open Files"},
      {5, "Access Denied"},
      {8, "Insufficient Memory"},
      {15, "Invalid Drive"},
      {32, "File Is Already Locked"},
      {33, "Record Not Available"},
      {36, "Invalid Data File"},
      {37, "File Not Open"},
      {52, "File Already Open"},
      {54, "No Create Attribute"},
      {81, "Unknown Error Posted"},
      // Numbers without a message of their own.
      {1, "Unknown Error Posted"},
      {12, "Unknown Error Posted"},
      {34, "Unknown Error Posted"},
      {255, "Unknown Error Posted"},
      {1018, "Unknown Error Posted"},
      {65535, "Unknown Error Posted"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.code);
    SetError(c.code);
    EXPECT_EQ(ErrorCode, c.code);
    EXPECT_EQ(ErrorText.value(), Padded(c.message));
    EXPECT_EQ(ErrorMessage(c.code), c.message);
  }
  EXPECT_EQ(ErrorText.value().size(), 80u);
}

TEST(ErrorStateTest, ClearingLeavesCodeZeroAnd80Blanks) {
  SetError(kUnknownError);
  ClearError();
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(ErrorText.value(), std::string(80, ' '));
  // A longer message followed by a shorter one leaves no tail behind.
  SetError(kAlreadyLocked);
  SetError(kAccessDenied);
  EXPECT_EQ(ErrorText.value(), Padded("Access Denied"));
}

}  // namespace
}  // namespace lstprune::testing
