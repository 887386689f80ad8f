// Running the real program on real files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/temp_directory.h"

// The program under test (VELATR_PROGRAM), run through VELATR_EMULATOR when that is set.
const std::string& program_path();
const std::string& program_emulator();
bool program_is_windows();
// True for the 32-bit x86 programs, built for SSE2 (VELATR_PROGRAM_NEEDS_SSE2).
bool program_needs_sse2();
// A path of this system as the Windows program names it: under Wine, whose Z: is the root,
// Z:\tmp\x; where VELATR_UNIX_ROOT is the folder of the drive VELATR_WINDOWS_ROOT (WSL's /mnt/d
// of D:), that drive's path.
std::string windows_path(const std::string& path);
// Another build of the program (VELATR_OTHER_PROGRAM, run natively) whose output must match.
const std::string& other_program_path();
// The program as it runs on a file system without unnamed files (VELATR_NAMED_PROGRAM): its
// temporary file is a named one; empty where there is none.
const std::string& named_program_path();

// Runs the program with `arguments` in `directory`; standard input and output are the null
// device, standard error goes to `error_file` (the null device when empty). Returns the exit
// status, or -1 when the program did not exit normally.
int run_program(const std::vector<std::string>& arguments, const std::string& directory,
                const std::string& error_file = "");

struct run_options {
  std::string error_file;               // standard error's file (the null device when empty)
  std::string output_file;              // standard output's file (the null device when empty)
  bool append_output = false;           // standard output opened to append, as `>>` does
  bool close_standard_streams = false;  // start with descriptors 0, 1 and 2 closed
  long file_size_limit = -1;            // bytes (RLIMIT_FSIZE); SIGXFSZ keeps its default
  std::vector<int> ignored_signals;     // set to be ignored, as nohup does
  std::function<void()> before_start;   // run in the new process, in `directory`, before it
                                        // becomes the program (same process id)
  std::string program;                  // another program file to run, when not empty
};

struct run_outcome {
  int status = -1;   // the exit status, when it exited
  int signal = 0;    // the signal that ended it, when one did
  long peak_kb = 0;  // its largest resident size
};

// The program's command line: the emulator, when there is one, the program (`program` when it
// is not empty), its arguments.
std::vector<std::string> program_command(const std::vector<std::string>& arguments,
                                         const std::string& program = "");

// A copy of `program` in `directory`, which any user can reach (a test run as another user may
// not reach the build's own folder); its path, or empty when it cannot be made.
std::string program_copy_in(const std::string& directory, const std::string& program);
// True when `user` can run `program` from `directory` (it may not reach a build folder of 0700,
// nor run anything from a file system mounted noexec).
bool runs_as(const std::string& program, uid_t user, const std::string& directory);

// Starts a command as run_program does and returns its process id, or waits for it.
pid_t start_command(const std::vector<std::string>& command, const std::string& directory,
                    const run_options& options);
run_outcome wait_command(pid_t child);

run_outcome run_program_with(const std::vector<std::string>& arguments,
                             const std::string& directory, const run_options& options);

// Runs any command the same way (for tools beside the program).
int run_command(const std::vector<std::string>& command, const std::string& directory,
                const std::string& error_file = "");

bool running_as_root();

// True when `directory` holds a temporary file of the program's (.velatr-*).
bool has_temporary_file(const std::string& directory);

// True once a temporary file of the program's in `directory` holds data: a named one is made
// before the input is read (the Windows program's always), and written only at the end.
bool temporary_file_written(const std::string& directory);
