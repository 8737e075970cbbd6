// The manifest of a medium a test writes, kept beside its packed files for the test programs that run from
// it (the headless and the windowed program block): the real program carries its medium's table built in,
// a test program takes it from the medium it is started from, so that a test may write any content.
#pragma once

#include <string>

#include "SetupMn.h"

namespace hardening {

inline constexpr const char* kManifestFile = "manifest.test";

// Writes each entry's length and digest into `folder`/manifest.test, one line each, in order.
void WriteMediumManifest(const std::string& folder, const TManifest& manifest);
// The program's table with the lengths and digests of `folder`/manifest.test; false (and `manifest`
// untouched) when there is no such file or it is not one this wrote.
bool ReadMediumManifest(const std::string& folder, TManifest& manifest);
// The folder of the running program.
std::string ProgramFolder();

}  // namespace hardening
