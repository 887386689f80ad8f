// The Windows file calls when the system under them answers as some volumes and rights do: a
// handle the delete mark will not take on, a volume that keeps no access lists, a file whose
// final path can be had only in another form, or not at all. Each run ends with the old output or
// the whole new one, never a failure after the work for what the volume cannot hold, and never a
// temporary file left.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/temp_directory.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"
#include "sort/output_file.h"

namespace {

// The output found and written as the program finds and writes it.
write_status write_to(const char* name, output_source source) {
  output_target output = find_output(name);
  return write_output(output, source);
}

const std::string old_output = "the old output\r\n";
const std::string new_output = "new contents\r\n";

size_t hand_out_once(void* state, const char** piece) {
  bool& given = *static_cast<bool*>(state);
  if (given) {
    return 0;
  }
  given = true;
  *piece = new_output.data();
  return new_output.size();
}

// What the system refuses in the entries swapped in below.
struct refusals {
  static inline bool marks_and_renames = false;  // a handle without DELETE
  static inline bool volume_flags = false;       // a volume that keeps no access lists
  static inline bool volume_silent = false;      // one that does not say
  static inline bool named_streams = false;      // one that keeps alternate data streams
  static inline int posix_renames = -1;          // says it has POSIX renames (1), not (0), as is
  static inline bool flush = false;              // a disk that will not take the data
  static inline bool normalized_paths = false;   // no normalised final path (SMB)
  static inline bool every_path = false;         // no final path at all
};

constexpr int rename_info_ex_class = 22;

// The rename classes asked, in order.
std::vector<int> renames_asked;

win_bool without_delete(win_handle file, int info_class, void* info, win_dword size) {
  if (info_class == FileRenameInfo || info_class == rename_info_ex_class) {
    renames_asked.push_back(info_class);
  }
  if (refusals::marks_and_renames &&
      (info_class == FileDispositionInfo || info_class == FileRenameInfo ||
       info_class == rename_info_ex_class)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return platform_defaults().SetFileInformationByHandle(file, info_class, info, size);
}

win_bool volume_without_lists(win_handle file, win_dword* flags) {
  if (refusals::volume_silent) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  win_bool said = platform_defaults().GetVolumeInformationByHandleW(file, flags);
  if (refusals::volume_flags) {
    *flags &= ~static_cast<win_dword>(FILE_PERSISTENT_ACLS);
  }
  if (refusals::named_streams) {
    *flags |= FILE_NAMED_STREAMS;
  }
  if (refusals::posix_renames >= 0) {
    *flags = (*flags & ~win_dword{0x400}) | (refusals::posix_renames != 0 ? 0x400 : 0);
  }
  return said;
}

// The form of the final path last given, 0 when none was.
win_dword final_path_form = 0;

win_dword final_path_refused(win_handle file, wchar_t* path, win_dword length, win_dword flags) {
  if (refusals::every_path || (refusals::normalized_paths && (flags & FILE_NAME_OPENED) == 0)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  win_dword given = platform_defaults().GetFinalPathNameByHandleW(file, path, length, flags);
  final_path_form = given > 0 && given < length ? flags : final_path_form;
  return given;
}

int64_t failing_write(int, const void*, size_t) {
  return -1;
}

bool failing_rename(int, const char*, const char*) {
  return false;
}

// The file's access list, byte for byte; empty when it has none to give.
std::string access_list(const std::string& name) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = std::filesystem::path(name).wstring();
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::string();
  }
  std::string bytes;
  if (list != nullptr) {
    bytes.assign(reinterpret_cast<const char*>(list), list->AclSize);
  }
  LocalFree(descriptor);
  return bytes;
}

class FilesWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    refusals::marks_and_renames = false;
    refusals::volume_flags = false;
    refusals::volume_silent = false;
    refusals::named_streams = false;
    refusals::posix_renames = -1;
    refusals::flush = false;
    refusals::normalized_paths = false;
    refusals::every_path = false;
    platform.SetFileInformationByHandle = without_delete;
    platform.GetVolumeInformationByHandleW = volume_without_lists;
    platform.GetFinalPathNameByHandleW = final_path_refused;
  }
  void TearDown() override { platform_restore_defaults(); }
  write_status replace() {
    dir_.write("out.txt", old_output);
    bool given = false;
    output_target output = find_output(dir_.file("out.txt").c_str());
    return write_output(output, output_source{hand_out_once, &given});
  }
  // Nothing but the output, as it should be.
  void expect_only_output(const std::string& contents) {
    EXPECT_EQ(dir_.snapshot(), (std::map<std::string, std::string>{{"out.txt", contents}}));
  }
  temp_directory dir_;
};

