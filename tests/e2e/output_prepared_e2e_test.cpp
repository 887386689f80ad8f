// The output prepared before the work, on POSIX systems: every refusal comes before "Read" with
// its message, a replaced file's access list and attributes are carried over, a new file has
// what the kernel gives any file there, and an interrupt ends a run that waits on its output.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

const std::string input = "b\r\nc\r\na\r\n";
const std::string sorted = "a\r\nb\r\nc\r\n";
const std::string old_output = "the old output\r\n";
constexpr uid_t nobody = 65534;
constexpr uid_t stranger = 1234;
// Root of a user namespace of its own, where only root is mapped: another user's file belongs
// to no one it knows, and cannot be given to its owner (as on a root-squashed NFS share).
constexpr uid_t namespaced_root = static_cast<uid_t>(-2);

// Writes `text` to a file of /proc, for a new process setting itself up.
bool write_proc(const char* name, const char* text) {
  int fd = open(name, O_WRONLY);
  bool written = fd >= 0 && write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
  if (fd >= 0) {
    close(fd);
  }
  return written;
}

// An extended attribute's bytes as the kernel keeps them, or "<none>".
std::string attribute(const std::string& file, const char* name) {
  char value[4096];
  ssize_t length = getxattr(file.c_str(), name, value, sizeof value);
  return length < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(length));
}

// Runs a tool of the system on the test's files; true when it did what it was asked.
bool tool(const std::vector<std::string>& command) {
  return run_command(command, "/") == 0;
}

mode_t mode_of(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// True while the child runs; it is not reaped, so its process id cannot be another's yet.
bool still_running(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

class OutputPreparedE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_is_windows()) {
      GTEST_SKIP() << "POSIX access lists, users and signals";
    }
    fs::permissions(dir_.path(), fs::perms(0755));
    dir_.write("in.txt", input);
    fs::permissions(dir_.file("in.txt"), fs::perms(0644));
  }
  // Runs the program in `folder` of the test folder, as `user` when it is not root.
  run_outcome sort(const std::vector<std::string>& arguments, const std::string& folder,
                   uid_t user = 0) {
    run_options options;
    options.error_file = said_.file("said.txt");
    if (user == namespaced_root) {
      options.before_start = [] {
        if (unshare(CLONE_NEWUSER) != 0 || !write_proc("/proc/self/setgroups", "deny") ||
            !write_proc("/proc/self/uid_map", "0 0 1") ||
            !write_proc("/proc/self/gid_map", "0 0 1")) {
          _exit(125);
        }
      };
    } else if (user != 0) {
      options.program = program_copy_in(dir_.path(), program_path());
      options.before_start = [user] {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) {
          _exit(125);
        }
      };
    }
    return run_program_with(arguments, dir_.file(folder), options);
  }
  std::string said() const { return said_.read("said.txt"); }
  temp_directory dir_;
  temp_directory said_;
};

// A replaced file keeps its access list and its attributes of the user's name space, exactly as
// the kernel held them; one without a list gets none from its folder's default list. A new
// file has what the kernel gives a file `touch`ed beside it: the folder's default list, or
// the umask.
TEST_F(OutputPreparedE2e, AccessListsAndNewFiles) {
  fs::create_directory(dir_.file("listed"));
  fs::create_directory(dir_.file("plain"));
  if (!tool({"setfacl", "-d", "-m", "u:nobody:rw,g::r,o::-", dir_.file("listed")})) {
    GTEST_SKIP() << "no access lists here (setfacl, or the file system)";
  }
  struct replaced_case {
    const char* folder;
    const char* list;  // set on the old file, or empty
    mode_t mode;
  };
  const replaced_case cases[] = {
      {"plain", "u:nobody:rw", 0600},
      {"plain", "u:nobody:r,g:daemon:rw", 0640},
      {"listed", "", 0640},
      {"listed", "u:nobody:-", 0600},
  };
  for (const replaced_case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.list);
    const std::string out = dir_.file(std::string(c.folder) + "/out.txt");
    dir_.write(std::string(c.folder) + "/out.txt", old_output);
    ASSERT_TRUE(tool({"setfacl", "-b", out}));  // what the folder's default list gave it
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    if (*c.list != '\0') {
      ASSERT_TRUE(tool({"setfacl", "-m", c.list, out}));
    }
    ASSERT_EQ(setxattr(out.c_str(), "user.note", "kept", 4, 0), 0);
    const std::string list = attribute(out, "system.posix_acl_access");
    const mode_t mode = mode_of(out);
    EXPECT_EQ(sort({"in.txt", std::string(c.folder) + "/out.txt", "/X"}, "").status, 0) << said();
    EXPECT_EQ(dir_.read(std::string(c.folder) + "/out.txt"), sorted);
    EXPECT_EQ(attribute(out, "system.posix_acl_access"), list);
    EXPECT_EQ(attribute(out, "user.note"), "kept");
    EXPECT_EQ(mode_of(out), mode);
  }
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const char* folder : {"listed", "plain"}) {
      SCOPED_TRACE(std::string(folder) + " umask " + std::to_string(mask));
      const std::string out = dir_.file(std::string(folder) + "/new.txt");
      const std::string touched = dir_.file(std::string(folder) + "/touched.txt");
      mode_t before = umask(mask);
      EXPECT_EQ(sort({"in.txt", std::string(folder) + "/new.txt", "/X"}, "").status, 0);
      bool touched_made = tool({"touch", touched});
      umask(before);
      ASSERT_TRUE(touched_made);
      EXPECT_EQ(dir_.read(std::string(folder) + "/new.txt"), sorted);
      EXPECT_EQ(mode_of(out), mode_of(touched));
      EXPECT_EQ(attribute(out, "system.posix_acl_access"),
                attribute(touched, "system.posix_acl_access"));
      fs::remove(out);
      fs::remove(touched);
    }
  }
  EXPECT_FALSE(has_temporary_file(dir_.file("listed")));
  EXPECT_FALSE(has_temporary_file(dir_.file("plain")));
}

