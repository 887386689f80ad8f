// The system calls the program makes, gathered in one table of function pointers.
//
// Code calls them through `platform` by their Windows names, so the program reads like the
// Windows program it is. On Windows the defaults are the real API; elsewhere they are our
// stand-ins. Tests swap single entries and put them all back with platform_restore_defaults().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32) && !defined(_WIN64)
#define VELATR_WINAPI __stdcall
#else
#define VELATR_WINAPI
#endif

using win_bool = int32_t;
using win_dword = uint32_t;
using win_word = uint16_t;
using win_handle = void*;
using win_module = void*;
using win_proc = void (*)();

struct win_coord {
  int16_t x;
  int16_t y;
};

struct win_small_rect {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};

struct win_screen_buffer_info {
  win_coord size;
  win_coord cursor;
  win_word attributes;
  win_small_rect window;
  win_coord maximum_window_size;
};

// The extended free-space function as GetProcAddress hands it out (a Windows calling convention).
using free_space_ex_fn = win_bool(VELATR_WINAPI*)(const char* directory, uint64_t* free_to_caller,
                                                  uint64_t* total, uint64_t* total_free);

constexpr win_dword std_error_handle = static_cast<win_dword>(-12);

// What a file name or an open file turned out to be.
// `refused`: a file the system would not let this caller write where it lies (another user's
// file in a sticky, world-writable folder, as the kernel's protected_regular rule has it).
enum class file_kind { missing, regular, directory, other, refused };

struct file_info {
  file_kind kind;
  int64_t size;  // bytes, for a regular file
  // A file the system will not let be replaced (Windows' read-only attribute), or that this
  // caller may not write (POSIX).
  bool read_only;
  // Which file it is: two equal pairs on one system are one file, whatever its names; both 0
  // where the system cannot say for sure (on Windows, a volume whose file ids may change).
  uint64_t volume;
  uint64_t index;
};

// What an output name finally names.
enum class name_target {
  plain,       // `final_name` is the file itself, or what the links of its last part lead to
  descriptor,  // a descriptor the program was given (/dev/stdout): written through it, in place
  loop,        // links that lead nowhere in the end, or a part on the way that cannot be looked
               // at (on Windows, a link that cannot be opened)
  refused,     // a link the system would not follow for this caller: another user's link in a
               // sticky, world-writable folder (/tmp), which could send the output anywhere
};

struct platform_calls {
  // Console.
  win_handle (*GetStdHandle)(win_dword which);
  win_bool (*WriteConsoleA)(win_handle console, const void* bytes, win_dword count,
                            win_dword* written, void* reserved);
  win_bool (*SetConsoleTextAttribute)(win_handle console, win_word attribute);
  win_bool (*SetConsoleCursorPosition)(win_handle console, win_coord position);
  win_bool (*GetConsoleScreenBufferInfo)(win_handle console, win_screen_buffer_info* info);
  // Cells from `start` on, row after row, set to a byte or an attribute; the cursor stays.
  win_bool (*FillConsoleOutputCharacterA)(win_handle console, char character, win_dword length,
                                          win_coord start, win_dword* written);
  win_bool (*FillConsoleOutputAttribute)(win_handle console, win_word attribute, win_dword length,
                                         win_coord start, win_dword* written);
  win_bool (*SetConsoleTitleA)(const char* title);
  // True when `console` is a console screen buffer (for the stand-in: standard error is a
  // terminal it draws on). Where it is not (a file, a pipe, mintty), the text goes to
  // write_plain_text instead.
  bool (*console_attached)(win_handle console);
  // Writes console text (code page 932) to standard error as plain UTF-8, for a standard error
  // that is not a console.
  bool (*write_plain_text)(const char* bytes, size_t count);

  // Library loading and disk space.
  win_module (*LoadLibraryA)(const char* name);
  win_proc (*GetProcAddress)(win_module module, const char* name);
  win_bool (*FreeLibrary)(win_module module);
  win_bool (*GetDiskFreeSpaceA)(const char* root, win_dword* sectors_per_cluster,
                                win_dword* bytes_per_sector, win_dword* free_clusters,
                                win_dword* total_clusters);