// A handle the system will not mark for deletion nor rename (no DELETE right) still makes a
// whole output, renamed by name; and when the run fails, its file goes by name.
TEST_F(FilesWin32, HandleWithoutDeleteLeavesNoTemporaryFile) {
  struct handle_case {
    const char* what;
    bool write_fails;
    bool rename_fails;
    write_status expected;
  };
  const handle_case cases[] = {
      {"a whole run", false, false, write_status::ok},
      {"a failed write", true, false, write_status::write_failed},
      {"a failed rename", false, true, write_status::replace_failed},
  };
  for (const handle_case& c : cases) {
    SCOPED_TRACE(c.what);
    refusals::marks_and_renames = true;
    platform.file_write = c.write_fails ? failing_write : platform_defaults().file_write;
    platform.file_rename = c.rename_fails ? failing_rename : platform_defaults().file_rename;
    EXPECT_EQ(replace(), c.expected);
    expect_only_output(c.expected == write_status::ok ? new_output : old_output);
  }
}

// Where the volume keeps no access lists, or does not say, none is copied and the run does not
// fail for it: the new file keeps the private list it was made with, not the old file's.
TEST_F(FilesWin32, VolumeWithoutAccessListsDoesNotFailTheRun) {
  struct volume_case {
    const char* what;
    bool flags_without_lists;
    bool silent;
    bool list_copied;
  };
  const volume_case cases[] = {
      {"a volume that keeps lists", false, false, true},
      {"one that keeps none", true, false, false},
      {"one that does not say", false, true, false},
  };
  for (const volume_case& c : cases) {
    SCOPED_TRACE(c.what);
    refusals::volume_flags = c.flags_without_lists;
    refusals::volume_silent = c.silent;
    std::filesystem::remove(dir_.file("out.txt"));  // a file of the folder's list, as made anew
    dir_.write("out.txt", old_output);
    const std::string old_list = access_list(dir_.file("out.txt"));
    ASSERT_FALSE(old_list.empty());
    EXPECT_EQ(replace(), write_status::ok);
    expect_only_output(new_output);
    EXPECT_EQ(access_list(dir_.file("out.txt")) == old_list, c.list_copied);
  }
}

// The final path is taken in the first form the volume gives (by drive letter, else as the
// system opened it); where the volume gives none, the output, no link itself, is replaced where
// it is named. (A link whose final path cannot be had is refused, which Wine, that shows no link
// as one, cannot show.)
TEST_F(FilesWin32, FinalPathInAnyDocumentedForm) {
  struct path_case {
    const char* what;
    bool normalized_refused;
    bool every_refused;
    win_dword form;  // of the final path taken; 0 for the name itself
  };
  const path_case cases[] = {
      {"every form", false, false, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS},
      {"only as opened", true, false, FILE_NAME_OPENED | VOLUME_NAME_DOS},
      {"none", true, true, 0},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.what);
    refusals::normalized_paths = c.normalized_refused;
    refusals::every_path = c.every_refused;
    dir_.write("out.txt", old_output);
    final_path_form = 0;
    EXPECT_EQ(find_output(dir_.file("out.txt").c_str()).kind, output_kind::regular);
    EXPECT_EQ(final_path_form, c.form);
    EXPECT_EQ(replace(), write_status::ok);
    expect_only_output(new_output);
  }
}

