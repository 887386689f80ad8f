// Conversions between the program's UTF-8 names and the system's UTF-16.
#include "platform/wide_names_win32.h"

#include <windows.h>

#include <string_view>

namespace {

// Room a short name keeps below MAX_PATH: a directory must leave space for an 8.3 name, and the
// temporary file beside an output adds its own.
constexpr size_t short_name_limit = MAX_PATH - 12;

}  // namespace

std::wstring wide_from_utf8(const char* text) {
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (length <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

std::string utf8_from_wide(const wchar_t* text) {
  int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return std::string();
  }
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, narrow.data(), length, nullptr,
                      nullptr);
  narrow.resize(static_cast<size_t>(length) - 1);
  return narrow;
}

std::wstring wide_from_code_page(const char* bytes, size_t count, unsigned code_page) {
  if (count == 0) {
    return std::wstring();
  }
  int in = static_cast<int>(count);
  int length = MultiByteToWideChar(code_page, 0, bytes, in, nullptr, 0);
  if (length <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(code_page, 0, bytes, in, wide.data(), length) != length) {
    return std::wstring();
  }
  return wide;
}

std::wstring full_path(const std::wstring& name) {
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    return std::wstring();
  }
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  full.resize(length < full.size() ? length : 0);
  return full;
}

bool has_device_prefix(const std::wstring& name) {
  return name.rfind(L"\\\\?\\", 0) == 0 || name.rfind(L"\\\\.\\", 0) == 0;
}

namespace {

// True when `part` is `word` whatever the case of its ASCII letters, as the system's own names
// (PIPE, UNC, GLOBALROOT) are matched.
bool same_word(std::wstring_view part, std::wstring_view word) {
  if (part.size() != word.size()) {
    return false;
  }
  for (size_t i = 0; i < part.size(); ++i) {
    wchar_t a = part[i] >= L'A' && part[i] <= L'Z' ? static_cast<wchar_t>(part[i] + 32) : part[i];
    wchar_t b = word[i] >= L'A' && word[i] <= L'Z' ? static_cast<wchar_t>(word[i] + 32) : word[i];
    if (a != b) {
      return false;
    }
  }
  return true;
}

// `text` up to its first backslash, and what follows that backslash (npos when there is none).
std::wstring_view first_part(std::wstring_view text, size_t* rest) {
  size_t end = text.find(L'\\');
  *rest = end == std::wstring_view::npos ? end : end + 1;
  return text.substr(0, end);
}

struct classified {
  name_form form;
  std::wstring pipe;  // for a pipe, the name WaitNamedPipeW takes
};

// SERVER\SHARE\... (a UNC name without its \\): a share named pipe is the server's pipes.
classified share_name(std::wstring_view text) {
  size_t share_at = 0;
  std::wstring_view server = first_part(text, &share_at);
  if (share_at == std::wstring_view::npos) {
    return {name_form::path, {}};
  }
  size_t pipe_at = 0;
  std::wstring_view share = first_part(text.substr(share_at), &pipe_at);
  if (!same_word(share, L"pipe")) {
    return {name_form::path, {}};
  }
  std::wstring pipe = L"\\\\" + std::wstring(server) + L"\\pipe\\";
  if (pipe_at != std::wstring_view::npos) {
    pipe += text.substr(share_at + pipe_at);
  }
  return {name_form::pipe, pipe};
}

// A name in the device namespace, after its \\.\ or \\?\: the first part is the object the
// system looks up (a drive, a volume, UNC, GLOBALROOT, a device), the rest a path inside it.
classified device_namespace_name(std::wstring_view text) {
  size_t rest = 0;
  std::wstring_view object = first_part(text, &rest);
  std::wstring_view inside =
      rest == std::wstring_view::npos ? std::wstring_view() : text.substr(rest);
  if (same_word(object, L"pipe")) {
    return {name_form::pipe, L"\\\\.\\pipe\\" + std::wstring(inside)};
  }
  if (same_word(object, L"mailslot") || rest == std::wstring_view::npos) {
    return {name_form::device, {}};
  }
  if (same_word(object, L"UNC")) {
    return share_name(inside);
  }
  if (same_word(object, L"GLOBALROOT")) {
    // The system's own names: the pipe and mailslot file systems are \Device\NamedPipe and
    // \Device\Mailslot.
    std::wstring_view device = first_part(inside, &rest);
    if (same_word(device, L"Device") && rest != std::wstring_view::npos) {
      std::wstring_view below = inside.substr(rest);
      std::wstring_view file_system = first_part(below, &rest);
      if (same_word(file_system, L"NamedPipe")) {
        std::wstring_view pipe =
            rest == std::wstring_view::npos ? std::wstring_view() : below.substr(rest);
        return {name_form::pipe, L"\\\\.\\pipe\\" + std::wstring(pipe)};
      }
      if (same_word(file_system, L"Mailslot")) {
        return {name_form::device, {}};
      }
    }
  }
  return {name_form::path, {}};
}

// Told from the name's documented form: a name behind \\?\ as written, any other as the system
// normalises it (NUL and CON become \\.\NUL and \\.\CON, / becomes \\).
classified classify(const std::wstring& name) {
  std::wstring normal = name;
  if (name.rfind(L"\\\\?\\", 0) != 0) {
    std::wstring full = full_path(name);
    if (!full.empty()) {
      normal = full;
    }
  }
  if (has_device_prefix(normal)) {
    return device_namespace_name(std::wstring_view(normal).substr(4));
  }
  if (normal.rfind(L"\\\\", 0) == 0) {
    return share_name(std::wstring_view(normal).substr(2));
  }
  return {name_form::path, {}};
}

}  // namespace

name_form form_of_name(const std::wstring& name) {
  return classify(name).form;
}

bool names_a_device(const std::wstring& name) {
  return classify(name).form != name_form::path;
}

std::wstring pipe_name(const std::wstring& name) {
  classified found = classify(name);
  return found.form == name_form::pipe ? found.pipe : std::wstring();
}

std::wstring without_long_prefix(const std::wstring& name) {
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return L"\\\\" + name.substr(8);
  }
  if (name.rfind(L"\\\\?\\", 0) == 0) {
    return name.substr(4);
  }
  return name;
}

std::wstring long_form(const std::wstring& name) {
  if (name.rfind(L"\\\\?\\", 0) == 0) {
    return name;
  }
  std::wstring full = full_path(name);
  if (full.empty()) {
    return name;
  }
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    return L"\\\\?\\" + full.substr(4);
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);  // a network name
  }
  return L"\\\\?\\" + full;
}

std::wstring wide_path(const char* name) {
  std::wstring wide = wide_from_utf8(name);
  if (wide.size() < short_name_limit || has_device_prefix(wide)) {
    return wide;
  }
  return long_form(wide);
}
