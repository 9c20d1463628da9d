#include "cleaner/settings.h"

namespace lstprune {

RunSettings Settings;

const char kVersion[] = LSTPRUNE_VERSION;

}  // namespace lstprune
