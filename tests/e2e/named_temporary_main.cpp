// The program as it runs on a file system without unnamed files (an older kernel, a network
// share): the unnamed create fails as it does there, so that the tests see the named temporary
// file and its clean-up.
#include <string>
#include <vector>

#include "fakes/temporary_kinds.h"
#include "platform/platform.h"
#include "sort/run_driver.h"

int main(int argc, char** argv) {
  platform.file_create_unnamed = no_unnamed_files;
  std::vector<std::string> arguments = platform_arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  return run_velatr(static_cast<int>(arguments.size()), pointers.data());
}
