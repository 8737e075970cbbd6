// What each fuzz target demands of one input. Shared by the libFuzzer programs and by the corpus test,
// which runs every kept input (seeds and the regression cases of crashes found) in the ordinary suites.
// Each check returns "" when the input was handled as promised, else what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// Any bytes as a packed file: the codec never writes past the header's length and is Ok only for exactly
// that length; what expands packs and expands back to itself; the LZ service of the POSIX layer gives the
// same outcome, and copies a file without the signature as it is.
std::string CheckLzExpand(const uint8_t* data, size_t size);

// Any bytes as a registry store file: parsed without a throw; what was kept saves and loads back to the
// same store, cleanly, and saves to the same text again.
std::string CheckRegFile(const uint8_t* data, size_t size);

// Any bytes as Program Manager command text: parsed without a throw; every command found, written back in
// its plain form, parses to the same commands.
std::string CheckProgmanCommands(const uint8_t* data, size_t size);

// Any bytes as a host path below one of a prefix's drives (the first byte picks which): a path that maps to
// a Windows name maps back to exactly itself; one that does not has a name that leads nowhere.
std::string CheckHostNames(const uint8_t* data, size_t size);

}  // namespace fuzzcheck
