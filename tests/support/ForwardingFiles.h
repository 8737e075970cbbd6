// A stand-in for the file-system section that hands every call to another one: a test derives from it and
// changes only the calls it is about, the rest reaching the real services.
#pragma once

#include <string>

#include "platform/WinServices.h"

// Each override passes its arguments and result through unchanged and keeps no state. Inner is
// private, so a derived class reaches the wrapped service by calling the base version, such as
// TForwardingFiles::CreateFileA. One that hands out file handles of its own must override
// CloseHandle as well, or they go to a service that did not open them.
class TForwardingFiles : public platform::TFileServices {
 public:
  explicit TForwardingFiles(platform::TFileServices& inner) : Inner(inner) {}

  std::string GetModuleFileNameA() override { return Inner.GetModuleFileNameA(); }
  platform::DWORD FindFirst(const std::string& path, platform::DWORD attrMask, platform::TSearchRec& rec) override {
    return Inner.FindFirst(path, attrMask, rec);
  }
  void FindClose(platform::TSearchRec& rec) override { Inner.FindClose(rec); }
  platform::DWORD CreateDirectoryA(const std::string& path) override { return Inner.CreateDirectoryA(path); }
  platform::DWORD SetCurrentDirectoryA(const std::string& path) override { return Inner.SetCurrentDirectoryA(path); }
  bool FileExists(const std::string& name) override { return Inner.FileExists(name); }
  bool DeleteFileA(const std::string& name) override { return Inner.DeleteFileA(name); }
  bool MoveFileA(const std::string& from, const std::string& to) override { return Inner.MoveFileA(from, to); }
  // error is passed on by reference, so the caller sees what the inner service wrote there.
  platform::FileHandle CreateFileA(const std::string& name, platform::DWORD& error) override {
    return Inner.CreateFileA(name, error);
  }
  platform::FileHandle OpenLockFile(const std::string& name, platform::DWORD& error) override {
    return Inner.OpenLockFile(name, error);
  }
  platform::DWORD CloseHandle(platform::FileHandle file) override { return Inner.CloseHandle(file); }
  platform::DWORD FileSha256(const std::string& name, platform::TSha256& digest, std::uint64_t& length) override {
    return Inner.FileSha256(name, digest, length);
  }

 private:
  // Held by reference and not owned: the wrapped service must outlive this object.
  platform::TFileServices& Inner;
};