// A server whose one instance serves another client answers the open with ERROR_PIPE_BUSY: the
// write waits for it (WaitNamedPipeW, here told that the instance is free after a few waits, or
// never) and then opens it once; one that never frees it fails the open in bounded time.
struct busy_pipe {
  static inline std::wstring name;
  static inline HANDLE server = INVALID_HANDLE_VALUE;
  static inline HANDLE other_client = INVALID_HANDLE_VALUE;
  static inline unsigned waits = 0;
  static inline unsigned freed_at = 0;  // the wait that frees the instance; 0 for none
  static inline uint64_t waited_ms = 0;
};

HANDLE make_server(const std::wstring& name) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
}

win_bool wait_for_busy_pipe(const wchar_t* name, win_dword timeout_ms) {
  ++busy_pipe::waits;
  busy_pipe::waited_ms += timeout_ms;
  if (busy_pipe::waits != busy_pipe::freed_at) {
    SetLastError(ERROR_SEM_TIMEOUT);  // as the system says when the time is up
    return FALSE;
  }
  // The other client is done: its instance goes and a fresh one listens.
  CloseHandle(busy_pipe::other_client);
  CloseHandle(busy_pipe::server);
  busy_pipe::other_client = INVALID_HANDLE_VALUE;
  busy_pipe::server = make_server(busy_pipe::name);
  return platform_defaults().WaitNamedPipeW(name, timeout_ms);
}

TEST_F(FilesWin32, BusyPipeIsWaitedFor) {
  struct pipe_case {
    const char* what;
    const wchar_t* form;  // the name's form, before the pipe's own name
    unsigned freed_at;
  };
  const pipe_case cases[] = {
      {"freed at once", L"\\\\.\\pipe\\", 1},
      {"freed after a while", L"\\\\?\\pipe\\", 5},
      {"never freed", L"\\\\.\\PIPE\\", 0},
  };
  platform.WaitNamedPipeW = wait_for_busy_pipe;
  for (const pipe_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring pipe = L"velatr-busy-" + std::to_wstring(GetCurrentProcessId());
    busy_pipe::name = L"\\\\.\\pipe\\" + pipe;
    busy_pipe::server = make_server(busy_pipe::name);
    ASSERT_NE(busy_pipe::server, INVALID_HANDLE_VALUE);
    busy_pipe::other_client =
        CreateFileW(busy_pipe::name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy_pipe::other_client, INVALID_HANDLE_VALUE);
    busy_pipe::waits = 0;
    busy_pipe::freed_at = c.freed_at;
    busy_pipe::waited_ms = 0;
    const std::string name = utf8_from_wide((std::wstring(c.form) + pipe).c_str());
    int fd = platform.file_open_write(-1, name.c_str());
    if (c.freed_at == 0) {
      EXPECT_LT(fd, 0);
      EXPECT_GE(busy_pipe::waited_ms, 10000u);  // long enough for a client's work
      EXPECT_LE(busy_pipe::waited_ms, 60000u);  // and never for ever
      CloseHandle(busy_pipe::other_client);
    } else {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(busy_pipe::waits, c.freed_at);
      EXPECT_EQ(platform.file_write(fd, new_output.data(), new_output.size()),
                static_cast<int64_t>(new_output.size()));
      EXPECT_TRUE(platform.file_close(fd));
      char got[64] = {};
      DWORD count = 0;
      EXPECT_TRUE(ReadFile(busy_pipe::server, got, sizeof got, &count, nullptr));
      EXPECT_EQ(std::string(got, count), new_output);
    }
    CloseHandle(busy_pipe::server);
  }
}

