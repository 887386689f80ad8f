// The output file on POSIX systems: others acting on the names around the rename, a new file's
// mode, other hard links; for both kinds of temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/temp_directory.h"
#include "fakes/temporary_kinds.h"
#include "platform/platform.h"
#include "sort/output_file.h"

namespace {

// The output in one piece.
size_t hand_out_once(void* state, const char** piece) {
  auto* text = static_cast<const std::string**>(state);
  if (*text == nullptr) {
    return 0;
  }
  *piece = (*text)->data();
  size_t size = (*text)->size();
  *text = nullptr;
  return size;
}

class OutputFilePosix : public ::testing::Test {
 protected:
  void TearDown() override { platform_restore_defaults(); }
  write_status write(const std::string& name) {
    const std::string* text = &content_;
    output_target output = find_output(dir_.file(name).c_str());
    return write_output(output, output_source{hand_out_once, &text});
  }
  temp_directory dir_;
  const std::string content_ = "new contents\r\n";
};

// Another program acts on the names around the rename. Linking the old output in under the
// finished file's name makes the two names one file, and the rename does nothing but say it
// worked: no success, and the old output stays, the program's temporary name removed. Another
// file put under the output's name after the rename is no success either. A file of someone
// else's made under the temporary name after the rename is theirs: left alone.
std::string old_output_name;  // the output being replaced
bool link_old_output_in(int folder, const char* from, const char* to) {
  std::string link = std::string(from) + ".other";
  return ::linkat(AT_FDCWD, old_output_name.c_str(), folder, link.c_str(), 0) == 0 &&
         ::renameat(folder, link.c_str(), folder, from) == 0 &&
         platform_defaults().file_rename(folder, from, to);
}
bool replace_after_the_rename(int folder, const char* from, const char* to) {
  std::string other = std::string(to) + ".other";
  return platform_defaults().file_rename(folder, from, to) &&
         ::close(::openat(folder, other.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644)) == 0 &&
         ::renameat(folder, other.c_str(), folder, to) == 0;
}
bool another_file_under_the_temporary_name(int folder, const char* from, const char* to) {
  return platform_defaults().file_rename(folder, from, to) &&
         ::close(::openat(folder, from, O_CREAT | O_WRONLY, 0644)) == 0;
}

TEST_F(OutputFilePosix, OthersActingAroundTheRename) {
  struct rename_case {
    const char* name;
    bool (*rename)(int, const char*, const char*);
    write_status expected;
    std::string output;  // what out.txt then holds
    size_t others;       // how many names beside out.txt there are then
  };
  const std::string old = "the only copy\r\n";
  const rename_case cases[] = {
      {"old output linked in", link_old_output_in, write_status::replace_failed, old, 0},
      {"replaced after", replace_after_the_rename, write_status::replace_failed, "", 0},
      {"temporary name taken after", another_file_under_the_temporary_name, write_status::ok,
       content_, 1},
  };
  for (const temporary_kind& kind : temporary_kinds) {
    for (const rename_case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      dir_.write("out.txt", old);
      old_output_name = dir_.file("out.txt");
      kind.install();
      platform.file_rename = c.rename;
      EXPECT_EQ(write("out.txt"), c.expected);
      platform_restore_defaults();
      std::map<std::string, std::string> files = dir_.snapshot();
      EXPECT_EQ(files["out.txt"], c.output);
      EXPECT_EQ(files.size(), 1 + c.others);
      for (const auto& [name, bytes] : files) {
        if (name != "out.txt") {
          EXPECT_EQ(bytes, "") << name;  // the other program's, as it made it
          std::filesystem::remove(dir_.file(name));
        }
      }
    }
  }
}

// A new output has the mode any new file of the user's gets; another name of a replaced file is
// another file's name, and keeps the old contents.
TEST_F(OutputFilePosix, NewModesAndOtherLinks) {
  for (const temporary_kind& kind : temporary_kinds) {
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
      SCOPED_TRACE(kind.name);
      kind.install();
      mode_t before = umask(mask);
      EXPECT_EQ(write("new.txt"), write_status::ok);
      umask(before);
      struct stat st {};
      ASSERT_EQ(stat(dir_.file("new.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << mask;
      std::filesystem::remove(dir_.file("new.txt"));
    }
    dir_.write("out.txt", "the old output\r\n");
    ASSERT_EQ(::link(dir_.file("out.txt").c_str(), dir_.file("other.txt").c_str()), 0);
    EXPECT_EQ(write("out.txt"), write_status::ok);
    EXPECT_EQ(dir_.snapshot(), (std::map<std::string, std::string>{
                                   {"out.txt", content_}, {"other.txt", "the old output\r\n"}}));
    std::filesystem::remove(dir_.file("out.txt"));
    std::filesystem::remove(dir_.file("other.txt"));
    platform_restore_defaults();
  }
}

int caller_handled = 0;
extern "C" void count_ending_signal(int) {
  ++caller_handled;
}

// The output in two pieces, `signal_number` raised twice as the second is handed out.
struct interrupted_source {
  int signal_number;
  int handed = 0;
  static size_t next(void* state, const char** piece) {
    auto& source = *static_cast<interrupted_source*>(state);
    if (++source.handed > 2) {
      return 0;
    }
    if (source.handed == 2) {
      std::raise(source.signal_number);
      std::raise(source.signal_number);
    }
    *piece = "piece\r\n";
    return 7;
  }
};

// Every signal that would end the process, two at once while the output is written: the write
// is given up, the old output stays, no temporary remains, and the signal reaches the caller's
// own handler once, when the writer is done.
TEST_F(OutputFilePosix, EveryEndingSignalDuringTheWrite) {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,
                              SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  signals.push_back(SIGRTMIN);  // not the last ones, which an emulator may keep for itself
  const std::string old = "the only copy\r\n";
  for (const temporary_kind& kind : temporary_kinds) {
    for (int signal_number : signals) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(signal_number));
      dir_.write("out.txt", old);
      kind.install();
      struct sigaction counting {};
      struct sigaction before {};
      counting.sa_handler = count_ending_signal;
      ASSERT_EQ(sigaction(signal_number, &counting, &before), 0);
      caller_handled = 0;
      interrupted_source source{signal_number};
      output_target output = find_output(dir_.file("out.txt").c_str());
      EXPECT_EQ(write_output(output, output_source{interrupted_source::next, &source}),
                write_status::write_failed);
      sigaction(signal_number, &before, nullptr);
      platform_restore_defaults();
      EXPECT_EQ(caller_handled, 1);
      EXPECT_EQ(dir_.snapshot(), (std::map<std::string, std::string>{{"out.txt", old}}));
    }
  }
}

// The FIFO found at the look-up is put aside before the write, and a link to another file, or
// another name of it, put in its place: the output goes to the FIFO that was found, that other
// file is never written.
TEST_F(OutputFilePosix, InPlaceOutputSwappedBeforeTheWrite) {
  struct swap_case {
    const char* name;
    int (*put)(const char* victim, const char* fifo);
    write_status expected;
  };
  const swap_case cases[] = {
      {"a link", [](const char* victim, const char* fifo) { return ::symlink(victim, fifo); },
       write_status::ok},
      {"another name", [](const char* victim, const char* fifo) { return ::link(victim, fifo); },
       write_status::ok},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = dir_.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so that the writer never waits
    ASSERT_GE(reader, 0);
    output_target found = find_output(fifo.c_str());
    dir_.write("victim.txt", "precious, and longer than the output\r\n");
    ASSERT_EQ(::rename(fifo.c_str(), dir_.file("aside").c_str()), 0);
    ASSERT_EQ(c.put(dir_.file("victim.txt").c_str(), fifo.c_str()), 0);
    const std::string* text = &content_;
    EXPECT_EQ(write_output(found, output_source{hand_out_once, &text}), c.expected);
    EXPECT_EQ(dir_.read("victim.txt"), "precious, and longer than the output\r\n");
    char got[64] = {};
    ssize_t length = ::read(reader, got, sizeof got);
    EXPECT_EQ(std::string(got, length > 0 ? static_cast<size_t>(length) : 0),
              c.expected == write_status::ok ? content_ : "");
    ::close(reader);
    std::filesystem::remove(fifo);
    std::filesystem::remove(dir_.file("aside"));
  }
}

// The walk's answer, and then, before the folder is opened, a folder on the way put aside and a
// link to another folder put in its place: the look-up refuses the name, and nothing is made
// or written in that other folder.
std::string swapped_folder;  // the folder swapped for a link
name_target walk_then_swap(const char* name, std::string* final_name) {
  name_target found = platform_defaults().follow_links(name, final_name);
  std::string aside = swapped_folder + ".aside";
  std::string elsewhere = swapped_folder + ".elsewhere";
  if (::rename(swapped_folder.c_str(), aside.c_str()) != 0 ||
      ::symlink(elsewhere.c_str(), swapped_folder.c_str()) != 0) {
    return name_target::loop;
  }
  return found;
}

TEST_F(OutputFilePosix, FolderSwappedForALinkAfterTheWalk) {
  for (const char* output : {"sub/out.txt", "sub/new.txt"}) {
    SCOPED_TRACE(output);
    std::filesystem::create_directory(dir_.file("sub"));
    std::filesystem::create_directory(dir_.file("sub.elsewhere"));
    dir_.write("sub/out.txt", "the only copy\r\n");
    dir_.write("sub.elsewhere/out.txt", "another folder's file\r\n");
    swapped_folder = dir_.file("sub");
    platform.follow_links = walk_then_swap;
    EXPECT_EQ(write(output), write_status::open_failed);
    platform_restore_defaults();
    EXPECT_EQ(dir_.read("sub.aside/out.txt"), "the only copy\r\n");
    EXPECT_EQ(dir_.read("sub.elsewhere/out.txt"), "another folder's file\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("sub.elsewhere")),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir_.file("sub.aside"));
    std::filesystem::remove_all(dir_.file("sub.elsewhere"));
    std::filesystem::remove(dir_.file("sub"));
  }
}

// A rename that removes the old output's name and then fails, `failing_renames` times (a network
// file system's client may remove the target before it retries).
int failing_renames = 0;
bool rename_losing_the_name(int folder, const char* from, const char* to) {
  platform_defaults().file_remove(folder, to);
  return failing_renames-- <= 0 && platform_defaults().file_rename(folder, from, to);
}

// The new file is then put under the name once more; where that fails too it is kept under its
// temporary name and said, never lost with the old output.
TEST_F(OutputFilePosix, RenameThatLosesTheOldName) {
  for (const temporary_kind& kind : temporary_kinds) {
    for (int failures : {1, 2}) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(failures));
      dir_.write("out.txt", "the only copy\r\n");
      kind.install();
      platform.file_rename = rename_losing_the_name;
      failing_renames = failures;
      const std::string* text = &content_;
      output_target output = find_output(dir_.file("out.txt").c_str());
      write_status status = write_output(output, output_source{hand_out_once, &text});
      platform_restore_defaults();
      std::map<std::string, std::string> files = dir_.snapshot();
      if (failures == 1) {
        EXPECT_EQ(status, write_status::ok);
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"out.txt", content_}}));
        continue;
      }
      EXPECT_EQ(status, write_status::replace_failed);
      ASSERT_TRUE(output.kept_aside);
      std::string kept = output.kept_as.substr(platform_directory_length(output.kept_as.c_str()));
      EXPECT_EQ(files, (std::map<std::string, std::string>{{kept, content_}}));
      std::filesystem::remove(output.kept_as);
    }
  }
}

}  // namespace
