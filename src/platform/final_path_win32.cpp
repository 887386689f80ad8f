// Names and final paths on Windows: what an output name finally is, and the rules of names.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "platform/wide_names_win32.h"

bool platform_windows_paths() {
  return true;
}

// The wide calls take a name of 32,767 characters behind \\?\; three UTF-8 bytes a character.
size_t platform_max_path() {
  return 3 * 32767 + 1;
}

// Names are UTF-8 here, whose multi-byte characters hold no byte below 0x80: the separators
// and the drive colon are found byte by byte, whatever the system's code page.
size_t platform_directory_length(const char* name) {
  const char* last = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  if (backslash != nullptr && (last == nullptr || backslash > last)) {
    last = backslash;
  }
  if (last == nullptr) {
    last = std::strchr(name, ':');
  }
  return last == nullptr ? 0 : static_cast<size_t>(last - name) + 1;
}

namespace {

// The final path of an open file in the first documented form its volume gives: through its
// drive letter, through its volume's GUID (a volume without a letter), then as it was opened
// (over SMB, where a part of the path cannot be read); empty when none.
std::wstring final_path_of(HANDLE object) {
  const DWORD forms[] = {FILE_NAME_NORMALIZED | VOLUME_NAME_DOS,
                         FILE_NAME_NORMALIZED | VOLUME_NAME_GUID,
                         FILE_NAME_OPENED | VOLUME_NAME_DOS, FILE_NAME_OPENED | VOLUME_NAME_GUID};
  for (DWORD form : forms) {
    DWORD length = platform.GetFinalPathNameByHandleW(object, nullptr, 0, form);
    if (length == 0) {
      continue;
    }
    std::wstring path(length, L'\0');
    DWORD got = platform.GetFinalPathNameByHandleW(object, path.data(), length, form);
    if (got > 0 && got < length) {
      path.resize(got);
      return path;
    }
  }
  return std::wstring();
}

// A full path as the program hands it on: without the \\?\ the system puts in front only where
// the name then means the same (not x. or "x ", which lose their dot or space; not a volume's
// GUID, which would become a relative name).
std::wstring as_written(const std::wstring& path) {
  std::wstring plain = without_long_prefix(path);
  if (plain != path && full_path(plain) != plain) {
    return path;
  }
  return plain;
}

// True when `name` opens the file whose identity is `volume` and `index` (file_identity).
bool names_file(const std::wstring& name, uint64_t volume, uint64_t index) {
  HANDLE object = open_shared(name.c_str(), 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (object == INVALID_HANDLE_VALUE) {
    return false;
  }
  uint64_t found_volume = 0;
  uint64_t found_index = 0;
  bool same = file_identity(object, &found_volume, &found_index) && found_volume == volume &&
              found_index == index;
  CloseHandle(object);
  return same;
}

}  // namespace

// What the name finally is, as a full path: for a file that exists, the path the system opens
// (through any symbolic links and junctions, so that the target is replaced in its own folder and
// its drive measured, and the link stays); for a new one, its full path (C:out.txt in the current
// folder of C:). A name given behind \\?\ or \\.\ keeps it and means exactly what it says. A
// device (NUL, CON, a pipe) keeps its name and is not opened: a pipe's server takes one client.
// A name with no exact UTF-16 form, an existing file whose final path or identity cannot be
// had, names nothing the program may replace.
name_target platform_follow_links(const char* name, std::string* final_name) {
  *final_name = name;
  std::wstring wide = wide_path(name);
  if (wide.empty()) {
    return name_target::loop;
  }
  if (names_a_device(wide)) {
    return name_target::plain;
  }
  HANDLE object = open_shared(wide.c_str(), 0, FILE_FLAG_BACKUP_SEMANTICS);
  std::wstring final_path;
  if (object != INVALID_HANDLE_VALUE) {
    if (GetFileType(object) != FILE_TYPE_DISK) {
      CloseHandle(object);
      return name_target::plain;
    }
    uint64_t volume = 0;
    uint64_t index = 0;
    bool known = file_identity(object, &volume, &index);
    final_path = final_path_of(object);
    CloseHandle(object);
    if (!known) {
      return name_target::loop;
    }
    // Without a final path (Wine gives none past MAX_PATH), a name that is itself no link is
    // replaced where it is, and links among its folders lead the rename there too; a link's
    // target cannot be known, and the link is never put aside for a plain file.
    if (final_path.empty()) {
      DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return name_target::loop;
      }
      final_path = has_device_prefix(wide) ? wide : full_path(wide);
    }
    // The final path must open that very file. Where it does not (Wine drops the dot of x.
    // from it), a name given behind \\?\ that does is itself the final one; else nothing is.
    if (!names_file(final_path, volume, index)) {
      if (!has_device_prefix(wide) || !names_file(wide, volume, index)) {
        return name_target::loop;
      }
      final_path = wide;
    }
    if (!has_device_prefix(wide)) {
      final_path = as_written(final_path);
    }
  } else {
    // A link the system cannot open through (round in a loop, or to nothing: the link itself is
    // there) names no file.
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == ERROR_CANT_RESOLVE_FILENAME ||
        (attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
      return name_target::loop;
    }
    final_path = has_device_prefix(wide) ? wide : full_path(wide);
  }
  if (final_path.empty()) {
    return name_target::plain;  // the name as given, whose write says why it fails
  }
  std::string converted = utf8_from_wide(final_path.c_str());
  if (converted.empty()) {
    return name_target::loop;
  }
  *final_name = converted;
  return name_target::plain;
}