// The file system's access lists, kept here by file identity so that the system's rule for
// an unprotected list can be had where Wine, which keeps only what the file's mode bits say,
// cannot show it: an unprotected list set on a file has the entries it inherited where it was
// made dropped for those its folder passes on now (here: everyone may read); a protected list is
// set as given.
const BYTE inherited = INHERITED_ACE;

struct kept_list {
  bool is_protected;
  std::vector<DWORD> list;
};
std::map<std::pair<DWORD, uint64_t>, kept_list> kept_lists;

std::pair<DWORD, uint64_t> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION details{};
  EXPECT_TRUE(GetFileInformationByHandle(file, &details));
  return {details.dwVolumeSerialNumber,
          static_cast<uint64_t>(details.nFileIndexHigh) << 32 | details.nFileIndexLow};
}

std::pair<DWORD, uint64_t> identity_of(const std::string& name) {
  HANDLE file = CreateFileW(std::filesystem::path(name).wstring().c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  std::pair<DWORD, uint64_t> identity = identity_of(file);
  CloseHandle(file);
  return identity;
}

std::vector<BYTE> sid_of(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

struct entry {
  std::vector<BYTE> sid;
  DWORD rights;
  BYTE flags;
};

// A list of allowing entries.
std::vector<DWORD> list_of(const std::vector<entry>& entries) {
  std::vector<DWORD> list(256, 0);
  auto* acl = reinterpret_cast<PACL>(list.data());
  EXPECT_TRUE(InitializeAcl(acl, static_cast<DWORD>(list.size() * sizeof(DWORD)), ACL_REVISION));
  for (const entry& e : entries) {
    EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.rights,
                                      const_cast<BYTE*>(e.sid.data())));
  }
  return list;
}

// The entries of a list.
std::vector<entry> entries_of(PACL list) {
  std::vector<entry> entries;
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(list, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    auto* sid = reinterpret_cast<BYTE*>(&allowed->SidStart);
    entries.push_back(
        {std::vector<BYTE>(sid, sid + GetLengthSid(sid)), allowed->Mask, allowed->Header.AceFlags});
  }
  return entries;
}

win_dword set_list_as_the_system(win_handle file, win_dword which, void* list) {
  bool protect = (which & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  std::vector<entry> entries;
  for (const entry& e : entries_of(static_cast<PACL>(list))) {
    if (protect || (e.flags & inherited) == 0) {
      entries.push_back(e);
    }
  }
  if (!protect) {
    entries.push_back({sid_of(WinWorldSid), FILE_GENERIC_READ, inherited});
  }
  kept_lists[identity_of(file)] = kept_list{protect, list_of(entries)};
  return ERROR_SUCCESS;
}

win_dword get_list_as_kept(win_handle file, win_dword which, void** descriptor) {
  auto found = kept_lists.find(identity_of(file));
  if (found == kept_lists.end()) {
    return platform_defaults().GetSecurityInfo(file, which, descriptor);
  }
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&absolute, TRUE, reinterpret_cast<PACL>(found->second.list.data()),
                            FALSE);
  SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED,
                               found->second.is_protected ? SE_DACL_PROTECTED : 0);
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  *descriptor = LocalAlloc(LMEM_FIXED, size);
  return MakeSelfRelativeSD(&absolute, *descriptor, &size) ? ERROR_SUCCESS : GetLastError();
}

