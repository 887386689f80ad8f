// Names and devices as Windows has them, run with the Windows program: a name behind \\?\ means
// exactly what it says, a name with no exact UTF-8 form is refused, a named pipe's server gets
// the whole output through the one client the program makes, and a replaced file keeps the
// attributes Windows shows. Other Windows programs (hold_file) stand beside it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

using snapshot = std::map<std::string, std::string>;

const std::string input = "b\r\nc\r\na\r\n";
const std::string sorted = "a\r\nb\r\nc\r\n";
const std::string decoy = "not to be touched\r\n";

std::string helper() {
  const char* path = std::getenv("VELATR_HOLD_FILE");
  return path == nullptr ? "" : path;
}

class WindowsFilesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_is_windows() || helper().empty()) {
      GTEST_SKIP() << "Windows names, devices and attributes";
    }
    dir_.write("in.txt", input);
  }
  // The exit status; what the program said is kept in said().
  int sort(const std::vector<std::string>& arguments) {
    run_options options;
    options.error_file = said_.file("said.txt");
    return run_program_with(arguments, dir_.path(), options).status;
  }
  std::string said() const { return said_.read("said.txt"); }
  // Runs the helper to its end; its standard output is kept in told().
  int help(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {program_emulator(), helper()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    run_options options;
    options.output_file = said_.file("told.txt");
    options.error_file = said_.file("said.txt");
    return wait_command(start_command(command, dir_.path(), options)).status;
  }
  std::string told() const {
    std::string text = said_.read("told.txt");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }
  temp_directory dir_;
  temp_directory said_;
};

// \\?\ names skip the system's normalisation: x. is a file of its own, and x beside it stays.
TEST_F(WindowsFilesE2e, NamesBehindTheLongPrefixAreTakenAsWritten) {
  dir_.write("x", decoy);
  const std::string exact = "\\\\?\\" + windows_path(dir_.path()) + "\\x.";
  for (const char* old_output : {"", "the old output\r\n"}) {
    SCOPED_TRACE(old_output);
    if (old_output[0] != '\0') {
      dir_.write("x.", old_output);
    }
    EXPECT_EQ(sort({"in.txt", exact}), 0) << said();
    EXPECT_EQ(dir_.snapshot(), (snapshot{{"in.txt", input}, {"x", decoy}, {"x.", sorted}}));
  }
  // Without the prefix, or behind \\.\, which the system normalises, the dot goes as Windows
  // drops it, in every step alike.
  for (const std::string& normalised : {std::string(), std::string("\\\\.\\")}) {
    SCOPED_TRACE(normalised);
    dir_.write("x", decoy);
    EXPECT_EQ(sort({"in.txt", normalised + windows_path(dir_.path()) + "\\x.", "/X"}), 0) << said();
    EXPECT_EQ(dir_.snapshot(), (snapshot{{"in.txt", input}, {"x", sorted}, {"x.", sorted}}));
  }
}

