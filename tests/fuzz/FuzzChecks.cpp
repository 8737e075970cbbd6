#include "FuzzChecks.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ProgmanCommands.h"
#include "lz/LzTestSupport.h"
#include "platform/posix/PosixLz.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/RegFile.h"

namespace fuzzcheck {

namespace {

using lztest::TBytes;

// --- the codec

std::string CheckCodec(const TBytes& file, size_t chunk, lz::TResult& r, TBytes& expanded) {
  lztest::TMemReader in(file, chunk);
  lztest::TMemWriter out;
  r = lz::Expand(in, out);
  expanded = out.Data;
  if (r.Written != out.Data.size()) return "Written differs from the bytes the writer took";
  if (r.Status == lz::TStatus::ReadError || r.Status == lz::TStatus::WriteError)
    return "an I/O error from memory that never fails";
  lz::THeader h;
  const bool hasHeader = lz::ParseHeader(file.data(), file.size(), h);
  if (hasHeader && r.Written > h.Length) return "wrote past the header's length";
  if (r.Status != lz::TStatus::Ok) return "";
  if (!hasHeader) return "Ok without a header";
  if (r.Written != h.Length) return "Ok with a length other than the header's";
  TBytes back;
  if (lztest::ExpandBytes(lztest::PackBytes(out.Data), back).Status != lz::TStatus::Ok || back != out.Data)
    return "the expanded bytes do not survive packing";
  return "";
}

// --- the LZ service of the POSIX layer, over memory files

int MemFile(const TBytes& bytes) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

platform::posix::TFileId IdOf(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return {st.st_dev, st.st_ino};
}

TBytes ReadBack(int fd) {
  struct stat st {};
  fstat(fd, &st);
  TBytes bytes(static_cast<size_t>(st.st_size));
  if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) != st.st_size) bytes.clear();
  return bytes;
}

std::string CheckService(const TBytes& file, const lz::TResult& codec, const TBytes& expanded) {
  int in = MemFile(file), out = MemFile({});
  if (in < 0 || out < 0) {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return "";  // no memory file: nothing to compare
  }
  int outView = dup(out);
  platform::posix::TLzService lzs;
  const int source = lzs.AdoptForRead(in, IdOf(in));
  const int dest = lzs.AdoptForWrite(out, IdOf(out));
  const platform::LONG copied = lzs.LZCopy(source, dest);
  lzs.LZClose(source);
  lzs.LZClose(dest);
  const TBytes written = outView >= 0 ? ReadBack(outView) : TBytes{};
  if (outView >= 0) close(outView);
  if (outView < 0) return "";

  if (!lz::HasSignature(file.data(), file.size())) {
    if (copied != static_cast<platform::LONG>(file.size()) || written != file)
      return "a file without the signature was not copied as it is";
    return "";
  }
  // The signature without a whole, known header is a damaged packed file, never a plain one.
  const bool ok = codec.Status == lz::TStatus::Ok;
  if (!ok) return copied == platform::LzErrorRead ? "" : "the service accepted what the codec refused";
  if (copied != static_cast<platform::LONG>(expanded.size()) || written != expanded)
    return "the service and the codec expand differently";
  return "";
}

// --- the command text

std::string Quote(const std::string& arg) {
  std::string q = "\"";
  for (char c : arg) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + '"';
}

std::string Plain(const std::vector<progman::TProgmanCommand>& commands) {
  std::string text;
  for (const auto& c : commands) {
    text += "[" + c.Name + "(";
    for (size_t i = 0; i < c.Args.size(); ++i) text += (i ? "," : "") + Quote(c.Args[i]);
    text += ")]";
  }
  return text;
}

// --- the store

// The deepest level below a root and the longest key name in the store.
void Extent(const platform::posix::TRegStore& store, size_t& depth, size_t& longest) {
  depth = longest = 0;
  std::vector<std::pair<const platform::posix::TRegKey*, size_t>> pending;
  for (const auto& [folded, root] : store.Top.Subkeys()) pending.emplace_back(root.get(), 0);
  while (!pending.empty()) {
    auto [key, level] = pending.back();
    pending.pop_back();
    depth = std::max(depth, level);
    if (level > 0) longest = std::max(longest, key->Name.size());
    for (const auto& [folded, sub] : key->Subkeys()) pending.emplace_back(sub.get(), level + 1);
  }
}