// The new file's list grants no one more than the old file's: the same entries, those it
// inherited kept as its own and protected from the folder's, unless the folder passes on the
// very same.
TEST_F(FilesWin32, ReplacedListGrantsNoOneMore) {
  const std::vector<BYTE> user = sid_of(WinCreatorOwnerSid);
  const std::vector<BYTE> everyone = sid_of(WinWorldSid);
  const std::vector<BYTE> system = sid_of(WinLocalSystemSid);
  const DWORD all = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
  struct list_case {
    const char* what;
    std::vector<entry> old_entries;
    bool old_protected;
    std::vector<entry> new_entries;
    bool new_protected;
  };
  const list_case cases[] = {
      {"moved in from a more private folder",
       {{user, all, 0}, {system, all, inherited}},
       false,
       {{user, all, 0}, {system, all, 0}},
       true},
      {"made in this folder",
       {{user, all, 0}, {everyone, FILE_GENERIC_READ, inherited}},
       false,
       {{user, all, 0}, {everyone, FILE_GENERIC_READ, inherited}},
       false},
      {"protected", {{user, all, 0}}, true, {{user, all, 0}}, true},
  };
  platform.SetSecurityInfo = set_list_as_the_system;
  platform.GetSecurityInfo = get_list_as_kept;
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    kept_lists.clear();
    dir_.write("out.txt", old_output);
    kept_lists[identity_of(dir_.file("out.txt"))] =
        kept_list{c.old_protected, list_of(c.old_entries)};
    bool given = false;
    EXPECT_EQ(write_to(dir_.file("out.txt").c_str(), output_source{hand_out_once, &given}),
              write_status::ok);
    expect_only_output(new_output);
    auto found = kept_lists.find(identity_of(dir_.file("out.txt")));
    ASSERT_NE(found, kept_lists.end());
    EXPECT_EQ(found->second.is_protected, c.new_protected);
    std::vector<entry> got = entries_of(reinterpret_cast<PACL>(found->second.list.data()));
    ASSERT_EQ(got.size(), c.new_entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].sid, c.new_entries[i].sid) << "entry " << i;
      EXPECT_EQ(got[i].rights, c.new_entries[i].rights) << "entry " << i;
      EXPECT_EQ(got[i].flags, c.new_entries[i].flags) << "entry " << i;
    }
  }
}

// The streams the old file is said to have, after its main one; the name they were asked by.
struct listed_streams {
  static inline std::vector<std::wstring> names;
  static inline size_t next = 0;
  static inline bool refused = false;
  static inline std::wstring asked;
};

win_bool next_listed_stream(win_handle, void* data) {
  if (listed_streams::next == listed_streams::names.size()) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  auto* stream = static_cast<WIN32_FIND_STREAM_DATA*>(data);
  *stream = WIN32_FIND_STREAM_DATA{};
  wcscpy(stream->cStreamName, listed_streams::names[listed_streams::next++].c_str());
  return TRUE;
}

win_handle first_listed_stream(const wchar_t* name, void* data) {
  listed_streams::asked = name;
  listed_streams::next = 0;
  if (listed_streams::refused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A search handle of the file itself, for the caller to close.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(name, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return search;
  }
  next_listed_stream(search, data);  // its main stream comes first
  return search;
}

// The old file's streams come with the new file, every one, or the replace fails before the
// old file goes ("Output file remove err."), leaving nothing; they are asked for by the old
// file's name behind \\?\, whatever its length, so that no stream's name passes MAX_PATH.
TEST_F(FilesWin32, StreamsComeWholeOrTheReplaceFails) {
  struct stream_case {
    const char* what;
    std::vector<std::wstring> streams;
    bool refused;
    write_status expected;
  };
  const stream_case cases[] = {
      {"its main stream alone", {L"::$DATA"}, false, write_status::ok},
      // A name no file system takes, for a stream the new file cannot be given.
      {"a stream the new file cannot take",
       {L"::$DATA", L":Zone*Identifier:$DATA"},
       false,
       write_status::replace_failed},
      {"streams that cannot be listed", {}, true, write_status::replace_failed},
  };
  refusals::named_streams = true;
  platform.FindFirstStreamW = first_listed_stream;
  platform.FindNextStreamW = next_listed_stream;
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.what);
    listed_streams::names = c.streams;
    listed_streams::refused = c.refused;
    listed_streams::asked.clear();
    EXPECT_EQ(replace(), c.expected);
    expect_only_output(c.expected == write_status::ok ? new_output : old_output);
    EXPECT_EQ(listed_streams::asked.rfind(L"\\\\?\\", 0), 0u);
  }
}

