// The libFuzzer entry point over one check: a broken promise ends the run with the reason, so libFuzzer
// keeps the input as a crash artefact.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "FuzzChecks.h"

#define FUZZ_TARGET(check)                                                  \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    const std::string why = fuzzcheck::check(data, size);                   \
    if (!why.empty()) {                                                     \
      std::fprintf(stderr, "%s: %s\n", #check, why.c_str());                \
      std::abort();                                                         \
    }                                                                       \
    return 0;                                                               \
  }
