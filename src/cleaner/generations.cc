#include "cleaner/generations.h"

#include "host/files.h"
#include "host/names.h"

namespace lstprune {

std::string GenerationName(Text backup_name, int age) {
  if (age == 0) return std::string(backup_name);
  std::string extension = age < 10 ? Join("B0", DecimalText(age)) : Join("B", DecimalText(age));
  return Join(backup_name.substr(0, backup_name.size() - 3), extension);
}

ErrorNumber AgeGenerations(Text backup_name, int kept) {
  std::string oldest;
  ErrorNumber code = host::ResolveName(GenerationName(backup_name, kept - 1), &oldest);
  if (code != 0) return code;
  // An oldest one that could not go fails the backup before anything moves.
  if (code = host::Removable(oldest); code != 0 && !IsMissing(code)) return code;
  // Each one moves up a name in one rename, the oldest replaced by the next;
  // each sync makes a rename last before the next one takes the name it left.
  std::string older = oldest;
  bool replaced = false;
  for (int age = kept - 2; age >= 0; --age) {
    std::string newer;
    if (code = host::ResolveName(GenerationName(backup_name, age), &newer); code != 0) {
      return code;
    }
    code = host::MoveName(newer, older);
    if (code != 0 && !IsMissing(host::Movable(newer))) return code;
    if (code == 0 && (code = host::SyncParent(older)) != 0) return code;
    replaced = replaced || (code == 0 && older == oldest);
    older = newer;
  }
  // An oldest one that nothing replaced goes as the last step.
  if (!replaced && (code = host::Remove(oldest)) != 0 && !IsMissing(code)) return code;
  return 0;
}

}  // namespace lstprune
