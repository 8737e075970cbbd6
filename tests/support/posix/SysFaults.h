// Host calls of the POSIX layer failed for one scope, through its table: the Nth call of a run whatever
// its name, or every call of one name. Each call is failed as the host fails it: an open refused, a write
// cut short whose continuation finds the disk full, a close or closedir that reports an error after the
// descriptor is gone all the same, anything else an I/O error. Outside a scope every call is counted and
// its name kept, so a run can be taken apart afterwards. Single-threaded, as the runs it serves are.
#pragma once

#include <dirent.h>

#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/Sys.h"

namespace sysfault {

namespace sys = platform::posix::sys;

struct TState {
  long Count = 0;                  // calls made in the scope so far
  long FailAt = -1;                // the call to fail, from 1; -1 for none
  std::string FailName;            // with FailAt -1: the name whose every call fails
  std::string Failed;              // the name of the first call failed, "" while none was
  long FailedCount = 0;            // how many calls were failed
  bool HalveNext = false;          // the write under way takes half its bytes
  bool CutShort = false;           // the write after a short one finds the disk full
  bool CloseFails = false;         // the close under way reports an error
  std::vector<std::string> Names;  // every call of the scope, in order
};

inline TState& State() {
  static TState state;
  return state;
}

// The errno a call of this name fails with.
inline int ErrorFor(std::string_view name) {
  if (name == "open" || name == "mkdir" || name == "opendir" || name == "chdir") return EACCES;
  if (name == "write") return ENOSPC;
  return EIO;
}

inline int Hook(std::string_view name) {
  TState& s = State();
  ++s.Count;
  s.Names.emplace_back(name);
  if (name == "write" && s.CutShort) {
    s.CutShort = false;
    return ENOSPC;
  }
  const bool fail = s.FailAt > 0 ? s.Count == s.FailAt : !s.FailName.empty() && name == s.FailName;
  if (!fail) return 0;
  if (s.Failed.empty()) s.Failed = name;
  ++s.FailedCount;
  // These are failed by their table entries below, which make the call first.
  if (name == "write") return s.HalveNext = true, 0;
  if (name == "close" || name == "closedir") return s.CloseFails = true, 0;
  return ErrorFor(name);
}

// A write failed in turn takes half its bytes; the next one finds the disk full (above).
inline ssize_t Write(int fd, const void* buffer, size_t size) {
  TState& s = State();
  if (!s.HalveNext) return sys::SystemCalls().Write(fd, buffer, size);
  s.HalveNext = false;
  if (size < 2) return errno = ENOSPC, -1;
  s.CutShort = true;
  return sys::SystemCalls().Write(fd, buffer, size / 2);
}

inline int Close(int fd) {
  const int rc = sys::SystemCalls().Close(fd);
  if (!State().CloseFails) return rc;
  State().CloseFails = false;
  return errno = EIO, -1;
}

inline int Closedir(DIR* dir) {
  const int rc = sys::SystemCalls().Closedir(dir);
  if (!State().CloseFails) return rc;
  State().CloseFails = false;
  return errno = EIO, -1;
}

// For one scope: fails call `failAt` of it (from 1), or with `name` every call of that name; with neither
// (failAt -1, no name) it only counts and records.
class TScope {
 public:
  explicit TScope(long failAt, std::string name = {}) {
    State() = TState{};
    State().FailAt = failAt;
    State().FailName = std::move(name);
    sys::Calls().Write = Write;
    sys::Calls().Close = Close;
    sys::Calls().Closedir = Closedir;
    sys::SetFaultHook(Hook);
  }
  ~TScope() {
    sys::SetFaultHook(nullptr);
    sys::ResetCalls();
  }
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;
};

}  // namespace sysfault