win_bool flush_refused(win_handle file) {
  if (refusals::flush) {
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
  }
  return platform_defaults().FlushFileBuffers(file);
}

// Every output is flushed before it is kept, a new one too: a disk that will not take the data
// fails the run and leaves the old output. The POSIX rename is asked for only where the volume
// says it has it; elsewhere the rename is the older one.
TEST_F(FilesWin32, KeptFilesAreFlushedAndRenamedAsTheVolumeAllows) {
  struct keep_case {
    const char* what;
    bool replaces;
    bool flush_fails;
    int posix;
    write_status expected;
    int first_rename;  // the class of the first rename asked; 0 for none
  };
  const keep_case cases[] = {
      {"a new output on a failing disk", false, true, -1, write_status::write_failed, 0},
      {"a replace on a failing disk", true, true, -1, write_status::write_failed, 0},
      {"a volume with POSIX renames", true, false, 1, write_status::ok, rename_info_ex_class},
      {"a volume without", true, false, 0, write_status::ok, FileRenameInfo},
      {"a new output without", false, false, 0, write_status::ok, FileRenameInfo},
  };
  platform.FlushFileBuffers = flush_refused;
  for (const keep_case& c : cases) {
    SCOPED_TRACE(c.what);
    refusals::flush = c.flush_fails;
    refusals::posix_renames = c.posix;
    renames_asked.clear();
    std::filesystem::remove(dir_.file("out.txt"));
    write_status status = write_status::ok;
    if (c.replaces) {
      status = replace();
    } else {
      bool given = false;
      status = write_to(dir_.file("out.txt").c_str(), output_source{hand_out_once, &given});
    }
    EXPECT_EQ(status, c.expected);
    if (c.expected == write_status::ok) {
      expect_only_output(new_output);
    } else if (c.replaces) {
      expect_only_output(old_output);
    } else {
      EXPECT_TRUE(dir_.snapshot().empty());
    }
    EXPECT_EQ(renames_asked.empty() ? 0 : renames_asked.front(), c.first_rename);
    if (c.posix == 0) {
      EXPECT_EQ(std::count(renames_asked.begin(), renames_asked.end(), rename_info_ex_class), 0);
    }
  }
}

// ReFS keeps the 64-bit index unique only within a folder: two files there whose 128-bit ids
// differ only in their upper halves are told apart, and every handle of one file says the same.
struct file_ids {
  static inline bool shared_lower_half = false;
};

win_bool ids_of_one_folder(win_handle file, int info_class, void* info, win_dword size) {
  if (!file_ids::shared_lower_half || info_class != FileIdInfo) {
    return platform_defaults().GetFileInformationByHandleEx(file, info_class, info, size);
  }
  BY_HANDLE_FILE_INFORMATION details{};
  if (!GetFileInformationByHandle(file, &details)) {
    return FALSE;
  }
  auto* id = static_cast<FILE_ID_INFO*>(info);
  *id = FILE_ID_INFO{};
  id->VolumeSerialNumber = details.dwVolumeSerialNumber;
  const uint64_t lower = 7;  // one folder's
  const uint64_t upper =
      static_cast<uint64_t>(details.nFileIndexHigh) << 32 | details.nFileIndexLow;
  std::memcpy(id->FileId.Identifier, &lower, sizeof lower);
  std::memcpy(id->FileId.Identifier + sizeof lower, &upper, sizeof upper);
  return TRUE;
}

