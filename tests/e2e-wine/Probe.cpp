// The end-to-end cases' witness inside Wine, a Windows program of its own:
//   probe acp            the system's ANSI and OEM code pages ("1251 866")
//   probe load NAME      loads the DLL NAME as an import would be found (by name, the program's folder
//                        first) and says "loaded" or "not loaded"
//   probe texts TITLE    the class and text of every control of the top-level window TITLE, one
//                        "CLASS|TEXT" line each, in UTF-8, read with the W calls, as the system keeps them
//   probe value KEY NAME a string value under HKEY_LOCAL_MACHINE, as the system keeps it, in UTF-8
//   probe type TITLE TEXT TEXT typed in place of the text of the field of the window TITLE, each character
//                        as the keyboard driver hands it to a program (WM_CHAR, posted in UTF-16), so
//                        that any character can be typed whatever the keyboard's layout
// Texts are written as UTF-8 bytes, untouched by any console code page.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Write(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

BOOL CALLBACK WriteControl(HWND control, LPARAM) {
  wchar_t cls[64] = L"";
  GetClassNameW(control, cls, 64);
  wchar_t text[512] = L"";
  SendMessageW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  Write(std::wstring(cls) + L"|" + text + L"\n");
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"acp") {
    std::printf("%u %u\n", GetACP(), GetOEMCP());
    return 0;
  }
  if (command == L"load" && argc == 3) {
    std::printf("%s\n", LoadLibraryW(argv[2]) ? "loaded" : "not loaded");
    return 0;
  }
  if (command == L"texts" && argc == 3) {
    HWND window = FindWindowW(nullptr, argv[2]);
    if (!window) return 1;
    EnumChildWindows(window, WriteControl, 0);
    return 0;
  }
  if (command == L"type" && argc == 4) {
    HWND window = FindWindowW(nullptr, argv[2]);
    HWND field = window ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
    if (!field) return 1;
    // What the user has typed replaces the whole field, as after a click and Ctrl+A.
    PostMessageW(field, EM_SETSEL, 0, -1);
    for (const wchar_t* c = argv[3]; *c; ++c) PostMessageW(field, WM_CHAR, *c, 1);
    return 0;
  }
  if (command == L"value" && argc == 4) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    std::vector<wchar_t> data(1024, L'\0');
    DWORD type = 0, size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    const LONG status = RegQueryValueExW(key, argv[3], nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return 1;
    Write(std::wstring(data.data()) + L"\n");
    return 0;
  }
  std::fprintf(stderr, "usage: probe acp | load NAME | texts TITLE | type TITLE TEXT | value KEY NAME\n");
  return 2;
}
