// Older backups (--backups=N): the backup name BAK is the newest generation,
// B01, B02, ... the ones before it.
#ifndef LSTPRUNE_CLEANER_GENERATIONS_H_
#define LSTPRUNE_CLEANER_GENERATIONS_H_

#include <string>

#include "host/codes.h"
#include "services/text.h"

namespace lstprune {

// The name of generation `age` (0 the newest) of a backup name that ends in
// BAK: its last three characters give way to B01, B02, ...
std::string GenerationName(Text backup_name, int age);

// Moves each of the `kept` generations one step older, so that the backup
// name is free for a new backup; the oldest beyond `kept` goes. One rename a
// step, oldest first: at every moment each kept generation is whole under
// some name. Returns ok or the status of the step that failed.
Status AgeGenerations(Text backup_name, int kept);

}  // namespace lstprune

#endif  // LSTPRUNE_CLEANER_GENERATIONS_H_
