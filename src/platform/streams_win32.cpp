// The old file's alternate data streams (a download's Zone.Identifier, a program's own data) on
// the new file: made on it before it is marked for deletion, since a file so marked opens no
// more, not even a stream of its own, and filled through their handles once it is marked, so
// that no ending of the process leaves the file or a stream of it behind.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"

void close_stream_copies(std::vector<stream_copy>* copies) {
  for (stream_copy& copy : *copies) {
    CloseHandle(copy.target);
  }
  copies->clear();
}

// Names behind \\?\, so that a stream's name never takes a name past MAX_PATH.
bool open_stream_copies(const std::wstring& from, const std::wstring& to,
                        std::vector<stream_copy>* copies) {
  std::wstring source = long_form(from);
  std::wstring target = long_form(to);
  WIN32_FIND_STREAM_DATA stream{};
  HANDLE search = platform.FindFirstStreamW(source.c_str(), &stream);
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_HANDLE_EOF;  // no stream at all
  }
  bool opened = true;
  do {
    std::wstring name = stream.cStreamName;
    if (name == L"::$DATA") {
      continue;
    }
    HANDLE copy = CreateFileW((target + name).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, 0, nullptr);
    opened = copy != INVALID_HANDLE_VALUE;
    if (opened) {
      copies->push_back(stream_copy{source + name, copy});
    }
  } while (opened && platform.FindNextStreamW(search, &stream));
  opened = opened && GetLastError() == ERROR_HANDLE_EOF;
  FindClose(search);
  if (!opened) {
    close_stream_copies(copies);
  }
  return opened;
}

namespace {

// Copies one stream whole.
bool fill_stream(const std::wstring& source_name, HANDLE target) {
  HANDLE source = open_shared(source_name.c_str(), GENERIC_READ, 0);
  if (source == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool copied = true;
  char buffer[65536];
  DWORD got = 0;
  while (copied && (copied = ReadFile(source, buffer, sizeof buffer, &got, nullptr) != 0) &&
         got > 0) {
    DWORD put = 0;
    copied = WriteFile(target, buffer, got, &put, nullptr) && put == got;
  }
  CloseHandle(source);
  return copied;
}

}  // namespace

bool fill_stream_copies(std::vector<stream_copy>* copies) {
  bool filled = true;
  for (const stream_copy& copy : *copies) {
    filled = filled && fill_stream(copy.source, copy.target);
  }
  close_stream_copies(copies);
  return filled;
}
