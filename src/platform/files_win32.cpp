// File calls on Windows: the C runtime's descriptors in binary mode over the wide calls, names
// in UTF-8 converted to UTF-16, MoveFileExW to replace.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <winefs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/interrupt_guard.h"
#include "platform/platform_defaults.h"
#include "platform/wide_names_win32.h"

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
  HANDLE file = CreateFileW(wide_path(name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(file);
  }
  return fd;
}

int win_open_write(int, const char* name) {
  return _wopen(wide_path(name).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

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
temporary_file temporary;

// Marks the open file to be deleted when its last handle closes, or not; true when it took.
bool set_delete_on_close(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return platform.SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                             sizeof disposition) != 0;
}

// Removes the file the program made through its handle (which has DELETE whatever the file's
// list now says), by name only where the handle cannot.
bool remove_through_handle(HANDLE file, const std::wstring& name) {
  bool marked = set_delete_on_close(file, true);
  CloseHandle(file);
  return marked || DeleteFileW(name.c_str()) != 0;
}

void forget_temporary() {
  temporary = temporary_file{};
}

// An access list that lets the user alone in, protected from the folder's, for the new file
// of a replaced one until it is given that file's own list: what it holds is never readable by
// anyone the old file kept out.
struct owner_only_security {
  std::vector<void*> user;  // TOKEN_USER, aligned for its pointer
  std::vector<DWORD> list;
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
};

// What the user needs of the file, and no more (not execution).
constexpr DWORD owner_rights =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER;

bool make_owner_only(owner_only_security* security) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  security->user.assign(size / sizeof(void*) + 1, nullptr);
  bool have_user =
      size > 0 && GetTokenInformation(token, TokenUser, security->user.data(), size, &size) != 0;
  CloseHandle(token);
  if (!have_user) {
    return false;
  }
  PSID user = reinterpret_cast<TOKEN_USER*>(security->user.data())->User.Sid;
  DWORD list_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
  security->list.assign(list_size / sizeof(DWORD) + 1, 0);
  auto* list = reinterpret_cast<PACL>(security->list.data());
  SECURITY_DESCRIPTOR* descriptor = &security->descriptor;
  if (!InitializeAcl(list, list_size, ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, owner_rights, user) ||
      !InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(descriptor, user, FALSE) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, list, FALSE) ||
      !SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  security->attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  return true;
}

