// The output file, replaced through a temporary file in its directory.
#include "sort/output_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/interrupt_guard.h"
#include "platform/platform.h"

namespace {

constexpr unsigned create_attempts = 100;

// Writes all of a piece, in as many calls as the system needs (a call may write less than it
// was given); stops early when interrupted.
bool write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    if (interrupt_requested()) {
      return false;
    }
    int64_t put = platform.file_write(fd, bytes, count);
    if (put <= 0) {
      return false;
    }
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Writes every piece of `source`.
bool write_source(int fd, output_source source) {
  const char* piece = nullptr;
  for (size_t count; (count = source.next(source.state, &piece)) > 0;) {
    if (!write_all(fd, piece, count)) {
      return false;
    }
  }
  return !interrupt_requested();
}

// Guarded as a replace is, so that a file-size limit fails the write instead of ending the
// process, and an interrupt ends it only once the device is closed.
write_status write_in_place(const char* name, output_source source) {
  interrupt_guard_begin();
  int fd = platform.file_open_write(name);
  if (fd < 0) {
    interrupt_guard_end();
    return write_status::open_failed;
  }
  bool written = write_source(fd, source);
  bool closed = platform.file_close(fd);
  interrupt_guard_end();
  return written && closed ? write_status::ok : write_status::write_failed;
}

bool identity_known(const file_info& file) {
  return file.volume != 0 || file.index != 0;
}

bool same_file(const file_info& a, const file_info& b) {
  return a.kind == file_kind::regular && b.kind == file_kind::regular && identity_known(a) &&
         a.volume == b.volume && a.index == b.index;
}

// After the rename: true when `name` holds the file `written` and the temporary name is gone. A
// rename between two names of one file (another program had linked the old output in under the
// temporary name) does nothing and says it worked. The temporary name is removed where it still
// names the written file or the old output, never a file of anyone else's.
bool renamed_into_place(const char* temporary, const char* name, const file_info& written) {
  file_info final_file = platform.path_status(name);
  if (!identity_known(written)) {
    // Where the system cannot say which file is which, only a name left behind tells.
    return !platform.path_taken(temporary);
  }
  file_info left = platform.path_status(temporary);
  bool in_place = same_file(final_file, written);
  if (same_file(left, written) || (!in_place && same_file(left, final_file))) {
    platform.file_remove(temporary);
    return false;
  }
  return in_place;
}

write_status write_replacing(const char* name, bool replaces, output_source source) {
  // A directory that refuses new files refuses to let the old output go too.
  write_status cannot_create = replaces ? write_status::replace_failed : write_status::open_failed;
  std::string temporary(std::strlen(name) + 64, '\0');
  // Guarded before the temporary file exists, so that no interrupt can leave it behind.
  interrupt_guard_begin();
  int fd = -1;
  bool named = false;  // whether the name exists before the file is kept
  for (unsigned attempt = 0; attempt < create_attempts && fd < 0; ++attempt) {
    temporary_name_for(name, attempt, temporary.data(), temporary.size());
    fd = platform.file_create_temporary(temporary.c_str(), replaces ? name : nullptr, &named);
    if (fd < 0 && !platform.path_taken(temporary.c_str())) {
      break;  // not a name clash: the directory will not take the file
    }
  }
  if (fd < 0) {
    interrupt_guard_end();
    return cannot_create;
  }
  // The new file is as private as the old one before any of the data is in it.
  bool same_access = platform.file_copy_access(replaces ? name : nullptr, fd);
  bool written = same_access && write_source(fd, source);
  // A replaced file must be on the disk before the old one goes.
  bool flushed = written && (!replaces || platform.file_flush(fd));
  // Only a complete file is given its name: until then an unnamed one goes with the process.
  bool kept =
      flushed && !interrupt_requested() && platform.file_keep_temporary(fd, temporary.c_str());
  // Which file was written, for the check after the rename (unknown where it cannot be had).
  file_info written_file{};
  if (!kept || !platform.file_status(fd, &written_file)) {
    written_file = file_info{};
  }
  bool closed = platform.file_close(fd);
  write_status status = write_status::ok;
  // An interrupt before the rename keeps the old output: the new one is given up.
  if (!same_access) {
    status = write_status::replace_failed;
  } else if (!(written && flushed && closed) || interrupt_requested()) {
    status = write_status::write_failed;
  } else if (!kept || !platform.file_rename(temporary.c_str(), name)) {
    status = replaces ? write_status::replace_failed : write_status::open_failed;
  } else if (!renamed_into_place(temporary.c_str(), name, written_file)) {
    // Done with the temporary name: its clean-up, where it was the program's, is done.
    interrupt_guard_end();
    return write_status::replace_failed;
  }
  if (status != write_status::ok && (named || kept)) {
    platform.file_remove(temporary.c_str());
  }
  interrupt_guard_end();  // a noted interrupt ends the process here, after the clean-up
  return status;
}

}  // namespace

void temporary_name_for(const char* name, unsigned attempt, char* out, size_t out_size) {
  size_t directory = platform_directory_length(name);
  std::snprintf(out, out_size, "%.*s.velatr-%u-%u.tmp", static_cast<int>(directory), name,
                platform_process_id(), attempt);
}

output_target find_output(const char* name) {
  output_target output{output_kind::unreachable, std::string(), false};
  switch (platform.follow_links(name, &output.path)) {
    case name_target::loop:
    case name_target::refused:
      return output;
    case name_target::descriptor:
      output.kind = output_kind::descriptor;
      return output;
    case name_target::plain:
      break;
  }
  // What the name is decides, not where it is: a regular file is replaced (under /dev/shm too),
  // a device, FIFO or socket written in place.
  file_info existing = platform.path_status(output.path.c_str());
  switch (existing.kind) {
    case file_kind::missing:
      output.kind = output_kind::new_file;
      break;
    case file_kind::regular:
      output.kind = output_kind::regular;
      output.read_only = existing.read_only;
      break;
    case file_kind::directory:
      output.kind = output_kind::directory;
      break;
    case file_kind::other:
      output.kind = output_kind::in_place;
      break;
  }
  return output;
}

bool output_held(const output_target& output) {
  return output.kind == output_kind::regular && platform.file_held(output.path.c_str());
}

write_status write_output(const output_target& output, output_source source) {
  const char* path = output.path.c_str();
  switch (output.kind) {
    case output_kind::unreachable:
    case output_kind::directory:
      return write_status::open_failed;
    case output_kind::descriptor:
    case output_kind::in_place:
      return write_in_place(path, source);
    case output_kind::regular:
      if (output.read_only) {
        return write_status::replace_failed;
      }
      return write_replacing(path, true, source);
    case output_kind::new_file:
      break;
  }
  return write_replacing(path, false, source);
}
