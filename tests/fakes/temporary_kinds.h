// The two kinds of temporary file the output is written through: unnamed where the file system
// has them, named where not, made so by the unnamed create failing as it does there (an older
// kernel, a network share).
#pragma once

#include <cerrno>

#include "platform/platform.h"

// The platform's unnamed create on a file system without unnamed files.
inline int no_unnamed_files(int, bool) {
  errno = EOPNOTSUPP;
  return -1;
}

struct temporary_kind {
  const char* name;
  bool unnamed;
  void install() const {
    if (!unnamed) {
      platform.file_create_unnamed = no_unnamed_files;
    }
  }
};
inline constexpr temporary_kind temporary_kinds[] = {{"unnamed", true}, {"named", false}};
