// Hostile names and files around the output: non-ASCII directories, permissions, symbolic
// links, a temporary name already taken, an input whose size lies. After a failure every file
// is as it was; after success the output holds exactly the input's lines; no temporary remains.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string input = "b\r\nc\r\na\r\n";
const std::string sorted = "a\r\nb\r\nc\r\n";
const std::string old_output = "the old output\r\n";

class OutputSafetyE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_is_windows()) {
      GTEST_SKIP() << "POSIX names, modes and links";
    }
    dir_.write("in.txt", input);
  }
  int sort(const std::vector<std::string>& arguments, const run_options& options = {}) {
    return run_program_with(arguments, dir_.path(), options).status;
  }
  temp_directory dir_;
};

// UTF-8 names are full of bytes that are Shift-JIS lead bytes; "/" after one is still a
// separator. The temporary file goes in the output's own directory: a file system of its own
// (as root), or the only writable place when the current directory is not.
TEST_F(OutputSafetyE2e, NonAsciiDirectoryNames) {
  for (const std::string name : {"語", "я", "あ", "\xe3\x81\x8c"}) {
    SCOPED_TRACE(name);
    fs::create_directory(dir_.file(name));
    bool mounted =
        running_as_root() && mount("tmpfs", dir_.file(name).c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) {
      fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_EQ(sort({"in.txt", name + "/out.txt"}), 0);
    EXPECT_EQ(dir_.read(name + "/out.txt"), sorted);
    EXPECT_FALSE(has_temporary_file(dir_.file(name)));
    EXPECT_FALSE(has_temporary_file(dir_.path()));
    if (mounted) {
      umount(dir_.file(name).c_str());
    }
    fs::permissions(dir_.path(), fs::perms::owner_all);
  }
}

// A replaced output, or the input sorted in place, keeps its permission bits (and, as root,
// its owner and group): private data stays private.
TEST_F(OutputSafetyE2e, ReplacedFilesKeepTheirAccess) {
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                         fs::perms::owner_all | fs::perms::group_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    dir_.write("out.txt", old_output);
    dir_.write("self.txt", input);
    fs::permissions(dir_.file("out.txt"), mode);
    fs::permissions(dir_.file("self.txt"), mode);
    if (running_as_root()) {
      ASSERT_EQ(chown(dir_.file("out.txt").c_str(), 1234, 5678), 0);
    }
    EXPECT_EQ(sort({"in.txt", "out.txt", "/X"}), 0);
    EXPECT_EQ(sort({"self.txt", "self.txt", "/X"}), 0);
    for (const char* name : {"out.txt", "self.txt"}) {
      EXPECT_EQ(fs::status(dir_.file(name)).permissions(), mode) << name;
      EXPECT_EQ(dir_.read(name), sorted) << name;
    }
    struct stat st {};
    ASSERT_EQ(stat(dir_.file("out.txt").c_str(), &st), 0);
    if (running_as_root()) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 5678u);
    }
  }
}

// An output name that is a symbolic link stays one: what it finally leads to gets the output,
// in that file's own directory, its drive measured; a link to a missing name makes the file it
// names. On both systems: a Windows program sees the links of Wine's drive as symbolic links.
class OutputLinksE2e : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("in.txt", input); }
  int sort(const std::vector<std::string>& arguments) {
    return run_program(arguments, dir_.path());
  }
  temp_directory dir_;
};

