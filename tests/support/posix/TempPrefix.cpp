/*
 * Makes a uniquely named host folder under TMPDIR, or /tmp when that is unset or empty, and
 * removes it in two stages: walks that restore the owner's access, then one that deletes from the
 * bottom up.
 */
#include "support/posix/TempPrefix.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace posix_test {

namespace {

int GiveBack(const char* path, const struct stat* st, int type, FTW*) {
  // FTW_DNR marks a folder that could not be read. Only the owner's bits are added, so 0055
  // becomes 0755.
  if (type == FTW_D || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}

int RemoveOne(const char* path, const struct stat*, int type, FTW*) {
  // FTW_DEPTH reports a folder after its content, so rmdir meets it already emptied.
  if (type == FTW_DP) rmdir(path);
  else unlink(path);
  return 0;
}

}  // namespace

TTempPrefix::TTempPrefix() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/setup-prefix-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  FRoot = pattern;
}

TTempPrefix::~TTempPrefix() { RemoveTree(FRoot); }

void RemoveTree(const std::string& path) {
  // Permissions come back level by level: a folder must be enterable before its content is visited.
  for (int pass = 0; pass < 4; ++pass) nftw(path.c_str(), GiveBack, 16, FTW_PHYS);
  nftw(path.c_str(), RemoveOne, 16, FTW_PHYS | FTW_DEPTH);
}

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here lets a failure to write buffered bytes reach the result.
  return static_cast<bool>(out.flush());
}

bool ReadHostFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace posix_test
