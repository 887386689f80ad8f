// The command line on Windows, from its wide form: the ANSI one has every character the code
// page lacks replaced by a look-alike (é by e on code page 932) or by "?". It is the C
// runtime's own split (what wmain is given), not CommandLineToArgvW: shell32 brings user32,
// and a console program that loads user32 is never told of log-off or shut-down.
#include <windows.h>

#include "platform/platform.h"
#include "platform/wide_names_win32.h"

namespace {

// The C runtime's start-up settings, of which only the new-handler mode is read.
struct runtime_startup_info {
  int new_mode;
};

}  // namespace

extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                      int expand_wildcards, runtime_startup_info* startup);

// An argument with no exact UTF-8 form (a lone surrogate, which NTFS names may hold) becomes a
// byte that is no UTF-8 either, so that every file call refuses it instead of opening a
// look-alike.
std::vector<std::string> platform_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  runtime_startup_info startup{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) < 0 || wide == nullptr) {
    arguments.assign(argv, argv + argc);
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    arguments.push_back(utf8_from_wide(wide[i]));
    if (arguments.back().empty() && wide[i][0] != L'\0') {
      arguments.back().push_back('\xff');
    }
  }
  return arguments;
}
