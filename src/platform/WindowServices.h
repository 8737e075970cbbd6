// The window services of WinServices as a toolkit backend gives them on a system without Windows.
#pragma once

#include <string>

#include "platform/WinServices.h"

namespace platform {

class TWindowServices {
 public:
  virtual ~TWindowServices() = default;
  virtual int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  virtual bool UpdateWindow(HWND window) = 0;
};

}  // namespace platform
