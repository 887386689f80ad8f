// The rename on Windows: the kept temporary file put in the output's place by its own handle,
// a holder of the output waited out for a few seconds.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/interrupt_guard.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"

namespace {

// FILE_RENAME_INFO with its flags (FileRenameInfoEx, Windows 10 1607 on; the flag word's
// first byte is FileRenameInfo's ReplaceIfExists), laid out as the system reads it; the name
// follows it.
struct rename_info_ex {
  DWORD flags;
  HANDLE root_directory;
  DWORD name_bytes;
  WCHAR name[1];
};
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD rename_replace_if_exists = 0x1;
constexpr DWORD rename_posix_semantics = 0x2;
// The volume's word that it renames over a file others hold open (NTFS on recent systems;
// not FAT, exFAT, ReFS, nor every 1607 build).
constexpr DWORD supports_posix_unlink_rename = 0x400;

// True where the volume of `file` says it has POSIX renames.
bool posix_renames(HANDLE file) {
  return (volume_flags(file) & supports_posix_unlink_rename) != 0;
}

// The system's own form of a name for a rename by handle (\??\C:\... or \??\UNC\server\...),
// empty when it has no full path. A name given behind \\?\ is taken as written, as the system
// takes it (\\?\C:\d\x. names x., not x); one behind \\.\ is normalised as the system does.
std::wstring system_name(const std::wstring& name) {
  if (name.rfind(L"\\\\?\\", 0) == 0) {
    return L"\\??\\" + name.substr(4);
  }
  std::wstring full = full_path(name);
  if (full.empty()) {
    return full;
  }
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    return L"\\??\\" + full.substr(4);
  }
  return full.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + full.substr(2) : L"\\??\\" + full;
}

// Renames the open `file` to `target` (a system_name), replacing what is there; with POSIX
// semantics, a file that others hold open while they share it for deletion is replaced too
// (they keep reading the old one).
bool rename_by_handle(HANDLE file, const std::wstring& target, bool posix) {
  size_t name_bytes = target.size() * sizeof(WCHAR);
  std::vector<DWORD> block((sizeof(rename_info_ex) + name_bytes) / sizeof(DWORD) + 1, 0);
  auto* info = reinterpret_cast<rename_info_ex*>(block.data());
  info->flags = rename_replace_if_exists | (posix ? rename_posix_semantics : 0);
  info->name_bytes = static_cast<DWORD>(name_bytes);
  std::memcpy(info->name, target.data(), name_bytes);
  return platform.SetFileInformationByHandle(file, posix ? file_rename_info_ex : FileRenameInfo,
                                             info,
                                             static_cast<DWORD>(block.size() * sizeof(DWORD))) != 0;
}

// The rename of a file named `from` that is not the program's temporary one, opened for it.
bool rename_by_name(const std::wstring& from, const std::wstring& to, const std::wstring& target,
                    bool posix) {
  HANDLE file = open_shared(from.c_str(), DELETE | SYNCHRONIZE, 0);
  if (file != INVALID_HANDLE_VALUE) {
    bool renamed = !target.empty() && rename_by_handle(file, target, posix);
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    if (renamed) {
      return true;
    }
  }
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// How long a program that holds the output (a viewer, an indexer, antivirus) is waited out.
constexpr unsigned rename_attempts = 30;
constexpr DWORD rename_pause_ms = 100;

}  // namespace

// A read-only file is never replaced, as Windows itself refuses (Wine does not always). The
// kept temporary file is renamed through its own handle, which then goes; a holder that shares
// the output for deletion does not stop the replace where the volume says it has POSIX renames;
// one that does not, or any holder elsewhere, is waited out for a few seconds.
bool win_rename(int, const char* from, const char* to) {
  std::wstring source = wide_path(from);
  std::wstring target = wide_path(to);
  std::wstring target_system_name = system_name(target);
  if (source.empty() || target_system_name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  bool ours =
      temporary.handle != INVALID_HANDLE_VALUE && temporary.kept && source == temporary.name;
  bool posix = ours && posix_renames(temporary.handle);
  for (unsigned attempt = 1;; ++attempt) {
    bool renamed = false;
    if (ours) {
      // By name last, for a handle the system will not rename (one without DELETE).
      renamed = (posix && rename_by_handle(temporary.handle, target_system_name, true)) ||
                rename_by_handle(temporary.handle, target_system_name, false) ||
                rename_by_name(source, target, target_system_name, posix);
      if (renamed) {
        CloseHandle(temporary.handle);
        forget_temporary();
      }
    } else {
      renamed = rename_by_name(source, target, target_system_name, false);
    }
    if (renamed) {
      return true;
    }
    DWORD error = GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == rename_attempts || interrupt_requested()) {
      return false;
    }
    Sleep(rename_pause_ms);
  }
}
