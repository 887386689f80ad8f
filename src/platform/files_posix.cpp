// File calls of the stand-in layer: POSIX descriptors in binary mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interrupt_guard.h"
#include "platform/platform_defaults.h"

namespace {

// A call cut short by a signal is made again, unless the signal is one the interrupt guard
// noted: then the run is to end, and an open or a write that waits (a FIFO without a reader, a
// pipe no one reads, a stopped terminal) must not hold it.
bool retry(long result) {
  return result < 0 && errno == EINTR && !interrupt_requested();
}

int open_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (retry(fd));
  return fd;
}

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  return open_retrying(AT_FDCWD, name, flags, mode);
}

// The folder a call acts in: the one opened, or the current one where the name is whole.
int at(int folder) {
  return folder < 0 ? AT_FDCWD : folder;
}

// The name under which the kernel reopens what the descriptor `fd` holds.
std::string reopen_name(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

file_info info_from(const struct stat& st) {
  // Permission bits do not stop a rename here: the directory decides.
  file_info info{file_kind::other, 0, false, static_cast<uint64_t>(st.st_dev),
                 static_cast<uint64_t>(st.st_ino)};
  if (S_ISREG(st.st_mode)) {
    info.kind = file_kind::regular;
    info.size = static_cast<int64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = file_kind::directory;
  }
  return info;
}

// The descriptor a name stands for (/dev/stdout, /dev/fd/1, /proc/self/fd/1 and the like), or
// -1: such a name means the descriptor the program was given, not a new opening of its file.
int descriptor_named(const char* name) {
  static const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::string path = name;
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own}) {
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
        path.size() - prefix.size() < 6) {
      return std::atoi(path.c_str() + prefix.size());
    }
  }
  const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (path == standard[fd]) {
      return fd;
    }
  }
  return -1;
}

// Opened without waiting, so that a FIFO given as the input is refused instead of hanging.
int posix_open_read(const char* name) {
  return open_retrying(name, O_RDONLY | O_NONBLOCK);
}

// A descriptor's name writes through a copy of that descriptor, so that a `>>` append or a pipe
// works as the shell set it up. Anything else (a device, a FIFO, which waits for its reader
// here) is the file entry_open opened at the look-up, reopened to be written, without
// truncation: nothing is cut that was not asked to be.
int posix_open_write(int target, const char* name) {
  int descriptor = descriptor_named(name);
  if (descriptor >= 0) {
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  }
  if (target < 0) {
    return open_retrying(name, O_WRONLY | O_NOCTTY | O_NOFOLLOW);
  }
  int fd = open_retrying(reopen_name(target).c_str(), O_WRONLY | O_NOCTTY);
  struct stat opened;
  struct stat found;
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || ::fstat(target, &found) != 0 ||
                  opened.st_dev != found.st_dev || opened.st_ino != found.st_ino)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when `folder` is in /proc, whose links (a process's root, its current folder, its open
// files) lead where the kernel knows, not where their text says: they are left to the kernel.
bool folder_in_proc(int folder) {
#ifdef __linux__
  struct statfs fs;
  return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  (void)folder;
  return false;
#endif
}

// A folder opened a part at a time, through no link: the walk put what each link held in its
// place, so a link on the way now is one put there since, and the name no longer leads where it
// was found to. Only /proc's own links, which the walk leaves to the kernel, are followed.
int open_folder_unlinked(const std::string& path) {
  size_t start = path.find_first_not_of('/');
  int folder = -1;
  if (path[0] == '/' && start != std::string::npos) {
    // An absolute path's first part is opened by its full name rather than from "/": "/" has no
    // link to follow, and an emulator with a root of its own for the program's libraries
    // (qemu-user's) takes a lone "/" for that root, never "/tmp".
    size_t end = std::min(path.find('/', start), path.size());
    std::string first(1, '/');
    first.append(path, start, end - start);
    folder = open_retrying(first.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    start = end;
  } else {
    folder = open_retrying(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY);
    start = 0;
  }
  while (folder >= 0) {
    start = path.find_first_not_of('/', start);
    if (start == std::string::npos) {
      break;
    }
    size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    int next = open_retrying(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0 && errno == ENOTDIR && folder_in_proc(folder)) {
      next = open_retrying(folder, part.c_str(), O_PATH | O_DIRECTORY);
    }
    ::close(folder);
    folder = next;
    start = end;
  }
  return folder;
}

// The folder of `name`: readable where the caller may read it (its entries can then be flushed
// and its attributes read), else only a place to act in.
bool posix_folder_open(const char* name, int* folder, std::string* entry) {
  size_t directory = platform_directory_length(name);
  std::string path = directory == 0 ? std::string(".") : std::string(name, directory);
  *entry = name + directory;
  *folder = open_folder_unlinked(path);
  if (*folder < 0) {
    return false;
  }
  int readable = open_retrying(reopen_name(*folder).c_str(), O_RDONLY | O_DIRECTORY);
  if (readable >= 0) {
    ::close(*folder);
    *folder = readable;
  }
  return true;
}

// The kernel's protected_regular and protected_fifos rule at its strictest, kept whatever they
// are set to: in a sticky folder others may write to (anyone, or a group), a file or FIFO of
// another user's is not the caller's to write, unless the folder is that user's too. Replacing
// it would hand them what was written (and the sticky folder refuses the rename anyway).
bool others_file_in_shared_folder(int folder, const struct stat& file) {
  struct stat st;
  if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) {
    return false;
  }
  if (::fstat(folder, &st) != 0) {
    return true;
  }
  bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & (S_IWOTH | S_IWGRP)) != 0;
  return shared && file.st_uid != ::geteuid() && file.st_uid != st.st_uid;
}

