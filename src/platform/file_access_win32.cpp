// What the new file is given of the file it replaces, on Windows: its access list, owner,
// compression, creation time, attributes and alternate data streams.
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"

namespace {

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

// True when the two lists hold the same entries in the same order, byte for byte (a null list,
// which lets everyone in, only equals another).
bool same_entries(ACL* a, ACL* b) {
  if (a == nullptr || b == nullptr) {
    return a == b;
  }
  if (a->AceCount != b->AceCount) {
    return false;
  }
  for (DWORD i = 0; i < a->AceCount; ++i) {
    void* x = nullptr;
    void* y = nullptr;
    if (!GetAce(a, i, &x) || !GetAce(b, i, &y)) {
      return false;
    }
    WORD size = static_cast<ACE_HEADER*>(x)->AceSize;
    if (size != static_cast<ACE_HEADER*>(y)->AceSize || std::memcmp(x, y, size) != 0) {
      return false;
    }
  }
  return true;
}

// True when the open file's list is now `wanted`.
bool list_is(HANDLE file, ACL* wanted) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (platform.GetSecurityInfo(file, DACL_SECURITY_INFORMATION, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL now = nullptr;
  bool same = GetSecurityDescriptorDacl(descriptor, &present, &now, &defaulted) &&
              same_entries(present ? now : nullptr, wanted);
  LocalFree(descriptor);
  return same;
}

// The entries of `list` as the file's own, inherited ones too, for a list that takes nothing
// from its folder; an empty vector for a null list.
std::vector<DWORD> as_own_entries(const ACL* list) {
  if (list == nullptr) {
    return std::vector<DWORD>();
  }
  std::vector<DWORD> copy(list->AclSize / sizeof(DWORD) + 1, 0);
  std::memcpy(copy.data(), list, list->AclSize);
  auto* own = reinterpret_cast<ACL*>(copy.data());
  for (DWORD i = 0; i < own->AceCount; ++i) {
    void* entry = nullptr;
    if (GetAce(own, i, &entry)) {
      static_cast<ACE_HEADER*>(entry)->AceFlags &= static_cast<BYTE>(~INHERITED_ACE);
    }
  }
  return copy;
}

// Gives the open file the entries of the old file's list `access`, no more: unprotected where
// the old one was and the folder's inheritable entries then make it the very same list (a file
// replaced in the folder it was made in, which then keeps following the folder's changes);
// otherwise protected from the folder, its inherited entries kept as its own. An unprotected
// list set on a file takes the folder's inheritable entries in place of those it inherited
// where it was made: a file moved in from a more private folder would come out readable by
// everyone this folder lets in.
bool copy_access_list(HANDLE file, PACL access, SECURITY_DESCRIPTOR_CONTROL control) {
  if (access != nullptr && (control & SE_DACL_PROTECTED) == 0 &&
      platform.SetSecurityInfo(file,
                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                               access) == ERROR_SUCCESS &&
      list_is(file, access)) {
    return true;
  }
  std::vector<DWORD> own = as_own_entries(access);
  auto* list = own.empty() ? nullptr : reinterpret_cast<PACL>(own.data());
  return platform.SetSecurityInfo(file,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  list) == ERROR_SUCCESS;
}

// The old file's access list (copy_access_list); its owner and group where the token may give
// them (its own, or any with the restore privilege, as an administrator's or a backup
// operator's). A volume that keeps no access lists (FAT, many network shares, Wine's drives)
// has none to give: the new file is then as the volume makes any file.
bool copy_security(const std::wstring& from, HANDLE file) {
  if ((volume_flags(file) & FILE_PERSISTENT_ACLS) == 0) {
    return true;
  }
  HANDLE old_file = open_shared(from.c_str(), READ_CONTROL, 0);
  if (old_file == INVALID_HANDLE_VALUE) {
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD got = platform.GetSecurityInfo(
      old_file, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
      &descriptor);
  CloseHandle(old_file);
  if (got != ERROR_SUCCESS) {
    return false;
  }
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL access = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  GetSecurityDescriptorGroup(descriptor, &group, &defaulted);
  if (!GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted) || !present) {
    access = nullptr;  // no list: everyone may do anything, as a null list says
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
  bool copied = copy_access_list(file, access, control);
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

// The new file is given all the old one has that says who may read it and how it is kept: its
// access list, owner where allowed, compression, creation time, and the hidden, system, archive
// and not-indexed attributes (its alternate data streams come with its creation). Only the access
// list, which keeps the contents as private as they were, can stop the run; the rest is the
// volume's to hold. A new output takes the folder's list, as any new file does. ReplaceFileW would
// carry the object ID and the short name as well, but it opens the new file by name (which must
// then be shared, and let the user in whatever list it was given), fails against a holder who
// shares the old file for deletion, whom a POSIX rename replaces under, and under Wine carries no
// attributes: the copy here is the one the tests run.
bool win_copy_access(int, const char* from, int fd) {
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
