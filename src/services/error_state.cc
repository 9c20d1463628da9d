#include "services/error_state.h"

namespace lstprune {

ErrorNumber ErrorCode = 0;
FixedText<80> ErrorText;

Text ErrorMessage(ErrorNumber code) {
  switch (code) {
    case kNoError:
      return "";
    case kFileNotFound:
      return "File Not Found";
    case kPathNotFound:
      return "Path Not Found";
    case kTooManyOpenFiles:
      return "Too Many Open Files";
    case kAccessDenied:
      return "Access Denied";
    case kInsufficientMemory:
      return "Insufficient Memory";
    case kInvalidDrive:
      return "Invalid Drive";
    case kAlreadyLocked:
      return "File Is Already Locked";
    case kEndOfFile:
      return "Record Not Available";
    case kInvalidDataFile:
      return "Invalid Data File";
    case kFileNotOpen:
      return "File Not Open";
    case kFileAlreadyOpen:
      return "File Already Open";
    case kNoCreateAttribute:
      return "No Create Attribute";
    default:
      return "Unknown Error Posted";
  }
}

void SetError(ErrorNumber code) {
  // Every read and append clears the error: the text is only made anew when
  // the code changes.
  if (code == ErrorCode && code == kNoError) return;
  ErrorCode = code;
  Assign(ErrorMessage(code), &ErrorText);
}

}  // namespace lstprune