// True when the open file is encrypted.
bool encrypted(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION details;
  return GetFileInformationByHandle(file, &details) &&
         (details.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
}

// The new file of an encrypted (EFS) one: made with the old file's encryption information, so
// that every user it is shared with and its recovery agents can still read it; where that
// cannot be had (not a name clash), encrypted with the user's own key. Either way it is given
// up unless it is encrypted before any byte goes in.
HANDLE create_encrypted(const std::wstring& old_file, const std::wstring& name, DWORD access,
                        SECURITY_ATTRIBUTES* security) {
  DWORD duplicated = DuplicateEncryptionInfoFile(old_file.c_str(), name.c_str(), CREATE_NEW,
                                                 FILE_ATTRIBUTE_ENCRYPTED, security);
  if (duplicated == ERROR_FILE_EXISTS || duplicated == ERROR_ALREADY_EXISTS) {
    SetLastError(duplicated);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = duplicated == ERROR_SUCCESS
                    ? CreateFileW(name.c_str(), access, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_ENCRYPTED, nullptr)
                    : CreateFileW(name.c_str(), access, FILE_SHARE_DELETE, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_ENCRYPTED, nullptr);
  if (file != INVALID_HANDLE_VALUE && encrypted(file)) {
    return file;
  }
  if (file != INVALID_HANDLE_VALUE) {
    remove_through_handle(file, name);
  } else if (duplicated == ERROR_SUCCESS) {
    DeleteFileW(name.c_str());
  }
  SetLastError(ERROR_ENCRYPTION_FAILED);
  return INVALID_HANDLE_VALUE;
}

// Deleted by the system when its handles close, however the process ends (End task, a closed
// console, log-off), until win_keep_temporary keeps it. Shared with no reader, so no one opens
// it while the sorted text goes in; the new file of a replaced one is the user's alone from
// its creation, and that of an encrypted (EFS) one is encrypted from its creation, so that no
// byte reaches the disk in the clear; where it cannot be, it is not made.
int win_create_temporary(int, const char* name, const char* replaced, bool* named) {
  *named = false;
  std::wstring wide = wide_path(name);
  if (wide.empty() || temporary.handle != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  bool encrypted_old = false;
  // WRITE_DAC: the creator may always set the access of its own file; WRITE_OWNER, for the
  // old file's owner, only where its own list grants it.
  DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC;
  owner_only_security security{};
  SECURITY_ATTRIBUTES* private_file = nullptr;
  std::wstring old_file = replaced == nullptr ? std::wstring() : wide_path(replaced);
  if (replaced != nullptr) {
    DWORD old_attributes = GetFileAttributesW(old_file.c_str());
    encrypted_old = old_attributes != INVALID_FILE_ATTRIBUTES &&
                    (old_attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
    if (!make_owner_only(&security)) {
      return -1;
    }
    private_file = &security.attributes;
    access |= WRITE_OWNER;
  }
  HANDLE file = encrypted_old ? create_encrypted(old_file, wide, access, private_file)
                              : CreateFileW(wide.c_str(), access, FILE_SHARE_DELETE, private_file,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return -1;
  }
  // Where the mark does not take, the file is an ordinary new one, removed on failure through
  // the handle or by name.
  bool marked = set_delete_on_close(file, true);
  *named = !marked;
  HANDLE runtime_copy = INVALID_HANDLE_VALUE;
  int fd = -1;
  if (DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &runtime_copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(runtime_copy),
                         _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
      CloseHandle(runtime_copy);
    }
  }
  if (fd < 0) {
    remove_through_handle(file, wide);
    *named = false;
    return -1;
  }
  temporary.handle = file;
  temporary.fd = fd;
  temporary.name = wide;
  temporary.replaced = old_file;
  temporary.marked = marked;
  temporary.kept = false;
  return fd;
}

// Windows has no unnamed files: its temporary file is named and deleted with its handle.
int win_create_unnamed(int, bool) {
  errno = EOPNOTSUPP;
  return -1;
}

// The file system's flags for the volume of `file`; none when it does not say.
DWORD volume_flags(HANDLE file) {
  win_dword flags = 0;
  return platform.GetVolumeInformationByHandleW(file, &flags) ? flags : 0;
}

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

// Through the program's own handle: the runtime's answer for the descriptors 0 to 2 is standard
// handles'. A file the mark never took on (a handle without the right) is kept as it is.
bool win_keep_temporary(int fd, int, const char*) {
  if (temporary.handle == INVALID_HANDLE_VALUE || fd != temporary.fd) {
    return false;
  }
  temporary.kept = !temporary.marked || set_delete_on_close(temporary.handle, false);
  // Only now: a file marked for deletion opens no more, not even a stream of its own.
  if (temporary.kept && !temporary.replaced.empty() &&
      (volume_flags(temporary.handle) & FILE_NAMED_STREAMS) != 0) {
    copy_streams(temporary.replaced, temporary.name);
  }
  return temporary.kept;
}

// Which file it is comes from the handle (the runtime's inode number is always 0), and only on
// a volume whose file ids stay with a file (FAT's change with a rename to a longer name).
bool win_file_status(int fd, file_info* info) {
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) {
    return false;
  }
  *info = info_from(st);
  BY_HANDLE_FILE_INFORMATION details;
  DWORD volume_flags = 0;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file != INVALID_HANDLE_VALUE &&
      GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr,
                                    0) &&
      (volume_flags & FILE_SUPPORTS_OPEN_BY_FILE_ID) != 0 &&
      GetFileInformationByHandle(file, &details)) {
    info->volume = details.dwVolumeSerialNumber;
    info->index = static_cast<uint64_t>(details.nFileIndexHigh) << 32 | details.nFileIndexLow;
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
  HANDLE object =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (object == INVALID_HANDLE_VALUE) {
    return file_info{file_kind::missing, 0, false, 0, 0};
  }
  file_info info{file_kind::other, 0, false, 0, 0};
  BY_HANDLE_FILE_INFORMATION details;
  if (GetFileType(object) == FILE_TYPE_DISK && GetFileInformationByHandle(object, &details)) {
    info.volume = details.dwVolumeSerialNumber;
    info.index = static_cast<uint64_t>(details.nFileIndexHigh) << 32 | details.nFileIndexLow;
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
  return _commit(fd) == 0;
}

// A temporary file closed before it is kept is given up: it goes now, through the handle.
bool win_close(int fd) {
  bool closed = _close(fd) == 0;
  if (fd == temporary.fd && temporary.handle != INVALID_HANDLE_VALUE) {
    temporary.fd = -1;
    if (!temporary.kept) {
      remove_through_handle(temporary.handle, temporary.name);
      forget_temporary();
    }
  }
  return closed;
}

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
bool rename_by_name(const std::wstring& from, const std::wstring& to, const std::wstring& target) {
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    bool renamed = !target.empty() && rename_by_handle(file, target, true);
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

// A read-only file is never replaced, as Windows itself refuses (Wine does not always). The
// kept temporary file is renamed through its own handle, which then goes; a holder that shares
// the output for deletion does not stop the replace where the system has POSIX renames; one
// that does not, or an older system, is waited out for a few seconds.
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
  for (unsigned attempt = 1;; ++attempt) {
    bool renamed = false;
    if (ours) {
      // By name last, for a handle the system will not rename (one without DELETE).
      renamed = rename_by_handle(temporary.handle, target_system_name, true) ||
                rename_by_handle(temporary.handle, target_system_name, false) ||
                rename_by_name(source, target, target_system_name);
      if (renamed) {
        CloseHandle(temporary.handle);
        forget_temporary();
      }
    } else {
      renamed = rename_by_name(source, target, target_system_name);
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

// Opening for deletion is what the replace needs: a holder that does not share the file for
// deletion refuses it, and so does a list that gives the user no right to delete it (nor the
// folder's right to delete what it holds); either way the file cannot be replaced.
bool win_file_held(const char* name) {
  HANDLE file = CreateFileW(wide_path(name).c_str(), DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// The program's temporary file goes through its own handle.
bool win_remove(int, const char* name) {
  std::wstring wide = wide_path(name);
  if (temporary.handle != INVALID_HANDLE_VALUE && wide == temporary.name) {
    bool removed = remove_through_handle(temporary.handle, temporary.name);
    forget_temporary();
    return removed;
  }
  return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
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

// The new file is given all the old one has that says who may read it and how it is kept: its
// access list, owner where allowed, compression, creation time, and the hidden, system, archive
// and not-indexed attributes (its alternate data streams follow when it is kept). Only the access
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

bool win_path_taken(int, const char* name) {
  if (GetFileAttributesW(wide_path(name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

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

win_dword real_final_path(win_handle file, wchar_t* path, win_dword length, win_dword flags) {
  return GetFinalPathNameByHandleW(file, path, length, flags);
}

win_bool real_volume_flags(win_handle file, win_dword* flags) {
  DWORD found = 0;
  BOOL ok = GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &found, nullptr, 0);
  *flags = found;
  return ok;
}

win_bool real_set_file_information(win_handle file, int info_class, void* info, win_dword size) {
  return SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(info_class), info,
                                    size);
}

}  // namespace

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

bool platform_windows_paths() {
  return true;
}

// The wide calls take a name of 32,767 characters behind \\?\; three UTF-8 bytes a character.
size_t platform_max_path() {
  return 3 * 32767 + 1;
}

// Names are UTF-8 here, whose multi-byte characters hold no byte below 0x80: the separators
// and the drive colon are found byte by byte, whatever the system's code page.
size_t platform_directory_length(const char* name) {
  const char* last = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  if (backslash != nullptr && (last == nullptr || backslash > last)) {
    last = backslash;
  }
  if (last == nullptr) {
    last = std::strchr(name, ':');
  }
  return last == nullptr ? 0 : static_cast<size_t>(last - name) + 1;
}

namespace {

// The final path of an open file in the first documented form its volume gives: through its
// drive letter, through its volume's GUID (a volume without a letter), then as it was opened
// (over SMB, where a part of the path cannot be read); empty when none.
std::wstring final_path_of(HANDLE object) {
  const DWORD forms[] = {FILE_NAME_NORMALIZED | VOLUME_NAME_DOS,
                         FILE_NAME_NORMALIZED | VOLUME_NAME_GUID,
                         FILE_NAME_OPENED | VOLUME_NAME_DOS, FILE_NAME_OPENED | VOLUME_NAME_GUID};
  for (DWORD form : forms) {
    DWORD length = platform.GetFinalPathNameByHandleW(object, nullptr, 0, form);
    if (length == 0) {
      continue;
    }
    std::wstring path(length, L'\0');
    DWORD got = platform.GetFinalPathNameByHandleW(object, path.data(), length, form);
    if (got > 0 && got < length) {
      path.resize(got);
      return path;
    }
  }
  return std::wstring();
}

// A full path as the program hands it on: without the \\?\ the system puts in front only where
// the name then means the same (not x. or "x ", which lose their dot or space; not a volume's
// GUID, which would become a relative name).
std::wstring as_written(const std::wstring& path) {
  std::wstring plain = without_long_prefix(path);
  if (plain != path && full_path(plain) != plain) {
    return path;
  }
  return plain;
}

// True when `name` opens the file whose identity is `file` (a volume's serial and an index).
bool names_file(const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& file) {
  HANDLE object =
      CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (object == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION found;
  bool same = GetFileInformationByHandle(object, &found) &&
              found.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
              found.nFileIndexHigh == file.nFileIndexHigh &&
              found.nFileIndexLow == file.nFileIndexLow;
  CloseHandle(object);
  return same;
}

}  // namespace

// What the name finally is, as a full path: for a file that exists, the path the system opens
// (through any symbolic links and junctions, so that the target is replaced in its own folder and
// its drive measured, and the link stays); for a new one, its full path (C:out.txt in the current
// folder of C:). A name given behind \\?\ or \\.\ keeps it and means exactly what it says. A
// device (NUL, CON, a pipe) keeps its name and is not opened: a pipe's server takes one client.
// A name with no exact UTF-16 form, an existing file whose final path or identity cannot be
// had, names nothing the program may replace.
name_target platform_follow_links(const char* name, std::string* final_name) {
  *final_name = name;
  std::wstring wide = wide_path(name);
  if (wide.empty()) {
    return name_target::loop;
  }
  if (names_a_device(wide)) {
    return name_target::plain;
  }
  HANDLE object =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::wstring final_path;
  if (object != INVALID_HANDLE_VALUE) {
    if (GetFileType(object) != FILE_TYPE_DISK) {
      CloseHandle(object);
      return name_target::plain;
    }
    BY_HANDLE_FILE_INFORMATION details;
    bool known = GetFileInformationByHandle(object, &details) != 0;
    final_path = final_path_of(object);
    CloseHandle(object);
    if (!known) {
      return name_target::loop;
    }
    // Without a final path (Wine gives none past MAX_PATH), a name that is itself no link is
    // replaced where it is, and links among its folders lead the rename there too; a link's
    // target cannot be known, and the link is never put aside for a plain file.
    if (final_path.empty()) {
      DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return name_target::loop;
      }
      final_path = has_device_prefix(wide) ? wide : full_path(wide);
    }
    // The final path must open that very file. Where it does not (Wine drops the dot of x.
    // from it), a name given behind \\?\ that does is itself the final one; else nothing is.
    if (!names_file(final_path, details)) {
      if (!has_device_prefix(wide) || !names_file(wide, details)) {
        return name_target::loop;
      }
      final_path = wide;
    }
    if (!has_device_prefix(wide)) {
      final_path = as_written(final_path);
    }
  } else {
    // A link the system cannot open through (round in a loop, or to nothing: the link itself is
    // there) names no file.
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == ERROR_CANT_RESOLVE_FILENAME ||
        (attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
      return name_target::loop;
    }
    final_path = has_device_prefix(wide) ? wide : full_path(wide);
  }
  if (final_path.empty()) {
    return name_target::plain;  // the name as given, whose write says why it fails
  }
  std::string converted = utf8_from_wide(final_path.c_str());
  if (converted.empty()) {
    return name_target::loop;
  }
  *final_name = converted;
  return name_target::plain;
}
