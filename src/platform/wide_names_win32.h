// Names on Windows: the program holds them in UTF-8, the system's wide calls take UTF-16.
#pragma once

#include <string>

// UTF-16 of a UTF-8 text; empty when it is not UTF-8.
std::wstring wide_from_utf8(const char* text);

// UTF-8 of a UTF-16 text; empty when it has no exact UTF-8 form (a lone surrogate).
std::string utf8_from_wide(const wchar_t* text);

// UTF-16 of bytes in a code page (the console's texts are code page 932); empty on failure.
std::wstring wide_from_code_page(const char* bytes, size_t count, unsigned code_page);

// The name to hand the wide file calls: as given while it is short, so that devices (NUL, CON)
// and relative names mean what they always did; its full path behind \\?\ once it nears
// MAX_PATH, where the file system's own limits then apply.
std::wstring wide_path(const char* name);

// The name behind \\?\ (\\?\UNC\ for a network name), where no length limit but the file
// system's applies: its full path, as the system normalises it; a name behind \\?\ as it is.
std::wstring long_form(const std::wstring& name);

// The full path of a name (GetFullPathNameW: a drive-relative name such as C:out.txt from that
// drive's current folder); empty on failure.
std::wstring full_path(const std::wstring& name);

// True for a name written behind \\?\ or \\.\, which the system takes exactly as written.
bool has_device_prefix(const std::wstring& name);

// What a name is, told from its form alone, so that a device or a pipe is opened only once, for
// the write (a pipe's server may take one client).
enum class name_form {
  path,    // a path in a volume, a share or a device: the look-up opens it and asks what it is
  device,  // a device itself (NUL, CON, \\.\COM1, \\.\C:, \\.\PhysicalDrive0) or a mailslot
  pipe,    // a named pipe, local or on a server
};
name_form form_of_name(const std::wstring& name);

// True for a name of a device or a pipe (form_of_name).
bool names_a_device(const std::wstring& name);

// The pipe's name in the form WaitNamedPipeW and CreateFileW take (\\.\pipe\NAME,
// \\SERVER\pipe\NAME); empty when the name is no pipe's.
std::wstring pipe_name(const std::wstring& name);

// The name without a \\?\ or \\?\UNC\ prefix, as a user writes it.
std::wstring without_long_prefix(const std::wstring& name);
