// The icon a Windows program shows for itself: the first icon group of its resources, as an icon file.
#pragma once

#include <cstdint>
#include <vector>

namespace progman {

// `program`: the bytes of a PE file (32 or 64 bits). The icon file (header, directory, pictures) of its
// first RT_GROUP_ICON, the pictures taken from its RT_ICON resources; empty for a file that is no PE, has
// no icon or whose resources do not hold together. Reads nothing outside `program`.
std::vector<std::uint8_t> ProgramIconFile(const std::vector<std::uint8_t>& program);

}  // namespace progman