// Outputs that cannot be replaced or made are refused before the work, with their message:
// status 1, nothing read, every file as it was, no temporary file.
TEST_F(OutputPreparedE2e, RefusalsComeBeforeTheWork) {
  if (!running_as_root()) {
    GTEST_SKIP() << "other users, and file attributes, need root";
  }
  if (!runs_as(program_copy_in(dir_.path(), program_path()), nobody, dir_.path())) {
    GTEST_SKIP() << "the test folder lets no other user run the program";
  }
  struct refusal {
    const char* what;
    const char* folder;
    const char* output;
    uid_t caller;
    const char* message;
    // Sets the folder up; false where the system here cannot.
    bool (*set_up)(const std::string& folder);
  };
  const refusal cases[] = {
      {"a read-only file of one's own", "own", "out.txt", nobody, "Output file remove err.",
       [](const std::string& folder) {
         return chown(folder.c_str(), nobody, nobody) == 0 &&
                chown((folder + "/out.txt").c_str(), nobody, nobody) == 0 &&
                chmod((folder + "/out.txt").c_str(), 0444) == 0;
       }},
      {"a folder that takes no new file", "closed", "new.txt", nobody, "Output file open err.",
       [](const std::string& folder) {
         return chown(folder.c_str(), nobody, nobody) == 0 && chmod(folder.c_str(), 0555) == 0;
       }},
      {"a writable file in such a folder", "closed", "out.txt", nobody, "Output file remove err.",
       [](const std::string& folder) {
         return chown((folder + "/out.txt").c_str(), nobody, nobody) == 0 &&
                chown(folder.c_str(), nobody, nobody) == 0 && chmod(folder.c_str(), 0555) == 0;
       }},
      {"another user's file in a shared folder", "shared", "out.txt", 0, "Output file open err.",
       [](const std::string& folder) {
         return chmod(folder.c_str(), 01777) == 0 &&
                chown((folder + "/out.txt").c_str(), stranger, stranger) == 0 &&
                chmod((folder + "/out.txt").c_str(), 0600) == 0;
       }},
      {"another user's file in a group's shared folder", "shared", "out.txt", 0,
       "Output file open err.",
       [](const std::string& folder) {
         return chmod(folder.c_str(), 01770) == 0 &&
                chown((folder + "/out.txt").c_str(), stranger, stranger) == 0 &&
                chmod((folder + "/out.txt").c_str(), 0660) == 0;
       }},
      {"another user's FIFO in a shared folder", "shared", "pipe", 0, "Output file open err.",
       [](const std::string& folder) {
         return chmod(folder.c_str(), 01777) == 0 &&
                mkfifo((folder + "/pipe").c_str(), 0666) == 0 &&
                chown((folder + "/pipe").c_str(), stranger, stranger) == 0;
       }},
      {"an append-only folder", "fixed", "out.txt", 0, "Output file remove err.",
       [](const std::string& folder) {
         return tool({"chattr", "+a", folder});
       }},
      {"a new file in an append-only folder", "fixed", "new.txt", 0, "Output file open err.",
       [](const std::string& folder) {
         return tool({"chattr", "+a", folder});
       }},
      {"an append-only file", "fixed", "out.txt", 0, "Output file remove err.",
       [](const std::string& folder) {
         return tool({"chattr", "+a", folder + "/out.txt"});
       }},
      // Writable by anyone, so that only its owner refuses.
      {"a file whose owner cannot be given", "unmapped", "out.txt", namespaced_root,
       "Output file remove err.",
       [](const std::string& folder) {
         return tool({"unshare", "-Ur", "true"}) &&
                chown((folder + "/out.txt").c_str(), stranger, stranger) == 0 &&
                chmod((folder + "/out.txt").c_str(), 0666) == 0;
       }},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_.file(c.folder);
    fs::create_directory(folder);
    dir_.write(std::string(c.folder) + "/out.txt", old_output);
    fs::permissions(folder + "/out.txt", fs::perms(0644));
    if (!c.set_up(folder)) {
      std::fprintf(stderr, "%s: cannot be set up here\n", c.what);
      tool({"chattr", "-a", folder + "/out.txt"});
      tool({"chattr", "-a", folder});
      fs::remove_all(folder);
      continue;
    }
    for (const char* measured : {"", "/X"}) {
      std::vector<std::string> arguments = {"../in.txt", c.output};
      if (*measured != '\0') {
        arguments.push_back(measured);
      }
      // A FIFO has a reader, so that a run that went on to write would end, and fail the test.
      int reader = open((folder + "/pipe").c_str(), O_RDONLY | O_NONBLOCK);
      run_outcome outcome = sort(arguments, c.folder, c.caller);
      if (reader >= 0) {
        close(reader);
      }
      EXPECT_EQ(outcome.status, 1) << said();
      EXPECT_NE(said().find(c.message), std::string::npos) << said();
      EXPECT_EQ(said().find("Read"), std::string::npos) << said();
      EXPECT_EQ(dir_.read(std::string(c.folder) + "/out.txt"), old_output);
      EXPECT_FALSE(fs::exists(folder + "/new.txt"));
      EXPECT_FALSE(has_temporary_file(folder));
    }
    tool({"chattr", "-a", folder + "/out.txt"});
    tool({"chattr", "-a", folder});
    fs::remove_all(folder);
  }
  // The same file, the caller's own and writable, is sorted in place as before.
  fs::create_directory(dir_.file("own"));
  ASSERT_EQ(chown(dir_.file("own").c_str(), nobody, nobody), 0);
  dir_.write("own/self.txt", input);
  ASSERT_EQ(chown(dir_.file("own/self.txt").c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(dir_.file("own/self.txt").c_str(), 0600), 0);
  EXPECT_EQ(sort({"self.txt", "self.txt", "/X"}, "own", nobody).status, 0) << said();
  EXPECT_EQ(dir_.read("own/self.txt"), sorted);
  EXPECT_EQ(mode_of(dir_.file("own/self.txt")), 0600u);
}

// A run that waits on its output, a FIFO no one opens to read or a pipe no one reads, ends
// within a second of an interrupt, by that interrupt, and leaves nothing behind.
TEST_F(OutputPreparedE2e, InterruptsEndARunThatWaitsOnItsOutput) {
  std::string big;
  for (int i = 0; i < 40000; ++i) {
    big += "line " + std::to_string(i * 7919 % 40009) + "\r\n";  // more than a pipe holds
  }
  dir_.write("big.txt", big);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  struct waiting_case {
    const char* what;
    std::vector<std::string> arguments;
    bool unread_pipe;  // standard output a pipe that the program holds and no one reads
  };
  const waiting_case cases[] = {
      {"a FIFO without a reader", {"in.txt", "fifo", "/X"}, false},
      {"a pipe no one reads", {"big.txt", "/dev/stdout", "/X"}, true},
  };
  for (const waiting_case& c : cases) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(signal_number));
      run_options options;
      const bool unread_pipe = c.unread_pipe;
      options.before_start = [unread_pipe] {
        struct rlimit no_core {};
        int ends[2];
        if (setrlimit(RLIMIT_CORE, &no_core) != 0 ||
            (unread_pipe && (pipe(ends) != 0 || dup2(ends[1], 1) < 0))) {
          _exit(125);
        }
      };
      pid_t child = start_command(program_command(c.arguments), dir_.path(), options);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));  // at its output by now
      auto sent = std::chrono::steady_clock::now();
      kill(child, signal_number);
      while (still_running(child) &&
             std::chrono::steady_clock::now() - sent < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      auto took = std::chrono::steady_clock::now() - sent;
      kill(child, SIGKILL);  // where it did not end, so that the test does not wait for ever
      run_outcome outcome = wait_command(child);
      EXPECT_EQ(outcome.signal, signal_number);
      EXPECT_LT(took, std::chrono::seconds(1));
      EXPECT_FALSE(has_temporary_file(dir_.path()));
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
