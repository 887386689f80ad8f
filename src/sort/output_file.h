// Replacing the output file without ever destroying what was there.
#pragma once

#include <cstddef>
#include <string>

// How a write ended: replace_failed, the old output could not be replaced (it is read-only, its
// directory takes no new file, the new file cannot be given its access, or the rename failed:
// "Output file remove err."); open_failed, no output could be made ("Output file open err.");
// write_failed, the data did not all reach the file or the run was interrupted ("Output file
// write err."). After any of them the old output is as it was. A rename that left the old file
// under the name is replace_failed too.
enum class write_status { ok, replace_failed, open_failed, write_failed };

// The output, handed out a piece at a time: `next` sets its second argument to the next piece
// of `state` and returns its length, 0 at the end.
struct output_source {
  size_t (*next)(void* state, const char** piece);
  void* state;
};

// What the output is, found once before any work; the drive check, the held check and the
// write all act on this one answer, so that they cannot act on different files.
enum class output_kind {
  new_file,     // nothing of that name: made
  regular,      // a regular file: replaced
  in_place,     // a device, FIFO or socket: written in place, without truncation
  descriptor,   // a descriptor's name (/dev/stdout): written through that descriptor
  directory,    // refused
  unreachable,  // links that lead nowhere, or a link the system would not follow for this caller
};

struct output_target {
  output_kind kind;
  std::string path;  // the final name, through every link on the way
  bool read_only;    // a regular file the system will not let be replaced
};

// What the output name `name` finally names.
output_target find_output(const char* name);

// Writes the pieces of `source` as the new contents of `output` (the links that led there
// stay). A regular file, or a new one, is written to a private temporary file beside it, given
// the old file's access before any data, and renamed over it, which must leave that very file
// under the name; a device, FIFO or socket is written in place, and a descriptor's name through
// that descriptor; a directory or an unreachable name is refused. On failure the old file is as
// it was and no temporary is left.
write_status write_output(const output_target& output, output_source source);

// True when the existing file the output would replace is held open by another program so that
// the replace would fail (Windows only), to be said before the work rather than after it.
bool output_held(const output_target& output);

// The temporary name used for `name`: in the same directory, unique to this process and try.
void temporary_name_for(const char* name, unsigned attempt, char* out, size_t out_size);
