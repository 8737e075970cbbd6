// WinServices over the POSIX file system for the contract suite, until the program's own POSIX services
// exist: the file-system and LZ calls reach TPosixFileSystem, every other call aborts (not under contract).
#pragma once

#include <memory>

#include "platform/WinServices.h"
#include "platform/posix/PosixFileSystem.h"

namespace contract {

std::unique_ptr<platform::WinServices> MakePosixContractServices(platform::posix::TPosixFileSystem& fs);

}  // namespace contract
