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

// The temporary name of this try, in the output's folder.
std::string temporary_name(const output_target& output, unsigned attempt) {
  std::string name(output.entry.size() + 64, '\0');
  temporary_name_for(output.entry.c_str(), attempt, name.data(), name.size());
  name.resize(std::strlen(name.c_str()));
  return name;
}

// Closes what the look-up opened.
void close_opened(output_target& output) {
  if (output.target >= 0) {
    platform.file_close(output.target);
    output.target = -1;
  }
  if (output.folder >= 0) {
    platform.file_close(output.folder);
    output.folder = -1;
  }
}

// Guarded as a replace is, so that a file-size limit fails the write instead of ending the
// process, and an interrupt ends it only once the device is closed; an interrupt also ends an
// open or a write that waits (a FIFO without a reader, a pipe no one reads).
write_status write_in_place(output_target& output, output_source source) {
  interrupt_guard_begin();
  int fd = platform.file_open_write(output.target, output.path.c_str());
  close_opened(output);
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

// After the rename: true when the output's name holds the file `written` and the temporary name
// is gone. A rename between two names of one file (another program had linked the old output in
// under the temporary name) does nothing and says it worked. The temporary name is removed where
// it still names the written file or the old output, never a file of anyone else's.
bool renamed_into_place(const output_target& output, const char* temporary,
                        const file_info& written) {
  file_info final_file = platform.entry_status(output.folder, output.entry.c_str());
  if (!identity_known(written)) {
    // Where the system cannot say which file is which, only a name left behind tells.
    return !platform.path_taken(output.folder, temporary);
  }
  file_info left = platform.entry_status(output.folder, temporary);
  bool in_place = same_file(final_file, written);
  if (same_file(left, written) || (!in_place && same_file(left, final_file))) {
    platform.file_remove(output.folder, temporary);
    return false;
  }
  return in_place;
}

// The rename failed: where it took the old name with it (a network file system's client may
// remove the target before it retries), the new file is put under the name once more (true);
// where that fails too it stays under its temporary name, never removed with the old output
// gone.
bool recover_lost_name(output_target& output, const std::string& temporary) {
  if (platform.path_taken(output.folder, output.entry.c_str())) {
    return false;
  }
  if (platform.file_rename(output.folder, temporary.c_str(), output.entry.c_str())) {
    return true;
  }
  output.kept_aside = platform.path_taken(output.folder, temporary.c_str());
  output.kept_as.resize(output.path.size() + 64);
  temporary_name_for(output.path.c_str(), output.attempt, output.kept_as.data(),
                     output.kept_as.size());
  output.kept_as.resize(std::strlen(output.kept_as.c_str()));
  return false;
}

write_status write_replacing(output_target& output, output_source source) {
  if (!output.named) {
    interrupt_guard_begin();  // guarded again before the file can be given a name
  }
  const bool replaces = output.kind == output_kind::regular;
  int fd = output.temporary;
  output.temporary = -1;
  bool written = write_source(fd, source);
  // Every output on the disk before "Success", and a replaced one before the old one goes.
  bool flushed = written && platform.file_flush(fd);
  // Only a complete file is given its name: until then an unnamed one goes with the process.
  std::string temporary = temporary_name(output, output.attempt);
  bool kept = flushed && !interrupt_requested() &&
              platform.file_keep_temporary(fd, output.folder, temporary.c_str());
  // Which file was written, for the check after the rename (unknown where it cannot be had).
  file_info written_file{};
  if (!kept || !platform.file_status(fd, &written_file)) {
    written_file = file_info{};
  }
  bool closed = platform.file_close(fd);
  write_status status = write_status::ok;
  // An interrupt before the rename keeps the old output: the new one is given up.
  if (!(written && flushed && closed) || interrupt_requested()) {
    status = write_status::write_failed;
  } else if (!kept) {
    status = replaces ? write_status::replace_failed : write_status::open_failed;
  } else if (!platform.file_rename(output.folder, temporary.c_str(), output.entry.c_str()) &&
             !(replaces && recover_lost_name(output, temporary))) {
    status = replaces ? write_status::replace_failed : write_status::open_failed;
  } else if (!renamed_into_place(output, temporary.c_str(), written_file)) {
    // Done with the temporary name: its clean-up, where it was the program's, is done.
    status = write_status::replace_failed;
    kept = output.named = false;
  } else {
    // The new name on the disk too: a power cut now leaves the new output, not the old one.
    platform.folder_flush(output.folder);
  }
  if (status != write_status::ok && (output.named || kept) && !output.kept_aside &&
      platform.path_taken(output.folder, temporary.c_str())) {
    platform.file_remove(output.folder, temporary.c_str());
  }
  close_opened(output);
  interrupt_guard_end();  // a noted interrupt ends the process here, after the clean-up
  return status;
}

}  // namespace

