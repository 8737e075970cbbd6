// Sample content of the manifest's files and the packer the tests make media with; pure, for both platforms.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "SetupMn.h"

namespace samples {

// `plain` packed in the format of the LZ expansion library.
std::string Pack(const std::string& plain, char lastChar = 0);

// The sample content of a manifest entry: distinct per entry and version, a few kilobytes, every byte value.
std::string SampleContent(const std::string& packedName, int version = 1);

// The program's manifest with each entry's length and digest those of `content(entry)`: the table the
// program of a medium of that content carries.
TManifest ManifestOf(const std::function<std::string(std::size_t entry)>& content);

// The manifest of a medium of the sample content of `version`, made once per version.
const TManifest& SampleManifest(int version = 1);

}  // namespace samples
