// What the host layer reads off a stat, shared by its file services.
#ifndef LSTPRUNE_HOST_FILE_STAT_H_
#define LSTPRUNE_HOST_FILE_STAT_H_

#include <sys/stat.h>

#include "host/files.h"

namespace lstprune::host {

// The DOS read-only attribute: a regular file without any write bit, whoever
// runs the program.
inline bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

inline void FillStamp(const struct stat& st, FileStamp* stamp) {
  stamp->mode = st.st_mode;
  stamp->owner = st.st_uid;
  stamp->group = st.st_gid;
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  stamp->size = static_cast<unsigned long long>(st.st_size);
  stamp->changed_sec = st.st_mtim.tv_sec;
  stamp->changed_nsec = st.st_mtim.tv_nsec;
  stamp->status_sec = st.st_ctim.tv_sec;
  stamp->status_nsec = st.st_ctim.tv_nsec;
}

}  // namespace lstprune::host

#endif  // LSTPRUNE_HOST_FILE_STAT_H_
