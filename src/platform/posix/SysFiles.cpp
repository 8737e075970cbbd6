/*
 * Moves bytes between descriptors and the codec, and replaces files through a temporary neighbour.
 * The writer fills one block at a time. A full block is written in the caller's thread, or passes
 * through FFull to a worker that writes it or shows it to the tap and returns it through FFree.
 * FMutex guards both queues and FDone once a worker runs, and the first error is the one kept. A
 * replacement runs Begin(), writes to Fd(), then Commit(), or Sync(), the caller's own rename and
 * Committed().
 */
#include "platform/posix/SysFiles.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/Sys.h"

namespace platform::posix::sys {

// ---------------------------------------------------------------------------------------- TFdReader

ptrdiff_t TFdReader::Read(uint8_t* buffer, size_t size) {
  const ssize_t got = sys::Read(FFd, buffer, size);
  if (got < 0) Error = errno;
  return got;
}

// ---------------------------------------------------------------------------------------- TFdWriter

TFdWriter::TFdWriter(int fd, bool onThread, TWrittenTap* tap) : FFd(fd), FOnThread(onThread), FTap(tap) {
  FBlocks[0].Data.reset(new uint8_t[kBlockSize]);
  FCurrent = &FBlocks[0];
  // One block is enough for writes in the caller's thread; a tap gets its thread once a second block is due.
  if (FOnThread) StartWorker();
}

TFdWriter::~TFdWriter() { TapDone(); }

void TFdWriter::TapDone() {
  Finish();
  // With FOnThread, Finish() has already joined the worker; a tap-only worker is still joinable
  // here and must end before the blocks it reads are freed.
  if (FWorker.joinable()) FWorker.join();
}

void TFdWriter::StartWorker() {
  for (size_t i = 1; i < kBlockCount; ++i) {
    FBlocks[i].Data.reset(new uint8_t[kBlockSize]);
    // Block 0 stays with the caller, so three blocks start out free. They are queued before the
    // thread exists, so no lock is needed.
    FFree.push_back(&FBlocks[i]);
  }
  FWorker = std::thread([this] { Drain(); });
}

int TFdWriter::Put(const uint8_t* data, size_t size) {
  if (!WriteAll(FFd, data, size)) return errno;
  FWritten += size;
  // With full blocks of 256 KiB the eighth reaches 2 MiB and starts the writeback of those eight.
  // The result is ignored because this only gives the disk a head start.
  if (FWritten - FStarted >= kWritebackStep) {
    SyncFileRange(FFd, static_cast<off_t>(FStarted), static_cast<off_t>(FWritten - FStarted), SYNC_FILE_RANGE_WRITE);
    FStarted = FWritten;
  }
  return 0;
}

bool TFdWriter::Failed() {
  std::lock_guard lock(FMutex);
  return Error != 0;
}

void TFdWriter::SetError(int error) {
  std::lock_guard lock(FMutex);
  if (Error == 0) Error = error;
}

bool TFdWriter::Write(const uint8_t* buffer, size_t size) {
  while (size > 0) {
    if (FCurrent == nullptr) return false;  // finished
    // A full block leaves only when more bytes arrive, so a file of exactly 256 KiB stays here
    // until Finish() and needs no worker.
    if (FCurrent->Length == kBlockSize && !HandOver()) return false;
    const size_t k = std::min(size, kBlockSize - FCurrent->Length);
    std::memcpy(FCurrent->Data.get() + FCurrent->Length, buffer, k);
    FCurrent->Length += k;
    buffer += k;
    size -= k;
  }
  return !Failed();
}

// The full current block on its way, and an empty one to fill.
bool TFdWriter::HandOver() {
  if (!FOnThread) {
    if (const int error = Failed() ? 0 : Put(FCurrent->Data.get(), FCurrent->Length); error != 0) SetError(error);
    if (FTap == nullptr || Failed()) {
      FCurrent->Length = 0;
      return !Failed();
    }
    if (!FWorker.joinable()) StartWorker();
  }
  // To the thread that writes it or hands it to the tap.
  std::unique_lock lock(FMutex);
  FFull.push_back(FCurrent);
  FChanged.notify_all();
  // Waits while the worker holds all the other blocks, which bounds memory. It ends after a
  // failure too, since Drain() still returns blocks it no longer writes.
  FChanged.wait(lock, [this] { return !FFree.empty(); });
  FCurrent = FFree.front();
  FFree.pop_front();
  FCurrent->Length = 0;
  return Error == 0;
}

void TFdWriter::Drain() {
  for (;;) {
    TBlock* block;
    bool failed;
    {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, [this] { return !FFull.empty() || FDone; });
      // FDone ends the loop only once the queue is empty, so blocks queued before Finish() are
      // still handled.
      if (FFull.empty()) return;
      block = FFull.front();
      FFull.pop_front();
      failed = Error != 0;  // after a failure nothing more goes out
    }
    // Without FOnThread the caller has already written this block, and only the tap is still to
    // see it.
    const int error = failed || !FOnThread ? 0 : Put(block->Data.get(), block->Length);
    if (!failed && error == 0 && FTap != nullptr) FTap->Take(block->Data.get(), block->Length);
    {
      std::lock_guard lock(FMutex);
      if (error != 0 && Error == 0) Error = error;
      FFree.push_back(block);
    }
    FChanged.notify_all();
  }
}