write_status prepare_output(output_target& output) {
  switch (output.kind) {
    case output_kind::unreachable:
    case output_kind::directory:
      return write_status::open_failed;
    case output_kind::descriptor:
    case output_kind::in_place:
      return write_status::ok;
    case output_kind::regular:
      if (output.read_only) {
        return write_status::replace_failed;
      }
      break;
    case output_kind::new_file:
      break;
  }
  if (output.temporary >= 0) {
    return write_status::ok;
  }
  const bool replaces = output.kind == output_kind::regular;
  // A folder that refuses new files refuses to let the old output go too.
  write_status cannot_create = replaces ? write_status::replace_failed : write_status::open_failed;
  // Guarded before the temporary file exists, so that no interrupt can leave it behind.
  interrupt_guard_begin();
  int fd = -1;
  for (output.attempt = 0; output.attempt < create_attempts && fd < 0; ++output.attempt) {
    std::string name = temporary_name(output, output.attempt);
    fd = platform.file_create_temporary(output.folder, name.c_str(),
                                        replaces ? output.entry.c_str() : nullptr, &output.named);
    if (fd >= 0) {
      break;
    }
    if (!platform.path_taken(output.folder, name.c_str())) {
      break;  // not a name clash: the folder will not take the file
    }
  }
  if (fd < 0) {
    close_opened(output);
    interrupt_guard_end();
    return cannot_create;
  }
  output.temporary = fd;
  // The new file is as private as the old one before any of the data is in it.
  if (!platform.file_copy_access(output.folder, replaces ? output.entry.c_str() : nullptr, fd)) {
    discard_output(output);
    return write_status::replace_failed;
  }
  if (!output.named) {
    // A file without a name (or one the system deletes with its last handle) goes with the
    // process however it ends: until the write an interrupt ends the run at once, not after a
    // read or a sort of many seconds.
    interrupt_guard_end();
  }
  return write_status::ok;
}

void discard_output(output_target& output) {
  output.kind = output_kind::unreachable;  // given up: nothing is written after this
  if (output.temporary >= 0) {
    platform.file_close(output.temporary);
    output.temporary = -1;
    if (output.named) {
      platform.file_remove(output.folder, temporary_name(output, output.attempt).c_str());
      output.named = false;
    }
    close_opened(output);
    interrupt_guard_end();
    return;
  }
  close_opened(output);
}

void temporary_name_for(const char* name, unsigned attempt, char* out, size_t out_size) {
  size_t directory = platform_directory_length(name);
  std::snprintf(out, out_size, "%.*s.velatr-%u-%u.tmp", static_cast<int>(directory), name,
                platform_process_id(), attempt);
}

output_target find_output(const char* name) {
  output_target output{};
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
  // A folder that is not there, or cannot be opened, takes no output.
  if (!platform.folder_open(output.path.c_str(), &output.folder, &output.entry)) {
    return output;
  }
  // What the name is decides, not where it is: a regular file is replaced (under /dev/shm too),
  // a device, FIFO or socket written in place.
  output.found = platform.entry_status(output.folder, output.entry.c_str());
  switch (output.found.kind) {
    case file_kind::missing:
      output.kind = output_kind::new_file;
      break;
    case file_kind::regular:
      output.kind = output_kind::regular;
      output.read_only = output.found.read_only;
      break;
    case file_kind::directory:
      output.kind = output_kind::directory;
      break;
    case file_kind::other:
      output.kind = output_kind::in_place;
      if (output.folder >= 0) {
        output.target = platform.entry_open(output.folder, output.entry.c_str(), output.found);
        output.kind = output.target >= 0 ? output_kind::in_place : output_kind::unreachable;
      }
      break;
    case file_kind::refused:
      break;
  }
  if (output.kind == output_kind::unreachable || output.kind == output_kind::directory) {
    close_opened(output);
  }
  return output;
}

bool output_held(const output_target& output) {
  return output.kind == output_kind::regular && platform.file_held(output.path.c_str());
}

write_status write_output(output_target& output, output_source source) {
  switch (output.kind) {
    case output_kind::unreachable:
    case output_kind::directory:
      close_opened(output);
      return write_status::open_failed;
    case output_kind::descriptor:
    case output_kind::in_place:
      return write_in_place(output, source);
    case output_kind::regular:
    case output_kind::new_file:
      break;
  }
  write_status prepared = prepare_output(output);
  if (prepared != write_status::ok) {
    return prepared;
  }
  return write_replacing(output, source);
}
