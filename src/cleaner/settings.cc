#include "cleaner/settings.h"

namespace lstprune {

const char kVersion[] = LSTPRUNE_VERSION;

}  // namespace lstprune