TEST_F(OutputLinksE2e, SymbolicLinksStay) {
  struct link_case {
    const char* link;
    const char* leads_to;  // the link's text
    const char* file;      // the file that gets the output
  };
  const link_case cases[] = {
      {"to-file.txt", "target.txt", "target.txt"},
      {"to-sub.txt", "sub/target.txt", "sub/target.txt"},
      {"sub/up.txt", "../up-target.txt", "up-target.txt"},
      {"chain.txt", "to-file.txt", "target.txt"},
      {"dangling.txt", "sub/made.txt", "sub/made.txt"},
  };
  fs::create_directory(dir_.file("sub"));
  dir_.write("target.txt", old_output);
  dir_.write("sub/target.txt", old_output);
  dir_.write("up-target.txt", old_output);
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.leads_to, dir_.file(c.link));
  }
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.link);
    dir_.write(c.file, old_output);
    if (std::string(c.link) == "dangling.txt") {
      // Wine shows a Windows program a link to nothing as no file at all (Windows itself shows
      // the link, and the program refuses it as it does a loop).
      if (program_is_windows()) {
        continue;
      }
      fs::remove(dir_.file(c.file));
    }
    EXPECT_EQ(sort({"in.txt", c.link}), 0);
    EXPECT_TRUE(fs::is_symlink(dir_.file(c.link)));
    EXPECT_EQ(fs::read_symlink(dir_.file(c.link)).string(), c.leads_to);
    EXPECT_EQ(dir_.read(c.file), sorted);
  }
  EXPECT_FALSE(has_temporary_file(dir_.path()));
  EXPECT_FALSE(has_temporary_file(dir_.file("sub")));
  // A loop of links names nothing: refused, and both links stay.
  fs::create_symlink("loop-b.txt", dir_.file("loop-a.txt"));
  fs::create_symlink("loop-a.txt", dir_.file("loop-b.txt"));
  EXPECT_EQ(sort({"in.txt", "loop-a.txt", "/X"}), 1);
  EXPECT_TRUE(fs::is_symlink(dir_.file("loop-a.txt")));
  EXPECT_TRUE(fs::is_symlink(dir_.file("loop-b.txt")));
}

// A name of the standard output writes through the descriptor the shell set up: an append
// (`>>`) keeps what the file held, and nothing under /dev is replaced.
TEST_F(OutputSafetyE2e, StandardOutputByName) {
  fs::create_symlink("/dev/stdout", dir_.file("to-stdout"));
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "to-stdout"}) {
    SCOPED_TRACE(name);
    dir_.write("log.txt", "an earlier log\n");
    run_options appended;
    appended.output_file = dir_.file("log.txt");
    appended.append_output = true;
    EXPECT_EQ(sort({"in.txt", name, "/X"}, appended), 0);
    EXPECT_EQ(dir_.read("log.txt"), "an earlier log\n" + sorted);
    run_options redirected;
    redirected.output_file = dir_.file("sorted.txt");
    EXPECT_EQ(sort({"in.txt", name, "/X"}, redirected), 0);
    EXPECT_EQ(dir_.read("sorted.txt"), sorted);
  }
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  EXPECT_TRUE(fs::is_symlink(dir_.file("to-stdout")));
  EXPECT_FALSE(has_temporary_file("/dev"));
}

// What a name is decides, not where it is: a regular file under /dev (in /dev/shm), or one that
// links pass through /dev to reach, is replaced as any other, and may be made there; a
// file-size limit fails the write and loses nothing.
TEST_F(OutputSafetyE2e, RegularFilesUnderDevAreReplaced) {
  std::error_code error;
  const std::string shm = "/dev/shm/velatr-test-" + std::to_string(getpid());
  if (!fs::create_directory(shm, error)) {
    GTEST_SKIP() << "no /dev/shm to write in";
  }
  const std::string big = std::string(5000, 'x') + "\r\n" + input;
  dir_.write("big.txt", big);
  std::string big_sorted = sorted + std::string(5000, 'x') + "\r\n";
  dir_.write("real.txt", "precious\r\n");
  fs::create_symlink(dir_.file("real.txt"), shm + "/hop");
  fs::create_symlink(shm + "/hop", dir_.file("through-dev.txt"));
  struct dev_case {
    std::string output;  // the name given
    std::string file;    // the regular file that gets the output
  };
  const dev_case cases[] = {{shm + "/o.txt", shm + "/o.txt"},
                            {dir_.file("through-dev.txt"), dir_.file("real.txt")}};
  for (const dev_case& c : cases) {
    SCOPED_TRACE(c.output);
    std::ofstream(c.file, std::ios::binary) << "precious\r\n";
    run_options limited;
    limited.file_size_limit = 1024;
    EXPECT_EQ(sort({"big.txt", c.output, "/X"}, limited), 1);
    EXPECT_EQ(read_file(c.file), "precious\r\n");
    EXPECT_EQ(sort({"big.txt", c.output, "/X"}), 0);
    EXPECT_EQ(read_file(c.file), big_sorted);
    EXPECT_FALSE(has_temporary_file(shm));
    EXPECT_FALSE(has_temporary_file(dir_.path()));
  }
  EXPECT_TRUE(fs::is_symlink(shm + "/hop"));
  EXPECT_TRUE(fs::is_symlink(dir_.file("through-dev.txt")));
  EXPECT_EQ(sort({"in.txt", shm + "/new.txt", "/X"}), 0);
  EXPECT_EQ(read_file(shm + "/new.txt"), sorted);
  fs::remove_all(shm);
}