// A lone surrogate (which NTFS names may hold) has no UTF-8 form: an output or input so named is
// refused before any work, and no look-alike is written or read.
TEST_F(WindowsFilesE2e, NamesWithALoneSurrogateAreRefused) {
  dir_.write("sur\xef\xbf\xbd.txt", decoy);  // U+FFFD, what a lenient conversion makes of it
  const snapshot before = dir_.snapshot();
  struct refusal {
    std::vector<std::string> arguments;
    const char* message;
  };
  const refusal cases[] = {
      {{"in.txt", "sur<D800>.txt", "/X"}, "\nOutput file open err.\n"},
      {{"sur<D800>.txt", "out.txt", "/X"}, "\nInput file open err.\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    std::vector<std::string> run = {"--run", windows_path(program_path())};
    run.insert(run.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(help(run), 1);
    std::string text = said();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(text.find("Read"), std::string::npos) << text;
    EXPECT_EQ(dir_.snapshot(), before);
  }
  // The same run with a name it can have writes it: the refusal is the surrogate's.
  EXPECT_EQ(help({"--run", windows_path(program_path()), "in.txt", "sur.txt", "/X"}), 0) << said();
  EXPECT_EQ(dir_.read("sur.txt"), sorted);
}

// A server of one pipe instance takes one client: every byte of the output reaches it, with the
// drive check and without, whichever documented form names the pipe. (\\SERVER\pipe\NAME, which
// Wine cannot open, is told a pipe by name as these are.)
TEST_F(WindowsFilesE2e, OneInstancePipeGetsTheWholeOutput) {
  struct pipe_case {
    const char* form;  // the name before the pipe's own
    const char* check;
  };
  const pipe_case cases[] = {
      {"\\\\.\\pipe\\", ""},
      {"\\\\.\\pipe\\", "/X"},
      {"\\\\?\\pipe\\", ""},
      {"//./PIPE/", "/X"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const pipe_case& c = cases[i];
    SCOPED_TRACE(std::string(c.form) + " " + c.check);
    const std::string suffix = std::to_string(i);
    const std::string pipe = "velatr-" + std::to_string(getpid()) + "-" + suffix;
    // A file of each server's own: the last one's "held" must not be taken for this one's.
    const std::string told = "server-" + suffix + ".txt";
    run_options server_options;
    server_options.output_file = dir_.file(told);
    pid_t server = start_command({program_emulator(), helper(), "--pipe", pipe, "copy.txt"},
                                 dir_.path(), server_options);
    for (int wait = 0; wait < 200 && dir_.read(told).rfind("held", 0) != 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(dir_.read(told).rfind("held", 0), 0u);
    std::vector<std::string> arguments = {"in.txt", c.form + pipe};
    if (c.check[0] != '\0') {
      arguments.push_back(c.check);
    }
    EXPECT_EQ(sort(arguments), 0) << said();
    EXPECT_EQ(wait_command(server).status, 0);
    EXPECT_EQ(dir_.read("copy.txt"), sorted);
    std::filesystem::remove(dir_.file("copy.txt"));
  }
}

// A replaced file keeps the attributes Windows shows (hidden, system, archive, not indexed).
// Its creation time is kept the same way, but Wine cannot set a file's creation time: there it
// is the new file's, and only Windows shows it kept.
TEST_F(WindowsFilesE2e, ReplacedFileKeepsItsAttributes) {
  for (const char* attributes : {"22", "26", "20"}) {
    SCOPED_TRACE(attributes);
    dir_.write("out.txt", "the old output\r\n");
    ASSERT_EQ(help({"--set", "out.txt", attributes}), 0);
    ASSERT_EQ(help({"--show", "out.txt"}), 0);
    const std::string shown = told();
    ASSERT_EQ(shown.substr(0, shown.find(' ')), attributes);
    EXPECT_EQ(sort({"in.txt", "out.txt", "/X"}), 0) << said();
    EXPECT_EQ(dir_.read("out.txt"), sorted);
    ASSERT_EQ(help({"--show", "out.txt"}), 0);
    EXPECT_EQ(told().substr(0, told().find(' ')), attributes);
    EXPECT_FALSE(has_temporary_file(dir_.path()));
  }
}

// A run whose error file says Wine lost its server is run again: once in a test is said and
// passes, a second time fails the test.
TEST_F(WindowsFilesE2e, LostWineServerIsRunAgainOnlyOnce) {
  run_options options;
  options.error_file = said_.file("said.txt");
  options.before_start = [] {
    const char lost[] = "wine client error:0: recvmsg: made up by the test\n";
    if (write(2, lost, sizeof lost - 1) < 0) {
      _exit(125);
    }
  };
  EXPECT_EQ(run_program_with({"in.txt", "out.txt", "/X"}, dir_.path(), options).status, 0);
  EXPECT_NONFATAL_FAILURE(run_program_with({"in.txt", "out.txt", "/X"}, dir_.path(), options),
                          "run 2 of this test");
  EXPECT_EQ(dir_.read("out.txt"), sorted);
}

// The temporary file is shared with no reader while the sorted text goes in: another program
// that asks to read it, sharing everything, is refused. Tried while the file is seen to be
// written before and after the attempt.
TEST_F(WindowsFilesE2e, TemporaryFileIsReadByNoOne) {
  std::string big;
  for (long long i = 3000000; i > 0; --i) {
    big += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
  }
  dir_.write("in.txt", big);
  int seen = 0;
  for (int attempt = 0; attempt < 8 && seen == 0; ++attempt) {
    pid_t sort_run =
        start_command(program_command({"in.txt", "out.txt", "/X"}), dir_.path(), run_options{});
    std::string temporary;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporary.empty() && std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), error)) {
        if (entry.path().filename().string().rfind(".velatr-", 0) == 0 &&
            entry.file_size(error) > 0) {
          temporary = entry.path().filename().string();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int opened = help({temporary, "rwd", "0"});
    bool still_written = !temporary.empty() && dir_.exists(temporary);
    EXPECT_EQ(wait_command(sort_run).status, 0);
    if (still_written) {
      EXPECT_EQ(opened, 1) << "another program read the temporary file";
      ++seen;
    }
  }
  EXPECT_GT(seen, 0) << "the temporary file was never seen while it was written";
}

// A read-only output, which Windows will not let be replaced, is said before the input is read,
// and stays.
TEST_F(WindowsFilesE2e, ReadOnlyOutputIsRefusedBeforeTheWork) {
  dir_.write("out.txt", "the old output\r\n");
  ASSERT_EQ(chmod(dir_.file("out.txt").c_str(), 0444), 0);
  EXPECT_EQ(sort({"in.txt", "out.txt", "/X"}), 1);
  const std::string text = said();
  EXPECT_NE(text.find("\nOutput file remove err.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Read"), std::string::npos) << text;
  EXPECT_EQ(dir_.snapshot(), (snapshot{{"in.txt", input}, {"out.txt", "the old output\r\n"}}));
}

}  // namespace