TEST_F(FilesWin32, FilesAreToldApartByTheirWholeId) {
  platform.GetFileInformationByHandleEx = ids_of_one_folder;
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "ids that share their lower half" : "the volume's own ids");
    file_ids::shared_lower_half = shared;
    dir_.write("a.txt", old_output);
    dir_.write("b.txt", new_output);
    file_info a = platform.path_status(dir_.file("a.txt").c_str());
    file_info b = platform.path_status(dir_.file("b.txt").c_str());
    EXPECT_TRUE(a.volume != b.volume || a.index != b.index);
    int fd = platform.file_open_read(dir_.file("a.txt").c_str());
    ASSERT_GE(fd, 0);
    file_info opened{};
    EXPECT_TRUE(platform.file_status(fd, &opened));
    platform.file_close(fd);
    if (opened.volume != 0 || opened.index != 0) {  // where the volume says ids stay
      EXPECT_EQ(opened.volume, a.volume);
      EXPECT_EQ(opened.index, a.index);
    }
  }
}

// What Wine cannot show, run where the volume has it (the Windows CI runner's NTFS): a stream
// of the old file comes with the new one, a holder who shares the old file for deletion does
// not stop the POSIX rename, and a file moved in from a more private folder stays as private.
std::wstring wide_name(const std::string& name) {
  return std::filesystem::path(name).wstring();
}

win_dword flags_of_volume(const std::string& folder) {
  HANDLE handle = CreateFileW(wide_name(folder).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  win_dword flags = 0;
  if (handle != INVALID_HANDLE_VALUE) {
    platform_defaults().GetVolumeInformationByHandleW(handle, &flags);
    CloseHandle(handle);
  }
  return flags;
}

TEST_F(FilesWin32, StreamsComeWithTheNewFile) {
  if ((flags_of_volume(dir_.path()) & FILE_NAMED_STREAMS) == 0) {
    GTEST_SKIP() << "a volume without alternate data streams (Wine's)";
  }
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  dir_.write("out.txt", old_output);
  HANDLE stream = CreateFileW(wide_name(dir_.file("out.txt") + ":Zone.Identifier").c_str(),
                              GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(stream, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(stream, zone.data(), static_cast<DWORD>(zone.size()), &put, nullptr);
  CloseHandle(stream);
  bool given = false;
  EXPECT_EQ(write_to(dir_.file("out.txt").c_str(), output_source{hand_out_once, &given}),
            write_status::ok);
  expect_only_output(new_output);
  EXPECT_EQ(dir_.read("out.txt:Zone.Identifier"), zone);
}

TEST_F(FilesWin32, PosixRenameReplacesAFileHeldForReading) {
  if ((flags_of_volume(dir_.path()) & 0x400) == 0) {
    GTEST_SKIP() << "a volume without POSIX renames";
  }
  dir_.write("out.txt", old_output);
  HANDLE holder = CreateFileW(wide_name(dir_.file("out.txt")).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  bool given = false;
  EXPECT_EQ(write_to(dir_.file("out.txt").c_str(), output_source{hand_out_once, &given}),
            write_status::ok);
  char held[64] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(holder, held, sizeof held, &got, nullptr));
  EXPECT_EQ(std::string(held, got), old_output);  // the holder keeps reading the old file
  CloseHandle(holder);
  expect_only_output(new_output);
}

std::vector<BYTE> token_user() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<void*> user(64, nullptr);
  DWORD size = 0;
  bool have = GetTokenInformation(token, TokenUser, user.data(),
                                  static_cast<DWORD>(user.size() * sizeof(void*)), &size) != 0;
  CloseHandle(token);
  if (!have) {
    return std::vector<BYTE>();
  }
  auto* sid = static_cast<BYTE*>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  return std::vector<BYTE>(sid, sid + GetLengthSid(sid));
}

// The file's list, as its entries.
std::vector<entry> entries_of_file(const std::string& name) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide_name(name).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::vector<entry>();
  }
  std::vector<entry> entries = entries_of(list);
  LocalFree(descriptor);
  return entries;
}

// A folder whose files inherit `entries`, and no more.
bool make_folder_with(const std::string& folder, const std::vector<entry>& entries) {
  std::filesystem::create_directory(folder);
  std::vector<DWORD> list = list_of(entries);
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(wide_name(folder).c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, reinterpret_cast<PACL>(list.data()),
                               nullptr) == ERROR_SUCCESS;
}