// A user who is not root replaces a file of a group of theirs: the new file has that group,
// not the user's own. A group that is not theirs cannot be given: its rights go to no one.
TEST_F(OutputSafetyE2e, NonRootReplaceKeepsTheGroup) {
  if (!running_as_root()) {
    GTEST_SKIP() << "switching to another user needs root";
  }
  const uid_t nobody = 65534;
  const gid_t own_group = 65534;
  const gid_t shared_group = 4321;  // one the user belongs to
  const gid_t other_group = 5432;   // one it does not
  fs::permissions(dir_.path(), fs::perms(0755));
  // A copy the user can reach, wherever the build is (a home folder of 0700 or 0750).
  const std::string program = program_copy_in(dir_.path(), program_path());
  if (!runs_as(program, nobody, dir_.path())) {
    GTEST_SKIP() << "the test folder lets no other user run the program (mounted noexec?)";
  }
  fs::create_directory(dir_.file("work"));
  ASSERT_EQ(chown(dir_.file("work").c_str(), nobody, own_group), 0);
  dir_.write("work/in.txt", input);
  fs::permissions(dir_.file("work/in.txt"), fs::perms(0644));
  struct group_case {
    gid_t group;
    mode_t mode;
    gid_t expected_group;
    mode_t expected_mode;
  };
  const group_case cases[] = {
      {shared_group, 0640, shared_group, 0640},
      {shared_group, 02660, shared_group, 02660},
      {other_group, 0640, own_group, 0600},
  };
  for (const group_case& c : cases) {
    SCOPED_TRACE(c.group);
    const std::string out = dir_.file("work/out.txt");
    dir_.write("work/out.txt", old_output);
    ASSERT_EQ(chown(out.c_str(), nobody, c.group), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    run_options as_nobody;
    as_nobody.program = program;
    as_nobody.before_start = [] {
      gid_t groups[] = {shared_group};
      if (setgroups(1, groups) != 0 || setgid(own_group) != 0 || setuid(nobody) != 0) {
        _exit(125);
      }
    };
    EXPECT_EQ(run_program_with({"in.txt", "out.txt", "/X"}, dir_.file("work"), as_nobody).status,
              0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, c.expected_group);
    EXPECT_EQ(st.st_mode & 07777, c.expected_mode);
    EXPECT_EQ(dir_.read("work/out.txt"), sorted);
  }
}

// The system's own protection against links in shared folders, as it is set; put back after.
class protected_symlinks_setting {
 public:
  protected_symlinks_setting() { before_ = read(); }
  ~protected_symlinks_setting() {
    if (!before_.empty()) {
      write(before_);
    }
  }
  // The settings a test can run under: both where it may be changed, else the one in force.
  std::vector<std::string> values() const {
    if (before_.empty()) {
      return {""};
    }
    return write(before_) ? std::vector<std::string>{"0", "1"} : std::vector<std::string>{before_};
  }
  static bool write(const std::string& value) {
    std::ofstream out(path, std::ios::trunc);
    out << value << "\n";
    out.flush();
    return out.good();
  }

 private:
  static constexpr const char* path = "/proc/sys/fs/protected_symlinks";
  static std::string read() {
    std::string value;
    std::ifstream(path) >> value;
    return value;
  }
  std::string before_;
};

// Another user's link in a sticky folder that anyone may write to (/tmp) is not followed, link
// by link along the way, whatever the system's own protection is set to: it could make a caller
// (root's cron job, say) replace or make any file. Refused before any work, the link and what it
// leads to untouched. The caller's own links, the folder owner's, and links elsewhere are
// followed as before.
TEST_F(OutputSafetyE2e, LinksOfOtherUsersInSharedFolders) {
  if (!running_as_root()) {
    GTEST_SKIP() << "links of other users need root to make";
  }
  const uid_t root = 0;
  const uid_t nobody = 65534;
  const uid_t folder_owner = 4242;
  const uid_t stranger = 1234;
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(dir_.file("in.txt"), fs::perms(0644));
  // Another user runs a copy it can reach, wherever the build is.
  const std::string copy = program_copy_in(dir_.path(), program_path());
  const bool others_run_it = runs_as(copy, nobody, dir_.path());
  if (!others_run_it) {
    std::fprintf(stderr, "the test folder lets no other user run the program: only root runs\n");
  }
  for (const char* folder : {"shared", "plain", "private", "nobodys"}) {
    fs::create_directory(dir_.file(folder));
  }
  ASSERT_EQ(chown(dir_.file("shared").c_str(), folder_owner, folder_owner), 0);
  fs::permissions(dir_.file("shared"), fs::perms(01777));
  fs::permissions(dir_.file("plain"), fs::perms(0777));  // anyone may write, but not sticky
  fs::permissions(dir_.file("private"), fs::perms(0700));
  ASSERT_EQ(chown(dir_.file("nobodys").c_str(), nobody, nobody), 0);
  struct link_case {
    const char* link;
    const char* leads_to;  // the link's text
    uid_t owner;           // the link's
    uid_t caller;
    const char* output;  // the name given
    const char* file;    // what the output would be written to
    bool followed;
  };
  const link_case cases[] = {
      {"shared/report.txt", "../private/secret.txt", stranger, root, "shared/report.txt",
       "private/secret.txt", false},
      {"shared/new.txt", "../private/made.conf", stranger, root, "shared/new.txt",
       "private/made.conf", false},
      {"shared/mine.txt", "../private/mine.txt", root, root, "shared/mine.txt", "private/mine.txt",
       true},
      {"shared/owners.txt", "../private/owners.txt", folder_owner, root, "shared/owners.txt",
       "private/owners.txt", true},
      // A chain: the caller's own link leads to another user's.
      {"shared/hop.txt", "../private/hop.txt", stranger, root, "shared/hop.txt", "private/hop.txt",
       false},
      {"shared/chain.txt", "hop.txt", root, root, "shared/chain.txt", "private/hop.txt", false},
      // A link to a folder on the way.
      {"shared/folder", "../private", stranger, root, "shared/folder/inside.txt",
       "private/inside.txt", false},
      {"plain/other.txt", "../private/other.txt", stranger, root, "plain/other.txt",
       "private/other.txt", true},
      // Another caller: its own link is followed; root's, in a folder root does not own, is not.
      {"shared/nobodys.txt", "../nobodys/mine.txt", nobody, nobody, "shared/nobodys.txt",
       "nobodys/mine.txt", true},
      {"shared/roots.txt", "../nobodys/roots.txt", root, nobody, "shared/roots.txt",
       "nobodys/roots.txt", false},
  };
  for (const link_case& c : cases) {
    fs::create_symlink(c.leads_to, dir_.file(c.link));
    ASSERT_EQ(lchown(dir_.file(c.link).c_str(), c.owner, c.owner), 0) << c.link;
  }
  protected_symlinks_setting setting;
  for (const std::string& value : setting.values()) {
    std::fprintf(stderr, "fs.protected_symlinks: %s\n", value.empty() ? "none" : value.c_str());
    if (!value.empty()) {
      ASSERT_TRUE(protected_symlinks_setting::write(value));
    }
    for (const link_case& c : cases) {
      if (c.caller != root && !others_run_it) {
        continue;
      }
      for (bool measured : {true, false}) {
        SCOPED_TRACE(std::string(c.output) + " protected_symlinks=" + value +
                     (measured ? "" : " /X"));
        const bool made = std::string(c.file).ends_with("made.conf");
        if (!made) {
          dir_.write(c.file, old_output);
          ASSERT_EQ(chown(dir_.file(c.file).c_str(), c.caller, c.caller), 0);
        }
        run_options options;
        options.error_file = dir_.file("said.txt");
        if (c.caller != root) {
          options.program = copy;
          const uid_t caller = c.caller;
          options.before_start = [caller] {
            if (setgroups(0, nullptr) != 0 || setgid(caller) != 0 || setuid(caller) != 0) {
              _exit(125);
            }
          };
        }
        std::vector<std::string> arguments = {"in.txt", c.output};
        if (!measured) {
          arguments.push_back("/X");
        }
        int status = run_program_with(arguments, dir_.path(), options).status;
        std::string said = dir_.read("said.txt");
        if (c.followed) {
          EXPECT_EQ(status, 0) << said;
          EXPECT_EQ(dir_.read(c.file), sorted);
        } else {
          EXPECT_EQ(status, 1) << said;
          EXPECT_NE(said.find("Output file open err."), std::string::npos) << said;
          EXPECT_EQ(said.find("Read"), std::string::npos) << said;
          if (made) {
            EXPECT_FALSE(fs::exists(dir_.file(c.file)));
          } else {
            EXPECT_EQ(dir_.read(c.file), old_output);
          }
        }
        EXPECT_EQ(fs::read_symlink(dir_.file(c.link)).string(), c.leads_to);
        for (const char* folder : {"shared", "plain", "private", "nobodys"}) {
          EXPECT_FALSE(has_temporary_file(dir_.file(folder))) << folder;
        }
      }
    }
  }
}

// A link where the first temporary name would go, dangling or leading to another file, is a
// clash like any other, for either kind of temporary file: the next name is taken, the link is
// left alone, and nothing is written through it.
TEST_F(OutputSafetyE2e, TemporaryNameTakenByALink) {
  std::vector<std::string> programs = {program_path()};
  if (!named_program_path().empty()) {
    programs.push_back(named_program_path());
  }
  for (const std::string& program : programs) {
    for (const char* leads_to : {"nowhere/at/all", "victim.txt"}) {
      SCOPED_TRACE(program + " " + leads_to);
      dir_.write("out.txt", old_output);
      dir_.write("victim.txt", "precious\r\n");
      run_options options;
      options.program = program;
      options.before_start = [leads_to] {
        std::string taken = ".velatr-" + std::to_string(getpid()) + "-0.tmp";
        if (symlink(leads_to, taken.c_str()) != 0) {
          _exit(125);
        }
      };
      EXPECT_EQ(sort({"in.txt", "out.txt", "/X"}, options), 0);
      EXPECT_FALSE(fs::is_symlink(dir_.file("out.txt")));
      EXPECT_EQ(dir_.read("out.txt"), sorted);
      EXPECT_EQ(dir_.read("victim.txt"), "precious\r\n");
      size_t links = 0;
      for (const auto& entry : fs::directory_iterator(dir_.path())) {
        if (entry.is_symlink()) {
          EXPECT_EQ(fs::read_symlink(entry.path()).string(), leads_to);
          fs::remove(entry.path());
          ++links;
        }
      }
      EXPECT_EQ(links, 1u);
    }
  }
}

// A file larger than its stated size (a view of /proc states 0 bytes, a file may grow while it
// is read) is a read error: the old output stays.
TEST_F(OutputSafetyE2e, InputLargerThanItsStatedSize) {
  dir_.write("out.txt", old_output);
  EXPECT_EQ(sort({"/proc/self/status", "out.txt", "/X"}), 1);
  EXPECT_EQ(dir_.read("out.txt"), old_output);
  EXPECT_FALSE(has_temporary_file(dir_.path()));
}

}  // namespace
