// The Windows file calls, one file to a job: opening and reading (files_win32.cpp), the
// temporary file's life (temporary_file_win32.cpp), what it is given of the file it replaces
// (file_access_win32.cpp, streams_win32.cpp), the rename (rename_win32.cpp), names and final paths
// (final_path_win32.cpp). What they share is declared here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The file of win_create_temporary: a handle of the program's own beside the runtime's
// descriptor, open from the creation to the rename or the clean-up, which both go through it,
// so that neither depends on what the copied access list lets the user do by name.
struct temporary_file {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int fd = -1;
  std::wstring name;      // as CreateFileW was given it
  std::wstring replaced;  // the file it replaces, if any
  bool marked = false;    // to be deleted with its handles
  bool kept = false;
};
extern temporary_file temporary;

// An existing file or folder opened with every kind of sharing, so that no other program is
// kept from it (or INVALID_HANDLE_VALUE).
HANDLE open_shared(const wchar_t* name, DWORD access, DWORD flags);

// Marks the open file to be deleted when its last handle closes, or not; true when it took.
bool set_delete_on_close(HANDLE file, bool deleted);

// Removes the file the program made through its handle (which has DELETE whatever the file's
// list now says), by name only where the handle cannot.
bool remove_through_handle(HANDLE file, const std::wstring& name);

// Forgets the temporary file once it is renamed or gone.
void forget_temporary();

// Which file the open `file` is: its volume and its index there, the same for every handle of
// one file and different for any two files; false where the system cannot say.
bool file_identity(HANDLE file, uint64_t* volume, uint64_t* index);

// The file system's flags for the volume of `file`; none when it does not say.
DWORD volume_flags(HANDLE file);

int win_create_temporary(int folder, const char* name, const char* replaced, bool* named);
int win_create_unnamed(int folder, bool readable);
bool win_keep_temporary(int fd, int folder, const char* name);
bool win_close(int fd);
bool win_remove(int folder, const char* name);

// An alternate data stream of the old file, with the open stream of the new file that takes it.
struct stream_copy {
  std::wstring source;  // the old file's stream, by its name in the long form
  HANDLE target;
};

// Makes on the new file `to`, empty and open, each alternate data stream of `from`; false, with
// none left open, when one cannot be made or the streams cannot be listed.
bool open_stream_copies(const std::wstring& from, const std::wstring& to,
                        std::vector<stream_copy>* copies);

// Copies each stream into its open copy and closes them all; false when any copy failed.
bool fill_stream_copies(std::vector<stream_copy>* copies);

void close_stream_copies(std::vector<stream_copy>* copies);
bool win_copy_access(int folder, const char* from, int fd);

bool win_rename(int folder, const char* from, const char* to);
