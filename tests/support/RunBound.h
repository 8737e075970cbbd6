// A bound on something that must end: when it has not finished within the bound, the test process ends
// with a failure, so a run that would hang for ever fails instead of holding the suite. No time is
// measured; the bound is generous and only catches what never ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TRunBound {
 public:
  TRunBound(std::string what, std::chrono::seconds bound)
      : FWhat(std::move(what)), FThread([this, bound] {
          std::unique_lock lock(FMutex);
          if (!FDone.wait_for(lock, bound, [this] { return FFinished; })) {
            std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", FWhat.c_str(),
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~TRunBound() {
    {
      std::lock_guard lock(FMutex);
      FFinished = true;
    }
    FDone.notify_one();
    FThread.join();
  }
  TRunBound(const TRunBound&) = delete;
  TRunBound& operator=(const TRunBound&) = delete;

 private:
  std::string FWhat;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FFinished = false;
  std::thread FThread;
};
