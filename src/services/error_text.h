// What the console shows of a failure: the DOS message of its number, padded
// to the 80-character error text, and the host's reason behind it.
#ifndef LSTPRUNE_SERVICES_ERROR_TEXT_H_
#define LSTPRUNE_SERVICES_ERROR_TEXT_H_

#include <string>

#include "host/codes.h"
#include "services/text.h"

namespace lstprune {

// The message of the table for a code; a code without one shows code 81's,
// and 0 shows nothing.
Text ErrorMessage(ErrorNumber code);
// The message followed by blanks to 80 characters; 80 blanks for 0.
std::string ErrorText(ErrorNumber code);

// A failure as the DOS rename and delete services report it: 2 when the file
// is not there, 15 for an unmapped drive, 5 for anything else (a missing
// directory included). The reason stays.
Status AsRenameReports(Status status);

// What was being done, as the reason line says it ("writing the copy").
Text DoingText(Doing doing);
// "renaming: No space left on device"; empty when the system said nothing
// (the program refused on its own).
std::string ReasonText(const Status& status);

}  // namespace lstprune

#endif  // LSTPRUNE_SERVICES_ERROR_TEXT_H_
