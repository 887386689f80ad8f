// Replacing the output file without ever destroying what was there.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// How preparing or writing the output ended: replace_failed, the old output could not be
// replaced (it is read-only, its folder takes no new file, the new file cannot be given its
// access, or the rename failed: "Output file remove err."); open_failed, no output could be made
// ("Output file open err."); write_failed, the data did not all reach the file or the run was
// interrupted ("Output file write err."). After any of them the old output is as it was. A
// rename that left the old file under the name is replace_failed too.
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

// What the look-up found and opened, and, once prepared, the temporary file waiting for the
// data. Every step after the look-up acts on what it opened, never on the name again.
struct output_target {
  output_kind kind = output_kind::unreachable;
  std::string path;         // the final name, through every link on the way
  bool read_only = false;   // a regular file the system will not let this caller replace
  int folder = -1;          // the output's folder, opened (-1 where the system names files whole)
  std::string entry;        // the output's name in `folder`
  file_info found{};        // what the look-up found under that name
  int target = -1;          // an in-place output, opened at the look-up
  int temporary = -1;       // the prepared temporary file
  bool named = false;       // whether it has had its name since it was made
  unsigned attempt = 0;     // which temporary name it has, or is given when it is kept
  bool kept_aside = false;  // after a failed rename: the new file kept under its temporary name
  std::string kept_as;      // that name in full
};

// What the output name `name` finally names; its folder, and an in-place output, opened.
output_target find_output(const char* name);

// Makes the temporary file of a regular or new output in its folder and gives it the access it
// will have, before any of the work, so that every refusal comes first; from now until the
// output is written or discarded an interrupt only ends the run once the file is gone. A
// device, FIFO, socket or descriptor needs nothing more.
write_status prepare_output(output_target& output);

// Writes the pieces of `source` as the new contents of `output` (the links that led there
// stay), preparing it first where that was not done. A regular file, or a new one, is written to
// its temporary file, flushed, and renamed over the old one, which must leave that very file
// under the name, and the folder flushed; a device, FIFO or socket is written in place, and a
// descriptor's name through that descriptor; a directory or an unreachable name is refused. On
// failure the old file is as it was and no temporary is left, but where a rename took the old
// name with it and the new file could not be put there: then it is kept under its temporary
// name (`kept_aside`). Everything the look-up opened is closed.
write_status write_output(output_target& output, output_source source);

// Gives up a prepared output after a failure of the work: the temporary file goes, the old
// output stays, everything the look-up opened is closed, and a noted interrupt ends the run.
void discard_output(output_target& output);

// True when the existing file the output would replace is held open by another program so that
// the replace would fail (Windows only), to be said before the work rather than after it.
bool output_held(const output_target& output);

// The temporary name used for `name`: in the same directory, unique to this process and try.
void temporary_name_for(const char* name, unsigned attempt, char* out, size_t out_size);