bool TFdWriter::Finish() {
  if (FCurrent == nullptr) return !Failed();
  if (!FOnThread) {
    if (!Failed() && FCurrent->Length > 0)
      if (const int error = Put(FCurrent->Data.get(), FCurrent->Length); error != 0) SetError(error);
    // An emptied block is neither queued nor shown to the tap.
    if (Failed()) FCurrent->Length = 0;
    if (!FWorker.joinable()) {
      if (FTap != nullptr && FCurrent->Length > 0) FTap->Take(FCurrent->Data.get(), FCurrent->Length);
      FCurrent = nullptr;
      return !Failed();
    }
  }
  {
    std::lock_guard lock(FMutex);
    if (FCurrent->Length > 0) FFull.push_back(FCurrent);
    // Null marks the writer finished: a later Write() returns false and a later Finish() only
    // reports the result.
    FCurrent = nullptr;
    FDone = true;
  }
  FChanged.notify_all();
  // The writes of the caller's thread are all made; only the writer's own must be waited for.
  if (FOnThread) FWorker.join();
  return !Failed();
}

// ------------------------------------------------------------------------------------- TReplacement

int TReplacement::Begin(const std::string& path, mode_t mode) {
  Discard();
  const size_t slash = path.rfind('/');
  FPath = path;
  // "a" gives folder ".", "/a" gives "/", and "/d/a" gives "/d" with a temporary name like
  // "/d/.a.XXXXXX". Staying in one folder lets rename work without crossing file systems.
  FFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = FFolder + "/." + base + ".XXXXXX";
  const int fd = Mkostemp(temp, O_CLOEXEC);
  if (fd < 0) return errno;
  FFd = fd;
  FTemp = std::move(temp);
  // mkostemp creates the file with its own narrow mode, and fchmod, unlike open, is not subject to
  // the umask.
  if (Fchmod(FFd, mode) != 0) {
    const int error = errno;
    Discard();
    return error;
  }
  return 0;
}

int TReplacement::Sync() {
  const int fd = FFd;
  // Forgotten before the close, so that a later Discard() cannot close a number the system has
  // since given to another file.
  FFd = -1;
  const int error = Fsync(fd) == 0 ? 0 : errno;
  // Linux releases the descriptor even when close reports an error (a delayed write failure).
  if (Close(fd) != 0 && error == 0) return errno;
  return error;
}

int TReplacement::Commit() {
  if (const int error = Sync()) return error;
  if (Rename(FTemp.c_str(), FPath.c_str()) != 0) return errno;
  Committed();
  return 0;
}

void TReplacement::Committed() {
  // Cleared so that Discard() has no name left to unlink; after a failed rename it stays set and
  // the temporary file is removed.
  FTemp.clear();
  SyncFolder(FFolder);
}

void TReplacement::Discard() {
  if (FFd >= 0) Close(FFd);
  FFd = -1;
  if (!FTemp.empty()) Unlink(FTemp.c_str());
  FTemp.clear();
}

}  // namespace platform::posix::sys
