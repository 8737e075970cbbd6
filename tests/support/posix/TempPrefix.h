// A prefix folder of its own for each test program or test, removed with everything below it.
#pragma once

#include <string>

namespace posix_test {

class TTempPrefix {
 public:
  TTempPrefix();
  TTempPrefix(const TTempPrefix&) = delete;
  TTempPrefix& operator=(const TTempPrefix&) = delete;
  ~TTempPrefix();
  const std::string& Root() const { return FRoot; }

 private:
  std::string FRoot;
};

// Removes a host tree, giving back first whatever permission a test took away.
void RemoveTree(const std::string& path);

// Writes a host file with exactly these bytes; false on failure.
bool WriteHostFile(const std::string& path, const std::string& bytes);
// Reads a host file whole; false when it cannot be read.
bool ReadHostFile(const std::string& path, std::string& bytes);

}  // namespace posix_test
