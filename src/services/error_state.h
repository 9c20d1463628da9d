// The one error state that every file operation clears and then sets, and the
// open mode that every file is opened with.
#ifndef LSTPRUNE_SERVICES_ERROR_STATE_H_
#define LSTPRUNE_SERVICES_ERROR_STATE_H_

#include <cstdint>

#include "services/text.h"

namespace lstprune {

// Codes are DOS error numbers; the console shows their messages.
enum : std::uint16_t {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInsufficientMemory = 8,
  kInvalidDrive = 15,
  kAlreadyLocked = 32,
  kEndOfFile = 33,
  kInvalidDataFile = 36,
  kFileNotOpen = 37,
  kFileAlreadyOpen = 52,
  kNoCreateAttribute = 54,
  kUnknownError = 81,
};

extern std::uint16_t ErrorCode;
// The code's message followed by blanks to 80 characters; 80 blanks for 0.
extern FixedText<80> ErrorText;

void ClearError();
void SetError(std::uint16_t code);
// The message of the table for a code; a code without one shows code 81's.
Text ErrorMessage(std::uint16_t code);

// Read and write, other programs denied writing: the only mode the program uses.
constexpr std::uint8_t AccessCode = 0x22;
constexpr std::uint8_t kReadOnlyAccess = 0x00;

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_ERROR_STATE_H_
