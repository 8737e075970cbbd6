// Sample content of the manifest's files and the packer the tests make media with; pure, for both platforms.
#pragma once

#include <string>

namespace samples {

// `plain` packed in the format of the LZ expansion library.
std::string Pack(const std::string& plain, char lastChar = 0);

// The sample content of a manifest entry: distinct per entry and version, a few kilobytes, every byte value.
std::string SampleContent(const std::string& packedName, int version = 1);

}  // namespace samples
