/*
 * Tells whether a path leads to something neither regular file nor folder.
 */
#include <sys/stat.h>

#include "tools/png_write.h"

bool png_target_is_special(const std::string& path) {
  struct stat st {};
  // stat follows symlinks; a missing path gives false.
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}
