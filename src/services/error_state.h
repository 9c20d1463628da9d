// The one error state that every file operation clears and then sets, and the
// open mode that every file is opened with.
#ifndef LSTPRUNE_SERVICES_ERROR_STATE_H_
#define LSTPRUNE_SERVICES_ERROR_STATE_H_

#include <cstdint>

#include "host/codes.h"
#include "services/text.h"

namespace lstprune {

extern ErrorNumber ErrorCode;
// The code's message followed by blanks to 80 characters; 80 blanks for 0.
extern FixedText<80> ErrorText;

void SetError(ErrorNumber code);
// Every file operation starts with it, so it costs a compare when all is well.
inline void ClearError() {
  if (ErrorCode != kNoError) SetError(kNoError);
}
// The message of the table for a code; a code without one shows code 81's.
Text ErrorMessage(ErrorNumber code);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_ERROR_STATE_H_
