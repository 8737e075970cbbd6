/*
 * Gives a Win32 test its own temporary folder and small file helpers over the ANSI API. The
 * constructor saves the current directory and clears any tree of the same name before creating the
 * folder; the destructor returns to that directory, then deletes the tree. The writing helpers
 * report failure through fatal gtest assertions, which leave the helper but not the test that
 * called it.
 */
#include "support/win32/Scratch.h"

#include <gtest/gtest.h>

#include <atomic>

namespace wintest {

namespace {

std::string CurrentDirectory() {
  char buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size needed, so such a length gives an empty
  // string.
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

}  // namespace

TScratch::TScratch() : FOldCurrent(CurrentDirectory()) {
  static std::atomic<int> counter{0};
  char temp[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  std::string base(temp, length);
  if (!base.empty() && base.back() == '\\') base.pop_back();
  // The process id separates programs running at once, the counter the folders within one: the
  // second made by process 812 ends in "-812-2".
  FPath = base + "\\AmvoWin32Test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  // Process ids are reused, so an earlier run may have left this very name behind.
  RemoveTree(FPath);
  if (!CreateDirectoryA(FPath.c_str(), nullptr)) ADD_FAILURE() << "cannot make " << FPath;
}

TScratch::~TScratch() {
  // A test may have made the folder current; a current folder cannot be removed.
  SetCurrentDirectoryA(FOldCurrent.c_str());
  RemoveTree(FPath);
}

void WriteBytes(const std::string& path, const TBytes& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
  DWORD written = 0;
  // Empty input skips the write; `written` stays 0 and still matches the size.
  const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), bytes.size(), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << path;
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, TBytes(text.begin(), text.end())); }

bool ReadBytes(const std::string& path, TBytes& bytes) {
  bytes.clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned char buffer[4096];
  DWORD got = 0;
  // A successful read of zero bytes marks the end of the file.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  CloseHandle(file);
  return true;
}

// The marker tells a file that cannot be opened from an empty one.
std::string ReadText(const std::string& path) {
  TBytes bytes;
  if (!ReadBytes(path, bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

void MakeDirectory(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << ": error " << GetLastError();
}

void AddAttributes(const std::string& path, DWORD attributes) {
  const DWORD old = GetFileAttributesA(path.c_str());
  ASSERT_NE(old, INVALID_FILE_ATTRIBUTES) << path;
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), old | attributes)) << path;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void RemoveTree(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A read-only attribute would make the deletion fail. The branch below still uses the attributes
  // read before this reset.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileA(path.c_str());
    return;
  }
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      // Following "." would recurse into the same folder without end, and ".." would climb out of
      // the tree.
      if (name != "." && name != "..") RemoveTree(path + "\\" + name);
    } while (FindNextFileA(search, &data));
    // An open search handle can keep the folder from being removed.
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

}  // namespace wintest
