#include "services/error_text.h"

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

TEST(ErrorTextTest, EveryCodeShowsItsMessagePaddedTo80) {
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
    EXPECT_EQ(ErrorText(c.code), Padded(c.message));
    EXPECT_EQ(ErrorMessage(c.code), c.message);
    EXPECT_EQ(ErrorText(c.code).size(), 80u);
  }
}

TEST(ErrorTextTest, NoErrorIs80BlanksAndNoMessage) {
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status().code, kNoError);
  EXPECT_EQ(ErrorText(kNoError), std::string(80, ' '));
  EXPECT_EQ(ErrorMessage(kNoError), "");
  // A longer message followed by a shorter one leaves no tail behind.
  EXPECT_EQ(ErrorText(kAlreadyLocked), Padded("File Is Already Locked"));
  EXPECT_EQ(ErrorText(kAccessDenied), Padded("Access Denied"));
}

}  // namespace
}  // namespace lstprune::testing