  // Files, in binary mode. Descriptors are -1 on failure; counts are -1 on failure. Names are
  // UTF-8 on Windows (the wide calls are made with them in UTF-16), bytes elsewhere.
  int (*file_open_read)(const char* name);
  // The output's folder, opened once by the look-up: the calls below that take a `folder` act
  // on names in it only, never walking a name again. `entry` is set to the output's last part.
  // Where the system keeps no folder open (Windows) `folder` is -1 and `entry` the full name,
  // which those calls then take whole.
  bool (*folder_open)(const char* name, int* folder, std::string* entry);
  // What `entry` of `folder` is, a link there not followed (it reads as `refused`: the name was
  // walked to its end, so a link there now is a late change).
  file_info (*entry_status)(int folder, const char* entry);
  // An in-place output (a device, FIFO or socket) opened at the look-up without being used, and
  // checked to be the file `found` (same identity, same kind); -1 when it is not. For
  // file_open_write, so that a file swapped in since is never written.
  int (*entry_open)(int folder, const char* entry, const file_info& found);
  // An existing file, written in place: `target` as entry_open gave it (-1 for a descriptor's
  // name, or on Windows, where `name` is opened).
  int (*file_open_write)(int target, const char* name);
  // A new file for the name `name` in `folder` (failing when the name is taken), which the
  // system itself removes if the process ends, however it ends, before file_keep_temporary: an
  // unnamed file given a name only then where the file system has them, or one marked to be
  // deleted with its last handle. `named` tells whether `name` exists already (where the
  // system offers neither way), to be removed by the caller. `replaced`, the entry it will
  // replace or null, decides what it is made with: private to its owner, to be given the old
  // file's access, or else the access the system gives any new file there (POSIX: its
  // default access list, the umask); refused where the folder would not let the file take the
  // old one's place (POSIX: an append-only or immutable folder or old file).
  int (*file_create_temporary)(int folder, const char* name, const char* replaced, bool* named);
  // An unnamed new file in `folder` (O_TMPFILE), private to its owner when `private_file`, or
  // -1 with errno set where the file system has none (EOPNOTSUPP, EISDIR); always -1 on
  // Windows, whose temporary file is named and deleted with its handle instead.
  int (*file_create_unnamed)(int folder, bool private_file);
  // Makes the file of file_create_temporary last, under `name` in `folder` (an unnamed file is
  // given that name; failing when it is taken).
  bool (*file_keep_temporary)(int fd, int folder, const char* name);
  bool (*file_status)(int fd, file_info* info);
  file_info (*path_status)(const char* name);
  int64_t (*file_read)(int fd, void* buffer, size_t count);
  int64_t (*file_write)(int fd, const void* bytes, size_t count);
  bool (*file_flush)(int fd);  // to the disk itself
  bool (*file_close)(int fd);
  bool (*file_rename)(int folder, const char* from, const char* to);  // replaces `to`
  bool (*file_remove)(int folder, const char* name);
  // Gives the open file `fd` the access of the entry `from` of `folder` (permission bits, access
  // list and other extended attributes of the user's, and where the caller may, owner and
  // group), so that replacing a file exposes nothing; with `from` null, the access of any new
  // file of the user's there.
  bool (*file_copy_access)(int folder, const char* from, int fd);
  // True when the name itself is taken, whatever it is: a dangling link too.
  bool (*path_taken)(int folder, const char* name);
  // The folder's entries to the disk itself, after a rename in it.
  bool (*folder_flush)(int folder);
  // platform_follow_links.
  name_target (*follow_links)(const char* name, std::string* final_name);
  // True when another program holds the existing file `name` open so that it cannot be replaced
  // (on Windows, without sharing it for deletion); never elsewhere.
  bool (*file_held)(const char* name);

  // Windows' own calls under the file calls above, where the file system's answer decides (for
  // tests to make them fail as some volumes and rights do); null elsewhere.
  win_dword (*GetFinalPathNameByHandleW)(win_handle file, wchar_t* path, win_dword length,
                                         win_dword flags);
  // Only the file system's flags (FILE_PERSISTENT_ACLS, FILE_FILE_COMPRESSION,
  // FILE_SUPPORTS_POSIX_UNLINK_RENAME) are asked.
  win_bool (*GetVolumeInformationByHandleW)(win_handle file, win_dword* flags);
  win_bool (*SetFileInformationByHandle)(win_handle file, int info_class, void* info,
                                         win_dword size);
  // The open file's security descriptor, with the parts `which` asks for, in memory to be freed
  // with LocalFree (GetSecurityInfo of SE_FILE_OBJECT); a Windows error code, 0 when it is had.
  win_dword (*GetSecurityInfo)(win_handle file, win_dword which, void** descriptor);
  // Sets the open file's access list (SetSecurityInfo of SE_FILE_OBJECT with only `which` and
  // the list); a Windows error code, 0 when it took.
  win_dword (*SetSecurityInfo)(win_handle file, win_dword which, void* list);
  // The file's streams, one by one (FindFirstStreamW with FindStreamInfoStandard, filling a
  // WIN32_FIND_STREAM_DATA; FindNextStreamW), for tests to give a file streams Wine cannot.
  win_handle (*FindFirstStreamW)(const wchar_t* name, void* stream);
  win_bool (*FindNextStreamW)(win_handle search, void* stream);
  // Information of an open file by its class (FileIdInfo); nonzero when it was had.
  win_bool (*GetFileInformationByHandleEx)(win_handle file, int info_class, void* info,
                                           win_dword size);
  // Writes what the system holds of the open file to the disk itself.
  win_bool (*FlushFileBuffers)(win_handle file);
  // Waits up to `timeout_ms` for an instance of the pipe `name` (\\.\pipe\NAME) to be free.
  win_bool (*WaitNamedPipeW)(const wchar_t* name, win_dword timeout_ms);
};

extern platform_calls platform;

// The defaults of this build, as a value to copy from.
const platform_calls& platform_defaults();

// Puts every entry of `platform` back to its default.
void platform_restore_defaults();

// Opens the null device on any of descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later can land there and take console text for its contents.
void platform_guard_standard_streams();

// The program's arguments, argv[0] first: on Windows taken from the wide command line and held
// in UTF-8, so that no name is ever replaced by a look-alike of the system's code page; as they
// are elsewhere.
std::vector<std::string> platform_arguments(int argc, char** argv);

// The process id, for unique temporary names.
unsigned platform_process_id();

// True where file names use the Windows rules (backslash, drive colon).
bool platform_windows_paths();

// Length of the directory part of `name`, its last separator included; 0 when it has none.
// Windows names are UTF-8 with "\\", "/" and a drive colon; elsewhere a name is bytes and "/"
// the only separator.
size_t platform_directory_length(const char* name);

// Follows the symbolic links of `name`, each part of it, as opening it would, but only where the
// system would follow them for this caller whatever it is set to: never another user's link in
// a sticky, world-writable folder, unless that user owns the folder too (`refused`). On Windows
// the final name is a full path.
name_target platform_follow_links(const char* name, std::string* final_name);

// The longest name the system's calls take, in bytes with its NUL.
size_t platform_max_path();
