#include "platform/posix/PosixLz.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "lz/Lz.h"
#include "platform/Sha256.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/Sys.h"
#include "platform/posix/SysFiles.h"

namespace platform::posix {

namespace {

constexpr size_t kCopyBufferSize = 256 * 1024;

// The expanded file carries the packed file's last-write time, as LZCopy gives it on Windows.
void CopyModifiedTime(int inFd, int outFd) {
  struct stat st {};
  if (sys::Fstat(inFd, st) != 0) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  sys::Futimens(outFd, times);  // a destination that refuses it (NUL) keeps its own time
}

// A destination that cannot be synced at all (NUL, a pipe: EINVAL or EROFS) keeps nothing to lose.
bool SyncData(int fd) { return sys::Fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

LONG ClampCount(uint64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<LONG>(n); }

// With `sync`, the file synced while the tap takes its last blocks.
LONG Expanded(int inFd, int outFd, const uint8_t* head, size_t got, sys::TWrittenTap* tap, bool sync) {
  lz::THeader header;
  // The signature without a whole header is a damaged packed file, not a plain one.
  if (!lz::ParseHeader(head, got, header)) return LzErrorRead;
  sys::TFdReader in(inFd);
  sys::TFdWriter out(outFd, false, tap);
  lz::TResult result = lz::ExpandBody(in, out, header.Length);
  if (!out.Finish() && result.Status == lz::TStatus::Ok) result.Status = lz::TStatus::WriteError;
  if (result.Status == lz::TStatus::Ok && sync && !SyncData(outFd)) result.Status = lz::TStatus::WriteError;
  out.TapDone();
  switch (result.Status) {
    case lz::TStatus::Ok: return ClampCount(result.Written);
    case lz::TStatus::WriteError: return LzErrorWrite;
    default: return LzErrorRead;
  }
}

LONG Copied(int inFd, int outFd, const uint8_t* head, size_t got) {
  if (!sys::WriteAll(outFd, head, got)) return LzErrorWrite;
  uint64_t total = got;
  std::vector<uint8_t> buf(kCopyBufferSize);
  for (;;) {
    const ptrdiff_t n = sys::Read(inFd, buf.data(), buf.size());
    if (n < 0) return LzErrorRead;
    if (n == 0) return ClampCount(total);
    if (!sys::WriteAll(outFd, buf.data(), static_cast<size_t>(n))) return LzErrorWrite;
    total += static_cast<uint64_t>(n);
  }
}

// The digest of the bytes the expander wrote, each block as the file took it whole.
class TDigestTap : public sys::TWrittenTap {
 public:
  void Take(const uint8_t* data, size_t size) override {
    FOk = FHasher.Update(data, size) && FOk;
    Length += size;
  }
  bool Finish(TSha256& digest) { return FHasher.Finish(digest) && FOk; }
  uint64_t Length = 0;

 private:
  TSha256Hasher FHasher;
  bool FOk = true;
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

TLzService::~TLzService() {
  for (auto& [handle, entry] : FHandles) sys::Close(entry.Fd);
}

int TLzService::Adopt(int fd, TFileId id, bool forWrite) {
  if (FNext == INT_MAX) {
    sys::Close(fd);
    return LzErrorGlobAlloc;
  }
  const int handle = FNext++;
  FHandles[handle] = THandle{fd, forWrite, id};
  return handle;
}

int TLzService::AdoptForRead(int fd, TFileId id) { return Adopt(fd, id, false); }
int TLzService::AdoptForWrite(int fd, TFileId id) { return Adopt(fd, id, true); }

int TLzService::LZOpenFileA(const std::string& name, WORD style) {
  int fd = -1;
  TFileId id;
  if (!FFiles || FFiles->OpenForExpansion(name, style, fd, id) != ErrSuccess)
    return LzErrorBadInHandle;  // LZOpenFileA's one failure result
  return style == OfRead ? AdoptForRead(fd, id) : AdoptForWrite(fd, id);
}

LONG TLzService::CopyOnce(int inFd, int outFd, sys::TWrittenTap* tap, bool& tapped) {
  uint8_t head[lz::HeaderSize];
  const ptrdiff_t got = sys::ReadFull(inFd, head, sizeof head);
  if (got < 0) return LzErrorRead;
  const auto n = static_cast<size_t>(got);
  tapped = tap != nullptr && lz::HasSignature(head, n);
  if (lz::HasSignature(head, n)) return Expanded(inFd, outFd, head, n, tap, FDurable);
  const LONG copied = Copied(inFd, outFd, head, n);
  return copied >= 0 && FDurable && !SyncData(outFd) ? LzErrorWrite : copied;
}

LONG TLzService::LZCopy(int source, int dest) {
  const auto in = FHandles.find(source);
  if (in == FHandles.end() || in->second.ForWrite) return LzErrorBadInHandle;
  const auto out = FHandles.find(dest);
  if (out == FHandles.end() || !out->second.ForWrite) return LzErrorBadOutHandle;
  THandle& src = in->second;
  if (src.Consumed) return src.Result < 0 ? src.Result : 0;
  src.Consumed = true;
  FWritten.reset();
  TDigestTap tap;
  bool tapped = false;
  // Synced there, on the disk before the caller renames it into place: a power cut after the run's success
  // never leaves an installed file empty or partial. A failed sync is a failed write.
  src.Result = CopyOnce(src.Fd, out->second.Fd, FTakesDigests ? &tap : nullptr, tapped);
  if (src.Result >= 0) CopyModifiedTime(src.Fd, out->second.Fd);
  // The digest stands for the file only while it holds exactly the bytes hashed: written from its start
  // (its size is their count) and not changed since (same change and modification times).
  TWritten written;
  struct stat st {};
  if (src.Result >= 0 && tapped && tap.Finish(written.Digest) && sys::Fstat(out->second.Fd, st) == 0 &&
      st.st_size >= 0 && static_cast<uint64_t>(st.st_size) == tap.Length) {
    written.Dev = st.st_dev;
    written.Ino = st.st_ino;
    written.Length = tap.Length;
    written.Modified = st.st_mtim;
    written.Changed = st.st_ctim;
    FWritten = written;
  }
  return src.Result;
}

bool TLzService::WrittenDigest(const struct stat& st, TSha256& digest, std::uint64_t& length) const {
  if (!FWritten || st.st_dev != FWritten->Dev || st.st_ino != FWritten->Ino || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) != FWritten->Length || !SameTime(st.st_mtim, FWritten->Modified) ||
      !SameTime(st.st_ctim, FWritten->Changed))
    return false;
  digest = FWritten->Digest;
  length = FWritten->Length;
  return true;
}

void TLzService::LZClose(int handle) {
  const auto it = FHandles.find(handle);
  if (it == FHandles.end()) return;
  sys::Close(it->second.Fd);
  FHandles.erase(it);
}

bool TLzService::Holds(const TFileId& id) const {
  for (const auto& [handle, entry] : FHandles) {
    if (entry.Id == id) return true;
  }
  return false;
}

}  // namespace platform::posix
