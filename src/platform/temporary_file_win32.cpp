// The temporary file on Windows: made private (and encrypted where the old file is) from its
// creation, deleted with its handles until it is kept, removed through its own handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <winefs.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"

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

namespace {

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

}  // namespace

// Deleted by the system when its handles close, however the process ends (End task, a closed
// console, log-off), until win_keep_temporary keeps it. Shared with no reader, so no one opens
// it while the sorted text goes in; the new file of a replaced one is the user's alone from
// its creation, and that of an encrypted (EFS) one is encrypted from its creation, so that no
// byte reaches the disk in the clear; where it cannot be, it is not made. It has the replaced
// file's alternate data streams, or it is not made either.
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
  // Its streams are the old file's, every one, or it is not made.
  std::vector<stream_copy> streams;
  bool streams_made = old_file.empty() || (volume_flags(file) & FILE_NAMED_STREAMS) == 0 ||
                      open_stream_copies(old_file, wide, &streams);
  // Where the mark does not take, the file is an ordinary new one, removed on failure through
  // the handle or by name.
  bool marked = set_delete_on_close(file, true);
  if (!streams_made || !fill_stream_copies(&streams)) {
    remove_through_handle(file, wide);
    SetLastError(ERROR_CANNOT_COPY);
    return -1;
  }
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

// Through the program's own handle: the runtime's answer for the descriptors 0 to 2 is standard
// handles'. A file the mark never took on (a handle without the right) is kept as it is.
bool win_keep_temporary(int fd, int, const char*) {
  if (temporary.handle == INVALID_HANDLE_VALUE || fd != temporary.fd) {
    return false;
  }
  // Every output is on the disk before it is kept, a new one as a replaced one.
  temporary.kept = platform.FlushFileBuffers(temporary.handle) &&
                   (!temporary.marked || set_delete_on_close(temporary.handle, false));
  return temporary.kept;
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