// --- host names

// One prefix for the whole run, with a drive D: inside drive C: so that the longest mapping is explored
// too. libFuzzer ends the process without unwinding, so the folder goes at exit.
std::string FuzzPrefixRoot;

void RemoveFuzzPrefix() {
  std::error_code ignored;
  if (!FuzzPrefixRoot.empty()) std::filesystem::remove_all(FuzzPrefixRoot, ignored);
}

const platform::posix::TPrefix& FuzzPrefix(std::string& driveC, std::string& driveD) {
  static std::string c, d;
  static const platform::posix::TPrefix* prefix = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostnames.XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    std::string root = made ? made : "/nonexistent";
    if (made) {
      FuzzPrefixRoot = root;
      std::atexit(RemoveFuzzPrefix);
    }
    auto* p = new platform::posix::TPrefix(root);
    std::error_code ignored;
    std::filesystem::create_directories(root + "/drive_c/deep", ignored);
    std::filesystem::create_symlink("../drive_c/deep", root + "/dosdevices/d:", ignored);
    c = std::filesystem::canonical(root + "/drive_c", ignored).string();
    d = c + "/deep";
    return p;
  }();
  driveC = c;
  driveD = d;
  return *prefix;
}

}  // namespace

std::string CheckLzExpand(const uint8_t* data, size_t size) {
  const TBytes file(data, data + size);
  // The first byte picks the read size, so short reads are explored too.
  lz::TResult r;
  TBytes expanded;
  if (std::string why = CheckCodec(file, size > 0 ? 1 + data[0] % 64 : 1, r, expanded); !why.empty()) return why;
  return CheckService(file, r, expanded);
}

std::string CheckRegFile(const uint8_t* data, size_t size) {
  using namespace platform::posix;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TRegStore first;
  const TRegParseResult parsed = ParseRegFile(text, first);
  if (parsed.Clean != parsed.Problems.empty()) return "Clean disagrees with the list of problems";
  size_t depth = 0, longest = 0;
  Extent(first, depth, longest);
  if (depth > RegMaxKeyDepth) return "a key deeper than 512 levels was kept";
  if (longest > RegMaxKeyName) return "a key name longer than 255 characters was kept";
  const std::string saved = FormatRegFile(first);
  // Each key line or value line comes out at most a few times longer (an escape for a byte past ASCII, the
  // time stamps of a key line written anew, Software\Classes for HKEY_CLASSES_ROOT), never once per level
  // above it; Wine's header is written even for a store that holds nothing.
  if (saved.size() > 8 * size + 128) return "the saved store is far larger than the file it was read from";
  TRegStore second;
  const TRegParseResult again = ParseRegFile(saved, second);
  if (!again.Clean) return "the saved store does not load cleanly: " + again.Problems.front();
  if (!(first == second)) return "load, save and load again changed the store";
  if (FormatRegFile(second) != saved) return "saving the reloaded store gave other text";
  return "";
}

std::string CheckHostNames(const uint8_t* data, size_t size) {
  std::string c, d;
  const platform::posix::TPrefix& prefix = FuzzPrefix(c, d);
  if (size == 0) return "";
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (rest.find('\0') != std::string::npos) return "";  // a host path ends at its first zero byte
  std::string host;
  switch (data[0] % 4) {
    case 0: host = c + "/" + rest; break;
    case 1: host = d + "/" + rest; break;
    case 2: host = "/" + rest; break;
    default: host = rest; break;  // relative or anything
  }
  std::string win, back;
  const bool mapped = prefix.ToWindows(host, win);
  if (mapped) {
    if (prefix.ToHost(win, back) != platform::ErrSuccess) return "the Windows name " + win + " has no host path";
    if (back != host) return host + " maps to " + win + ", which leads to " + back;
    return "";
  }
  if (!win.empty() && prefix.ToHost(win, back) == platform::ErrSuccess)
    return host + " was refused, but its name " + win + " leads to " + back;
  return "";
}

std::string CheckProgmanCommands(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto commands = progman::ParseProgmanCommands(text);
  for (const auto& c : commands)
    if (c.Name.empty()) return "a command without a name";
  if (progman::ParseProgmanCommands(Plain(commands)) != commands)
    return "the commands found do not read back from their plain form";
  return "";
}

}  // namespace fuzzcheck