file_info posix_entry_status(int folder, const char* entry) {
  struct stat st;
  int flags = AT_SYMLINK_NOFOLLOW | (*entry == '\0' ? AT_EMPTY_PATH : 0);
  if (::fstatat(at(folder), entry, &st, flags) != 0) {
    bool absent = errno == ENOENT || errno == ENOTDIR;
    return file_info{absent ? file_kind::missing : file_kind::refused, 0, false, 0, 0};
  }
  if (S_ISLNK(st.st_mode) &&
      (!folder_in_proc(at(folder)) || ::fstatat(at(folder), entry, &st, 0) != 0)) {
    return file_info{file_kind::refused, 0, false, 0, 0};
  }
  file_info info = info_from(st);
  if (others_file_in_shared_folder(at(folder), st)) {
    info.kind = file_kind::refused;
  } else if (info.kind == file_kind::regular) {
    // What the caller may not write is not the caller's to replace.
    info.read_only = ::faccessat(at(folder), entry, W_OK, AT_EACCESS) != 0;
  }
  return info;
}

int posix_entry_open(int folder, const char* entry, const file_info& found) {
  int flags = O_PATH | (folder_in_proc(at(folder)) ? 0 : O_NOFOLLOW);
  int fd = open_retrying(at(folder), entry, flags);
  struct stat st;
  // It is reopened for the write through /proc: where that is not mounted (a chroot, a
  // sandbox), the output is refused now rather than after the work.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) ||
                  info_from(st).kind != found.kind || st.st_dev != found.volume ||
                  st.st_ino != found.index || ::access(reopen_name(fd).c_str(), F_OK) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The unnamed file of the run, which posix_keep_temporary links in under its name.
int unnamed_fd = -1;

// What any new file of the user's is made with: the kernel then applies the folder's default
// access list, or the umask where it has none, as it does for every other program's files.
constexpr mode_t new_file_mode = 0666;

int posix_create_unnamed(int folder, bool private_file) {
#ifdef O_TMPFILE
  return open_retrying(at(folder), ".", O_TMPFILE | O_RDWR, private_file ? 0600 : new_file_mode);
#else
  (void)folder;
  (void)private_file;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// The file system's own attributes of what `fd` names (reopened to be read where it is only a
// place: the call needs an open file); 0 where they cannot be had.
long attributes_of(int fd) {
#ifdef FS_IOC_GETFLAGS
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    return flags;
  }
  int readable = open_retrying(reopen_name(fd).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (readable >= 0 && ::ioctl(readable, FS_IOC_GETFLAGS, &flags) != 0) {
    flags = 0;
  }
  if (readable >= 0) {
    ::close(readable);
  }
  return flags;
#else
  (void)fd;
  return 0;
#endif
}

// True where the file system will not let the new file take the old one's place: a folder or
// an old file marked append-only or immutable lets no name go, so the rename, and the removal of
// a temporary name, would fail after the work.
bool place_fixed(int folder, const char* replaced) {
#if defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
  constexpr long fixed = FS_APPEND_FL | FS_IMMUTABLE_FL;
  if (folder >= 0 && (attributes_of(folder) & fixed) != 0) {
    return true;
  }
  if (replaced == nullptr) {
    return false;
  }
  int old = open_retrying(at(folder), replaced, O_PATH | O_NOFOLLOW);
  bool old_fixed = old >= 0 && (attributes_of(old) & fixed) != 0;
  if (old >= 0) {
    ::close(old);
  }
  return old_fixed;
#else
  (void)folder;
  (void)replaced;
  return false;
#endif
}

// Unnamed where the file system has it, so that no kill before the file is kept, not even
// SIGKILL or a power cut, can leave it behind; else a named file, made as the unnamed one would
// be, which only the writer's own clean-up removes: a SIGKILL leaves it, as it does any file
// between being named and the rename.
int posix_create_temporary(int folder, const char* name, const char* replaced, bool* named) {
  *named = false;
  if (place_fixed(folder, replaced)) {
    errno = EPERM;
    return -1;
  }
  struct stat st;
  bool name_free = ::fstatat(at(folder), name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  int unnamed = platform.file_create_unnamed(folder, replaced != nullptr);
  // An unnamed file is linked in through /proc, or by AT_EMPTY_PATH, which needs a privilege:
  // without either it could not be kept, so a named one is made instead.
  if (unnamed >= 0 && ::access(reopen_name(unnamed).c_str(), F_OK) != 0 && ::geteuid() != 0) {
    ::close(unnamed);
    unnamed = -1;
  }
  if (unnamed >= 0 && !name_free) {
    ::close(unnamed);
    errno = EEXIST;
    return -1;
  }
  if (unnamed >= 0) {
    unnamed_fd = unnamed;
    return unnamed;
  }
  unnamed_fd = -1;
  // O_EXCL alone keeps the name: it follows no link, and a name taken since is a clash.
  int fd = open_retrying(at(folder), name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY,
                         replaced != nullptr ? 0600 : new_file_mode);
  *named = fd >= 0;
  return fd;
}

bool posix_keep_temporary(int fd, int folder, const char* name) {
  if (fd != unnamed_fd) {
    return true;  // named from the start
  }
  unnamed_fd = -1;
  // Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is not mounted.
  if (::linkat(AT_FDCWD, reopen_name(fd).c_str(), at(folder), name, AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  return ::linkat(fd, "", at(folder), name, AT_EMPTY_PATH) == 0;
}

bool posix_file_status(int fd, file_info* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return false;
  }
  *info = info_from(st);
  return true;
}

file_info posix_path_status(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) {
    return file_info{file_kind::missing, 0, false, 0, 0};
  }
  return info_from(st);
}

int64_t posix_read(int fd, void* buffer, size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (retry(got));
  return got;
}

int64_t posix_write(int fd, const void* bytes, size_t count) {
  ssize_t put;
  do {
    put = ::write(fd, bytes, count);
  } while (retry(put));
  return put;
}

bool posix_flush(int fd) {
  return ::fsync(fd) == 0;
}

bool posix_close(int fd) {
  return ::close(fd) == 0 || errno == EINTR;
}

bool posix_rename(int folder, const char* from, const char* to) {
  return ::renameat(at(folder), from, at(folder), to) == 0;
}

bool posix_remove(int folder, const char* name) {
  return ::unlinkat(at(folder), name, 0) == 0;
}

// A folder opened only as a place (the caller may not read it) cannot be flushed by this
// caller: its entries reach the disk when the system writes them.
bool posix_folder_flush(int folder) {
  return folder < 0 || ::fsync(folder) == 0 || errno == EBADF;
}

#ifdef __linux__
constexpr const char* access_list = "system.posix_acl_access";

// Carries the old file's access list and its extended attributes of the user's name space over
// to `fd`: read through the kernel's name of the old file (opened only as a place), set on the
// new one. A new file that the folder's default list gave entries of its own loses them: the
// old file's access is all it has. False where a list or attribute cannot be read or set.
bool copy_extended_attributes(int old, int fd) {
  std::string from = reopen_name(old);
  ssize_t length = ::listxattr(from.c_str(), nullptr, 0);
  if (length < 0) {
    return errno == ENOTSUP &&
           (::fremovexattr(fd, access_list) == 0 || errno == ENODATA || errno == ENOTSUP);
  }
  std::string names(static_cast<size_t>(length), '\0');
  length = ::listxattr(from.c_str(), names.data(), names.size());
  if (length < 0) {
    return false;
  }
  names.resize(static_cast<size_t>(length));
  bool listed = false;
  for (size_t at_name = 0; at_name < names.size(); at_name += std::strlen(&names[at_name]) + 1) {
    const char* name = &names[at_name];
    bool carried = std::strcmp(name, access_list) == 0 || std::strncmp(name, "user.", 5) == 0;
    if (!carried) {
      continue;
    }
    listed = listed || std::strcmp(name, access_list) == 0;
    ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    std::string value(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size < 0 || ::getxattr(from.c_str(), name, value.data(), value.size()) != size ||
        ::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return listed || ::fremovexattr(fd, access_list) == 0 || errno == ENODATA || errno == ENOTSUP;
}
#else
bool copy_extended_attributes(int, int) {
  return true;
}
#endif

// Owner and group first: a change of owner clears the set-id bits that the mode then restores.
// Root gives the file the old owner and group; any other user the old group where it is one of
// theirs (the system refuses the others, and the file keeps the user's own group). The access
// list then, whose mask the mode's group bits are.
bool posix_copy_access(int folder, const char* from, int fd) {
  if (from == nullptr) {
    return true;  // made as any new file there is
  }
  int old = open_retrying(at(folder), from, O_PATH | O_NOFOLLOW);
  struct stat st;
  if (old < 0 || ::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (old >= 0) {
      ::close(old);
    }
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  bool given = true;
  if (::geteuid() == 0) {
    given = ::fchown(fd, st.st_uid, st.st_gid) == 0;
  } else if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    given = errno == EPERM;
    // The old group's rights are not handed to another group.
    mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  }
  given = given && copy_extended_attributes(old, fd) && ::fchmod(fd, mode) == 0;
  ::close(old);
  return given;
}

bool posix_path_taken(int folder, const char* name) {
  struct stat st;
  return ::fstatat(at(folder), name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// A file another process has open is still replaced by a rename.
bool posix_file_held(const char*) {
  return false;
}

}  // namespace

void set_default_file_calls(platform_calls& calls) {
  calls.file_open_read = posix_open_read;
  calls.folder_open = posix_folder_open;
  calls.entry_status = posix_entry_status;
  calls.entry_open = posix_entry_open;
  calls.folder_flush = posix_folder_flush;
  calls.file_open_write = posix_open_write;
  calls.file_create_temporary = posix_create_temporary;
  calls.file_create_unnamed = posix_create_unnamed;
  calls.file_keep_temporary = posix_keep_temporary;
  calls.file_status = posix_file_status;
  calls.path_status = posix_path_status;
  calls.file_read = posix_read;
  calls.file_write = posix_write;
  calls.file_flush = posix_flush;
  calls.file_close = posix_close;
  calls.file_rename = posix_rename;
  calls.file_remove = posix_remove;
  calls.file_copy_access = posix_copy_access;
  calls.path_taken = posix_path_taken;
  calls.follow_links = platform_follow_links;
  calls.file_held = posix_file_held;
}

void platform_guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
}

unsigned platform_process_id() {
  return static_cast<unsigned>(::getpid());
}

bool platform_windows_paths() {
  return false;
}

size_t platform_max_path() {
  return PATH_MAX;
}

size_t platform_directory_length(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
}

namespace {

// True when `folder` is in /proc, whose links (a process's root, its current folder, its open
// files) lead where the kernel knows, not where their text says: they are left to the kernel.
bool in_proc(const std::string& folder) {
#ifdef __linux__
  struct statfs fs;
  return ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  (void)folder;
  return false;
#endif
}

// The rule the kernel keeps with fs.protected_symlinks: a link in a sticky folder that anyone may
// write to is followed only by its owner, or when the folder's owner made it; anyone else's could
// lead a caller (root's cron job, say) to write wherever the link's maker chose.
bool may_follow(const struct stat& link, const std::string& folder) {
  struct stat st;
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
    return false;
  }
  bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

}  // namespace

// Walks the name a part at a time, each link on the way replaced by what it holds, so that the
// final name has no link left in it: the folders a link lies in are known exactly. "." and ".."
// stay as written: the part before them is link-free, so they mean what they meant.
name_target platform_follow_links(const char* name, std::string* final_name) {
  // As many links as the system itself follows before it gives up.
  constexpr int most_links = 40;
  std::string done;         // walked, with no link in it
  std::string rest = name;  // still to walk
  int links = 0;
  for (;;) {
    *final_name = done + rest;
    // A descriptor's name leads where the descriptor does: it is not a link to follow.
    if (descriptor_named(final_name->c_str()) >= 0) {
      return name_target::descriptor;
    }
    size_t part_start = rest.find_first_not_of('/');
    if (part_start == std::string::npos) {
      return name_target::plain;
    }
    size_t part_end = rest.find('/', part_start);
    if (part_end == std::string::npos) {
      part_end = rest.size();
    }
    std::string folder = done + rest.substr(0, part_start);
    std::string path = folder + rest.substr(part_start, part_end - part_start);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // Not there, or not a folder: nothing past it is a link, and the system refuses or makes
      // it. Anything else (no right to look, an error) leaves the rest unknown.
      bool absent = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
      return absent ? name_target::plain : name_target::loop;
    }
    if (!S_ISLNK(st.st_mode) || in_proc(folder)) {
      done = path;
      rest.erase(0, part_end);
      continue;
    }
    if (!may_follow(st, folder)) {
      return name_target::refused;
    }
    char target[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0 || ++links > most_links) {
      return name_target::loop;
    }
    target[length] = '\0';
    // A relative target is read from the link's own folder.
    done = target[0] == '/' ? std::string() : folder;
    rest = std::string(target) + rest.substr(part_end);
  }
}
