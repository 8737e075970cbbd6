// The logo bitmap and the icon, embedded in the program from the files of this folder.
#pragma once

#include <vector>

namespace res {

// The logo: a Windows bitmap file (227 x 97, 16 colours), as stored in the form description.
const std::vector<unsigned char>& LogoBitmap();

// The application icon: a Windows icon file with a 32 x 32 and a 16 x 16 image of 16 colours.
const std::vector<unsigned char>& IconFile();

}  // namespace res