TEST_F(FilesWin32, FileMovedInFromAPrivateFolderStaysPrivate) {
  const std::vector<BYTE> user = token_user();
  const std::vector<BYTE> everyone = sid_of(WinWorldSid);
  const BYTE to_files = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  ASSERT_FALSE(user.empty());
  ASSERT_TRUE(make_folder_with(dir_.file("private"), {{user, FILE_ALL_ACCESS, to_files}}));
  ASSERT_TRUE(make_folder_with(dir_.file("public"), {{user, FILE_ALL_ACCESS, to_files},
                                                     {everyone, FILE_GENERIC_READ, to_files}}));
  dir_.write("private/out.txt", old_output);
  ASSERT_TRUE(MoveFileW(wide_name(dir_.file("private/out.txt")).c_str(),
                        wide_name(dir_.file("public/out.txt")).c_str()));
  const std::vector<entry> moved = entries_of_file(dir_.file("public/out.txt"));
  if (moved.size() != 1 || moved[0].sid != user) {
    GTEST_SKIP() << "a volume that does not keep access lists as they are set (Wine's)";
  }
  bool given = false;
  EXPECT_EQ(write_to(dir_.file("public/out.txt").c_str(), output_source{hand_out_once, &given}),
            write_status::ok);
  EXPECT_EQ(dir_.read("public/out.txt"), new_output);
  const std::vector<entry> now = entries_of_file(dir_.file("public/out.txt"));
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].sid, user);
  EXPECT_EQ(now[0].rights, moved[0].rights);
}

// A \\.\ or \\?\ name of a file through its volume's GUID, GLOBALROOT or the machine's own
// administrative share names a file, replaced whole like any file: a longer old file keeps no
// tail. Each form is tried where the system opens it (Wine opens none of them).
TEST_F(FilesWin32, DeviceNamespaceNamesOfFilesAreReplacedWhole) {
  const std::wstring folder = wide_name(dir_.path());
  wchar_t root[MAX_PATH] = {};
  wchar_t volume[MAX_PATH] = {};
  ASSERT_TRUE(GetVolumePathNameW(folder.c_str(), root, MAX_PATH));
  const std::wstring root_path = root;                          // the root with its backslash
  const std::wstring inside = folder.substr(root_path.size());  // the folder below it
  std::vector<std::wstring> forms = {L"\\\\.\\GLOBALROOT\\??\\" + folder,
                                     L"\\\\?\\GLOBALROOT\\??\\" + folder};
  if (GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH)) {
    const std::wstring guid = std::wstring(volume).substr(4);  // Volume{GUID} and a backslash
    forms.push_back(L"\\\\.\\" + guid + inside);
    forms.push_back(L"\\\\?\\" + guid + inside);
  }
  if (root_path.size() == 3 && root_path[1] == L':') {
    forms.push_back(L"\\\\.\\UNC\\localhost\\" + root_path.substr(0, 1) + L"$\\" + inside);
  }
  const std::string long_old = "an old output longer than the new one\r\n";
  unsigned opened = 0;
  for (const std::wstring& form : forms) {
    const std::string name = utf8_from_wide((form + L"\\out.txt").c_str());
    SCOPED_TRACE(name);
    HANDLE probe = CreateFileW(form.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      continue;  // a form this system does not open
    }
    CloseHandle(probe);
    ++opened;
    dir_.write("out.txt", long_old);
    output_target output = find_output(name.c_str());
    EXPECT_EQ(output.kind, output_kind::regular);
    bool given = false;
    EXPECT_EQ(write_output(output, output_source{hand_out_once, &given}), write_status::ok);
    expect_only_output(new_output);
  }
  if (opened == 0) {
    GTEST_SKIP() << "a system that opens no such name (Wine)";
  }
}

}  // namespace
