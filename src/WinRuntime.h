// What the C++ run time of INSTALL.EXE needs to start on every Windows from XP on (WinRuntime.cpp).
#pragma once

namespace winruntime {

// The 32-bit millisecond count `now` carried over its wraps into 64 bits: `now` plus 2^32 for every time
// the count has gone back since the first call. GetTickCount64 on a system whose kernel32 lacks it.
unsigned long long CarryTickCount(unsigned long now);

// GetTickCount64: the system's where its kernel32 has one (Vista on), GetTickCount carried otherwise.
unsigned long long TickCount64();

}  // namespace winruntime
