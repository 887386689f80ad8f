// Other Windows programs beside the one under test, each saying "held" on its standard output
// once it is ready:
//   hold_file NAME SHARING SECONDS  holds a file open for a while, as a viewer or an indexer
//                                   does; SHARING made of r, w and d (read, write, delete).
//   hold_file --pipe NAME COPY      serves the named pipe \\.\pipe\NAME with one instance to one
//                                   client, and copies what that client writes to the file COPY.
//   hold_file --run PROGRAM ARG...  runs PROGRAM through CreateProcessW, each "<D800>" in an
//                                   argument made a lone UTF-16 surrogate, which no UTF-8
//                                   command line can carry; ends with its status.
//   hold_file --show NAME           says the file's attributes and creation time as Windows
//                                   reports them: "ATTRIBUTES CREATED", in hexadecimal.
//   hold_file --set NAME ATTRIBUTES gives the file those attributes (hexadecimal).
//   hold_file --volume ROOT         says the \\?\Volume{GUID}\ name of the volume at ROOT (Z:\).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring wide(const char* text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring result(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
  result.resize(result.size() - 1);
  return result;
}

void say_held() {
  std::printf("held\n");
  std::fflush(stdout);
}

int hold(const char* name, const char* sharing_letters, const char* seconds) {
  DWORD sharing = 0;
  for (const char* p = sharing_letters; *p != '\0'; ++p) {
    sharing |= *p == 'r'   ? FILE_SHARE_READ
               : *p == 'w' ? FILE_SHARE_WRITE
               : *p == 'd' ? FILE_SHARE_DELETE
                           : 0;
  }
  HANDLE file = CreateFileA(name, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  say_held();
  Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
  CloseHandle(file);
  return 0;
}

// A client that never comes ends the server, so that a test waiting for it does not hang.
DWORD WINAPI give_up(void*) {
  Sleep(60 * 1000);
  ExitProcess(3);
}

int serve_pipe(const char* name, const char* copy) {
  std::wstring pipe_name = L"\\\\.\\pipe\\" + wide(name);
  HANDLE pipe =
      CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return 1;
  }
  CreateThread(nullptr, 0, give_up, nullptr, 0, nullptr);
  say_held();
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    return 1;
  }
  std::string received;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    received.append(buffer, got);
  }
  CloseHandle(pipe);
  HANDLE file = CreateFileA(copy, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  bool written =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, received.data(), static_cast<DWORD>(received.size()), &put, nullptr) &&
      put == received.size();
  CloseHandle(file);
  return written ? 0 : 1;
}

int run(int count, char** arguments) {
  std::wstring command;
  for (int i = 0; i < count; ++i) {
    std::wstring argument = wide(arguments[i]);
    for (size_t at; (at = argument.find(L"<D800>")) != std::wstring::npos;) {
      argument.replace(at, 6, 1, static_cast<wchar_t>(0xD800));
    }
    command += (i == 0 ? L"\"" : L" \"") + argument + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}

int show(const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data)) {
    return 1;
  }
  unsigned long long created = static_cast<unsigned long long>(data.ftCreationTime.dwHighDateTime)
                                   << 32 |
                               data.ftCreationTime.dwLowDateTime;
  std::printf("%lx %llx\n", static_cast<unsigned long>(data.dwFileAttributes), created);
  return 0;
}

int set(const char* name, const char* attributes) {
  DWORD value = static_cast<DWORD>(std::strtoul(attributes, nullptr, 16));
  return SetFileAttributesW(wide(name).c_str(), value) ? 0 : 1;
}

int volume(const char* root) {
  wchar_t name[MAX_PATH];
  if (!GetVolumeNameForVolumeMountPointW(wide(root).c_str(), name, MAX_PATH)) {
    return 1;
  }
  std::printf("%ls\n", name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--pipe") == 0) {
    return serve_pipe(argv[2], argv[3]);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
    return run(argc - 2, argv + 2);
  }
  if (argc == 3 && std::strcmp(argv[1], "--show") == 0) {
    return show(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--volume") == 0) {
    return volume(argv[2]);
  }
  if (argc == 4 && std::strcmp(argv[1], "--set") == 0) {
    return set(argv[2], argv[3]);
  }
  if (argc == 4) {
    return hold(argv[1], argv[2], argv[3]);
  }
  return 2;
}
