// What the new file is given of the file it replaces, on Windows: its access list, owner,
// compression, creation time, attributes and alternate data streams.
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"

namespace {

// Copies one alternate data stream `stream` (":NAME:$DATA") of the file `from` to `to`.
bool copy_stream(const std::wstring& from, const std::wstring& to, const std::wstring& stream) {
  HANDLE source = CreateFileW((from + stream).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (source == INVALID_HANDLE_VALUE) {
    return false;
  }
  HANDLE target = CreateFileW((to + stream).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  bool copied = target != INVALID_HANDLE_VALUE;
  char buffer[65536];
  DWORD got = 0;
  while (copied && ReadFile(source, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    DWORD put = 0;
    copied = WriteFile(target, buffer, got, &put, nullptr) && put == got;
  }
  CloseHandle(source);
  if (target != INVALID_HANDLE_VALUE) {
    CloseHandle(target);
  }
  return copied;
}

// Turns a privilege of the token on for the call that needs it; false where the token lacks it.
bool enable_privilege(const wchar_t* privilege, bool enabled) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
  bool done = LookupPrivilegeValueW(nullptr, privilege, &wanted.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return done;
}

// The old file's access list, protected from inheritance or not as it was, so that the new one
// is exactly as private; its owner and group where the token may give them (its own, or any
// with the restore privilege, as an administrator's or a backup operator's). A volume that
// keeps no access lists (FAT, many network shares, Wine's drives) has none to give: the new
// file is then as the volume makes any file.
bool copy_security(const std::wstring& from, HANDLE file) {
  if ((volume_flags(file) & FILE_PERSISTENT_ACLS) == 0) {
    return true;
  }
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(
          from.c_str(), SE_FILE_OBJECT,
          DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
          &owner, &group, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // Unchecked: without the privilege, another user's file becomes the runner's, as any editor's
  // save makes it.
  bool restore = enable_privilege(L"SeRestorePrivilege", true);
  SetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                  owner, group, nullptr, nullptr);
  if (restore) {
    enable_privilege(L"SeRestorePrivilege", false);
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  bool copied = SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, access, nullptr) ==
                ERROR_SUCCESS;
  LocalFree(descriptor);
  return copied;
}

// Compressed as the old file was, before any data is in it, where the volume compresses; a
// file stored uncompressed is the same document, so a refusal does not stop the run.
void copy_compression(DWORD attributes, HANDLE file) {
  if ((attributes & FILE_ATTRIBUTE_COMPRESSED) == 0 ||
      (volume_flags(file) & FILE_FILE_COMPRESSION) == 0) {
    return;
  }
  USHORT format = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned,
                  nullptr);
}

}  // namespace

// The old file's alternate data streams (a download's Zone.Identifier, a program's own data)
// onto the new file; a stream that cannot be copied is left out, as a volume without streams
// (FAT, Wine's drives) holds none.
void copy_streams(const std::wstring& from, const std::wstring& to) {
  WIN32_FIND_STREAM_DATA stream{};
  HANDLE search = FindFirstStreamW(from.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    std::wstring name = stream.cStreamName;
    if (name != L"::$DATA") {
      copy_stream(from, to, name);
    }
  } while (FindNextStreamW(search, &stream));
  FindClose(search);
}

// The new file is given all the old one has that says who may read it and how it is kept: its
// access list, owner where allowed, compression, creation time, and the hidden, system, archive
// and not-indexed attributes (its alternate data streams follow when it is kept). Only the access
// list, which keeps the contents as private as they were, can stop the run; the rest is the
// volume's to hold. A new output takes the folder's list, as any new file does. ReplaceFileW would
// carry the object ID and the short name as well, but it opens the new file by name (which must
// then be shared, and let the user in whatever list it was given), fails against a holder who
// shares the old file for deletion, whom a POSIX rename replaces under, and under Wine carries no
// attributes: the copy here is the one the tests run.
bool win_copy_access(const char* from, int fd) {
  if (from == nullptr) {
    return true;
  }
  std::wstring old_file = wide_path(from);
  WIN32_FILE_ATTRIBUTE_DATA old{};
  if (!GetFileAttributesExW(old_file.c_str(), GetFileExInfoStandard, &old)) {
    return false;
  }
  HANDLE file = temporary.handle != INVALID_HANDLE_VALUE && fd == temporary.fd
                    ? temporary.handle
                    : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (!copy_security(old_file, file)) {
    return false;
  }
  copy_compression(old.dwFileAttributes, file);
  // The file is the same document, made anew: it keeps the day it was created. The other
  // times, left zero, are left as they are; attributes of zero mean "unchanged" too.
  FILE_BASIC_INFO info{};
  info.CreationTime.LowPart = old.ftCreationTime.dwLowDateTime;
  info.CreationTime.HighPart = static_cast<LONG>(old.ftCreationTime.dwHighDateTime);
  info.FileAttributes =
      old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  platform.SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
  return true;
}
