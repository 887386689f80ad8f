// What a Windows name is, told from its documented form alone: a path in a drive, a volume, a
// share or the device namespace is a file's, to be looked up and replaced like any file; a device
// itself stays a device; a pipe in any of its forms is a pipe, named for WaitNamedPipeW as the
// named-pipe documentation writes it.
#include <gtest/gtest.h>

#include <string>

#include "platform/wide_names_win32.h"

namespace {

struct name_case {
  const wchar_t* name;
  name_form form;
  const wchar_t* pipe;  // for a pipe, the name to wait on
};

TEST(WideNamesWin32, NamesAreTakenByTheirDocumentedForm) {
  const name_case cases[] = {
      // Files: the first part after \\.\ or \\?\ is a drive, a volume or UNC, and a path follows.
      {L"C:\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\.\\C:\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\?\\C:\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\.\\Volume{b75e2c83-0000-0000-0000-602f00000000}\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\?\\Volume{b75e2c83-0000-0000-0000-602f00000000}\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\.\\UNC\\Server\\Share\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\?\\UNC\\Server\\Share\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\.\\GLOBALROOT\\Device\\HarddiskVolume1\\out.txt", name_form::path, L""},
      {L"\\\\.\\BootPartition\\out.txt", name_form::path, L""},
      {L"\\\\Server2\\Share\\Test\\Foo.txt", name_form::path, L""},
      {L"\\\\Server2\\pipes\\out.txt", name_form::path, L""},
      {L"\\\\.\\pipeline\\out.txt", name_form::path, L""},
      // Devices: the object itself, with no path inside it.
      {L"\\\\.\\COM1", name_form::device, L""},
      {L"\\\\.\\PhysicalDrive0", name_form::device, L""},
      {L"\\\\.\\C:", name_form::device, L""},
      {L"\\\\?\\Volume{b75e2c83-0000-0000-0000-602f00000000}", name_form::device, L""},
      {L"\\\\.\\CONOUT$", name_form::device, L""},
      {L"\\\\.\\GLOBALROOT", name_form::device, L""},
      {L"\\\\.\\mailslot\\box", name_form::device, L""},
      {L"NUL", name_form::device, L""},
      {L"con", name_form::device, L""},
      // Pipes, local and on a server, in every form and case.
      {L"\\\\.\\pipe\\velatr", name_form::pipe, L"\\\\.\\pipe\\velatr"},
      {L"\\\\.\\PIPE\\velatr", name_form::pipe, L"\\\\.\\pipe\\velatr"},
      {L"\\\\?\\pipe\\velatr", name_form::pipe, L"\\\\.\\pipe\\velatr"},
      {L"//./pipe/velatr", name_form::pipe, L"\\\\.\\pipe\\velatr"},
      {L"\\\\server\\pipe\\velatr", name_form::pipe, L"\\\\server\\pipe\\velatr"},
      {L"\\\\localhost\\Pipe\\velatr", name_form::pipe, L"\\\\localhost\\pipe\\velatr"},
      {L"\\\\.\\UNC\\server\\pipe\\velatr", name_form::pipe, L"\\\\server\\pipe\\velatr"},
      {L"\\\\?\\UNC\\server\\PIPE\\velatr", name_form::pipe, L"\\\\server\\pipe\\velatr"},
      {L"\\\\.\\GLOBALROOT\\Device\\NamedPipe\\velatr", name_form::pipe, L"\\\\.\\pipe\\velatr"},
  };
  for (const name_case& c : cases) {
    const std::wstring name = c.name;
    SCOPED_TRACE(utf8_from_wide(c.name));
    EXPECT_EQ(form_of_name(name), c.form);
    EXPECT_EQ(names_a_device(name), c.form != name_form::path);
    EXPECT_EQ(utf8_from_wide(pipe_name(name).c_str()), utf8_from_wide(c.pipe));
  }
}

}  // namespace
