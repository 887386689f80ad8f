// The Windows file calls when the system under them answers as some volumes and rights do: a
// handle the delete mark will not take on, a volume that keeps no access lists, a file whose
// final path can be had only in another form, or not at all. Each run ends with the old output or
// the whole new one, never a failure after the work for what the volume cannot hold, and never a
// temporary file left.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/temp_directory.h"
#include "platform/platform.h"
#include "sort/output_file.h"

namespace {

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
  static inline bool normalized_paths = false;   // no normalised final path (SMB)
  static inline bool every_path = false;         // no final path at all
};

constexpr int rename_info_ex_class = 22;

win_bool without_delete(win_handle file, int info_class, void* info, win_dword size) {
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

}  // namespace
