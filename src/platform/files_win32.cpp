// File calls on Windows: the C runtime's descriptors in binary mode over the wide calls, names
// in UTF-8 converted to UTF-16; opening, reading, writing and asking what a file is here, the
// temporary file, its access and the rename in files of their own (files_win32.h).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstring>
#include <string>

#include "platform/files_win32.h"
#include "platform/interrupt_guard.h"
#include "platform/platform_defaults.h"
#include "platform/wide_names_win32.h"

// The 128-bit id where the volume gives one (ReFS keeps the 64-bit index unique only within a
// folder), folded into 64 bits by an odd multiplier of its upper half: files that differ in
// either half stay apart, and where the upper half is 0 (NTFS) it is the 64-bit index itself.
bool file_identity(HANDLE file, uint64_t* volume, uint64_t* index) {
  FILE_ID_INFO id{};
  if (platform.GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    *volume = id.VolumeSerialNumber;
    *index = low ^ (high * 0x9E3779B97F4A7C15u);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION details;
  if (!GetFileInformationByHandle(file, &details)) {
    return false;
  }
  *volume = details.dwVolumeSerialNumber;
  *index = static_cast<uint64_t>(details.nFileIndexHigh) << 32 | details.nFileIndexLow;
  return true;
}

HANDLE open_shared(const wchar_t* name, DWORD access, DWORD flags) {
  return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

namespace {

// One call of the runtime moves at most an unsigned int's worth; keep well inside it.
constexpr size_t largest_call = size_t{1} << 30;

file_info info_from(const struct _stati64& st) {
  file_info info{file_kind::other, 0, (st.st_mode & _S_IWRITE) == 0, 0, 0};
  if ((st.st_mode & _S_IFMT) == _S_IFREG) {
    info.kind = file_kind::regular;
    info.size = static_cast<int64_t>(st.st_size);
  } else if ((st.st_mode & _S_IFMT) == _S_IFDIR) {
    info.kind = file_kind::directory;
  }
  return info;
}

// Shared for deletion too, so that the program's own hold on the input never stops the replace
// of an in-place sort, nor anyone else's.
int win_open_read(const char* name) {
  HANDLE file = open_shared(wide_path(name).c_str(), GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(file);
  }
  return fd;
}

// How long a pipe whose every instance serves another client is waited for: in slices short
// enough that Ctrl-C is noticed at once, up to half a minute in all. A server that takes one
// client at a time is busy for as long as that client's work; the sorted output would otherwise
// be lost with the run, but a server that never frees an instance must not hold it for ever.
constexpr unsigned pipe_wait_slices = 120;
constexpr DWORD pipe_wait_slice_ms = 250;

// Opens the pipe `pipe` (as pipe_name gives it) once, for writing, waiting out ERROR_PIPE_BUSY.
int open_pipe(const std::wstring& pipe) {
  for (unsigned slice = 0;; ++slice) {
    HANDLE file = CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      int fd =
          _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
      if (fd < 0) {
        CloseHandle(file);
      }
      return fd;
    }
    DWORD error = GetLastError();
    if (error != ERROR_PIPE_BUSY || slice == pipe_wait_slices || interrupt_requested()) {
      SetLastError(error);
      return -1;
    }
    // Its answer is not needed: the next open tells whether an instance was free and still is.
    platform.WaitNamedPipeW(pipe.c_str(), pipe_wait_slice_ms);
  }
}

int win_open_write(int, const char* name) {
  std::wstring wide = wide_path(name);
  std::wstring pipe = pipe_name(wide);
  if (!pipe.empty()) {
    return open_pipe(pipe);
  }
  return _wopen(wide.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// Which file it is comes from the handle (the runtime's inode number is always 0), and only on
// a volume whose file ids stay with a file (FAT's change with a rename to a longer name).
bool win_file_status(int fd, file_info* info) {
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) {
    return false;
  }
  *info = info_from(st);
  DWORD volume_flags = 0;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file != INVALID_HANDLE_VALUE &&
      GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr,
                                    0) &&
      (volume_flags & FILE_SUPPORTS_OPEN_BY_FILE_ID) != 0) {
    file_identity(file, &info->volume, &info->index);
  }
  return true;
}

// Asked of the object itself, so that files are told from what else a name may open; a
// device's name (NUL, CON, \\.\pipe\NAME) is told from the name alone, as opening a pipe
// connects to its server and the write must be its only client.
file_info win_path_status(const char* name) {
  std::wstring wide = wide_path(name);
  if (wide.empty()) {
    return file_info{file_kind::missing, 0, false, 0, 0};
  }
  if (names_a_device(wide)) {
    return file_info{file_kind::other, 0, false, 0, 0};
  }
  HANDLE object = open_shared(wide.c_str(), 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (object == INVALID_HANDLE_VALUE) {
    return file_info{file_kind::missing, 0, false, 0, 0};
  }
  file_info info{file_kind::other, 0, false, 0, 0};
  BY_HANDLE_FILE_INFORMATION details;
  if (GetFileType(object) == FILE_TYPE_DISK && GetFileInformationByHandle(object, &details) &&
      file_identity(object, &info.volume, &info.index)) {
    info.read_only = (details.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if ((details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info.kind = file_kind::directory;
    } else {
      info.kind = file_kind::regular;
      info.size = static_cast<int64_t>(details.nFileSizeHigh) << 32 | details.nFileSizeLow;
    }
  }
  CloseHandle(object);
  return info;
}

int64_t win_read(int fd, void* buffer, size_t count) {
  unsigned wanted = static_cast<unsigned>(count < largest_call ? count : largest_call);
  return _read(fd, buffer, wanted);
}

int64_t win_write(int fd, const void* bytes, size_t count) {
  unsigned wanted = static_cast<unsigned>(count < largest_call ? count : largest_call);
  return _write(fd, bytes, wanted);
}

bool win_flush(int fd) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return file != INVALID_HANDLE_VALUE && platform.FlushFileBuffers(file) != 0;
}

// Opening for deletion is what the replace needs: a holder that does not share the file for
// deletion refuses it, and so does a list that gives the user no right to delete it (nor the
// folder's right to delete what it holds); either way the file cannot be replaced.
bool win_file_held(const char* name) {
  HANDLE file = open_shared(wide_path(name).c_str(), DELETE, FILE_FLAG_BACKUP_SEMANTICS);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

bool win_path_taken(int, const char* name) {
  if (GetFileAttributesW(wide_path(name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

win_dword real_final_path(win_handle file, wchar_t* path, win_dword length, win_dword flags) {
  return GetFinalPathNameByHandleW(file, path, length, flags);
}

win_bool real_volume_flags(win_handle file, win_dword* flags) {
  DWORD found = 0;
  BOOL ok = GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &found, nullptr, 0);
  *flags = found;
  return ok;
}

win_dword real_get_security_info(win_handle file, win_dword which, void** descriptor) {
  return GetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, nullptr, nullptr,
                         descriptor);
}

win_dword real_set_security_info(win_handle file, win_dword which, void* list) {
  return SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, static_cast<PACL>(list),
                         nullptr);
}

win_handle real_find_first_stream(const wchar_t* name, void* stream) {
  return FindFirstStreamW(name, FindStreamInfoStandard, stream, 0);
}

win_bool real_find_next_stream(win_handle search, void* stream) {
  return FindNextStreamW(search, stream);
}

win_bool real_file_information_ex(win_handle file, int info_class, void* info, win_dword size) {
  return GetFileInformationByHandleEx(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(info_class),
                                      info, size);
}

win_bool real_flush(win_handle file) {
  return FlushFileBuffers(file);
}

win_bool real_wait_named_pipe(const wchar_t* name, win_dword timeout_ms) {
  return WaitNamedPipeW(name, timeout_ms);
}

win_bool real_set_file_information(win_handle file, int info_class, void* info, win_dword size) {
  return SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(info_class), info,
                                    size);
}

}  // namespace

// No folder is kept open here: the calls that take one are given full names.
bool win_folder_open(const char* name, int* folder, std::string* entry) {
  *folder = -1;
  *entry = name;
  return true;
}

file_info win_entry_status(int, const char* entry) {
  return win_path_status(entry);
}

int win_entry_open(int, const char*, const file_info&) {
  return -1;
}

bool win_folder_flush(int) {
  return true;
}

void set_default_file_calls(platform_calls& calls) {
  calls.file_open_read = win_open_read;
  calls.folder_open = win_folder_open;
  calls.entry_status = win_entry_status;
  calls.entry_open = win_entry_open;
  calls.folder_flush = win_folder_flush;
  calls.file_open_write = win_open_write;
  calls.file_create_temporary = win_create_temporary;
  calls.file_create_unnamed = win_create_unnamed;
  calls.file_keep_temporary = win_keep_temporary;
  calls.file_status = win_file_status;
  calls.path_status = win_path_status;
  calls.file_read = win_read;
  calls.file_write = win_write;
  calls.file_flush = win_flush;
  calls.file_close = win_close;
  calls.file_rename = win_rename;
  calls.file_remove = win_remove;
  calls.file_copy_access = win_copy_access;
  calls.path_taken = win_path_taken;
  calls.follow_links = platform_follow_links;
  calls.file_held = win_file_held;
  calls.GetFinalPathNameByHandleW = real_final_path;
  calls.GetVolumeInformationByHandleW = real_volume_flags;
  calls.SetFileInformationByHandle = real_set_file_information;
  calls.WaitNamedPipeW = real_wait_named_pipe;
  calls.GetFileInformationByHandleEx = real_file_information_ex;
  calls.FlushFileBuffers = real_flush;
  calls.FindFirstStreamW = real_find_first_stream;
  calls.FindNextStreamW = real_find_next_stream;
  calls.GetSecurityInfo = real_get_security_info;
  calls.SetSecurityInfo = real_set_security_info;
}

void platform_guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // -1 for a descriptor that is closed, -2 for one that has no standard handle behind it.
    if (_get_osfhandle(fd) < 0) {
      int null_fd = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        _dup2(null_fd, fd);
        _close(null_fd);
      }
    }
  }
}

unsigned platform_process_id() {
  return static_cast<unsigned>(GetCurrentProcessId());
}
