// The start action of the setup window over a large medium, for timing
// against `lzpack -x` over the same packed files.
//
//   start_action_bench prepare BIN TEXT ROOT [SCALE]
//       writes the 17 packed files of the manifest into ROOT/prefix/drive_c/MEDIUM, about 211 MiB
//       expanded (times SCALE), cut from the binary sample BIN and the text sample TEXT
//       and their lengths and digests into ROOT/manifest.txt
//   start_action_bench start ROOT
//       runs the start action (StartBtnClick) on the headless backend with the real POSIX services of
//       the prefix ROOT/prefix, installing into C:\AMVO; each file is checked against ROOT/manifest.txt
//   start_action_bench start-unchecked ROOT
//       the same without the checks: the expansions take no digest, and the digest of each file is taken
//       to be the one expected, unread
//   start_action_bench start-read-back ROOT
//       with the checks, each file's digest read back after its expansion instead of taken as it is written
//       (what the check cost before; not in `make bench`, for a measure by hand)
//   start_action_bench lzpack LZPACK ROOT
//       expands the same files with one `LZPACK -x` process per file into ROOT/prefix/drive_c/LZPACK,
//       under the same names
//
// Exit 0 on success; the start action must end with the success text and
// no error box.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "SetupMn.h"
#include "Texts.h"
#include "lz/Lz.h"
#include "lz/LzMemory.h"
#include "platform/Sha256.h"
#include "platform/posix/PosixServices.h"
#include "platform/posix/PosixStart.h"
#include "vcl/none/NoneBackend.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// Expanded size and kind of each manifest entry, in the manifest's order:
// programs, fonts and symbols from the binary sample, help and maps from the
// text sample.
struct TEntrySize {
  double MiB;
  bool Binary;
};
constexpr TEntrySize EntrySizes[17] = {
    {1, false}, {40, true},  {0.0625, true}, {24, false}, {8, true},   {10, true},  {10, true}, {10, true}, {10, true},
    {2, false}, {16, false}, {16, false},    {16, false}, {16, false}, {16, false}, {8, false}, {8, true},
};
static_assert(std::size(EntrySizes) == std::tuple_size_v<TManifest>);

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "start_action_bench: %s\n", what.c_str());
  std::exit(1);
}

TBytes ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) Die("cannot read " + name);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& name, const TBytes& data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!out) Die("cannot write " + name.string());
}

// `len` bytes of the sample from `from` on, wrapping round at its end.
TBytes Slice(const TBytes& sample, size_t from, size_t len) {
  TBytes out;
  out.reserve(len);
  while (out.size() < len) {
    const size_t at = (from + out.size()) % sample.size();
    const size_t n = std::min(len - out.size(), sample.size() - at);
    out.insert(out.end(), sample.begin() + ptrdiff_t(at), sample.begin() + ptrdiff_t(at + n));
  }
  return out;
}

TBytes Packed(const TBytes& plain, char lastChar) {
  lz::TMemoryReader in(plain);
  lz::TAppendWriter<TBytes> out;
  if (lz::Pack(in, out, uint32_t(plain.size()), lastChar).Status != lz::TStatus::Ok) Die("packing failed");
  return out.Data;
}

// A manifest name (code page 1252, backslashes) as a host path below `root`.
fs::path HostName(const fs::path& root, const std::string& name) {
  std::string host;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      host += '/';
    } else if (u >= 0xA0) {  // the Latin-1 half of code page 1252, as UTF-8
      host += char(0xC0 | (u >> 6));
      host += char(0x80 | (u & 0x3F));
    } else {
      host += c;
    }
  }
  return root / host;
}

// Absolute, since the start action changes the current directory.
fs::path PrefixOf(const std::string& root) { return fs::absolute(root) / "prefix"; }
fs::path DriveC(const std::string& root) { return PrefixOf(root) / "drive_c"; }

int Prepare(const std::string& bin, const std::string& text, const std::string& root, double scale) {
  const TBytes binary = ReadAll(bin);
  const TBytes prose = ReadAll(text);
  if (binary.empty() || prose.empty()) Die("empty sample");
  const fs::path medium = DriveC(root) / "MEDIUM";
  fs::create_directories(medium);
  std::ofstream manifest(fs::path(root) / "manifest.txt", std::ios::trunc);
  double total = 0;
  for (size_t i = 0; i < InstallManifest.size(); ++i) {
    const size_t len = size_t(EntrySizes[i].MiB * scale * 1024 * 1024) + i;  // never two alike
    const TBytes& sample = EntrySizes[i].Binary ? binary : prose;
    const std::string target = InstallManifest[i].TargetName;
    const TBytes plain = Slice(sample, i * 7340033, len);
    WriteAll(medium / InstallManifest[i].PackedName, Packed(plain, target.back()));
    platform::TSha256 digest{};
    if (!platform::Sha256(std::string(plain.begin(), plain.end()), digest)) Die("no SHA-256");
    manifest << plain.size() << " " << platform::HexOf(digest) << "\n";
    total += double(len);
  }
  if (!manifest) Die("cannot write the manifest");
  std::printf("medium: %zu packed files, %.1f MiB expanded, in %s\n", InstallManifest.size(), total / 1024 / 1024,
              medium.c_str());
  return 0;
}

// The table of the medium that Prepare wrote.
TManifest ReadManifest(const std::string& root) {
  std::ifstream in(fs::path(root) / "manifest.txt");
  TManifest manifest = InstallManifest;
  for (TManifestEntry& e : manifest) {
    std::string hex;
    if (!(in >> e.Length >> hex) || hex.size() != 64) Die("no manifest.txt: prepare the medium again");
    for (size_t i = 0; i < e.Sha256.size(); ++i)
      e.Sha256[i] = static_cast<platform::BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return manifest;
}

// The program runs from the medium, as it would from the installation disk. Without the checks, the file
// just expanded is taken to be the entry last opened, unread (and its expansion took no digest: see Start).
class TMediumFiles : public platform::posix::TPosixFileSystem {
 public:
  TMediumFiles(platform::posix::TPrefix& prefix, const TManifest* unchecked)
      : TPosixFileSystem(prefix), FUnchecked(unchecked) {
    SetModuleFileName("C:\\MEDIUM\\setup");
  }
  platform::DWORD OpenForExpansion(const std::string& name, platform::WORD style, int& fd,
                                   platform::posix::TFileId& id) override {
    if (FUnchecked && style == platform::OfRead)
      for (const TManifestEntry& e : *FUnchecked)
        if (name.size() >= std::strlen(e.PackedName) &&
            name.compare(name.size() - std::strlen(e.PackedName), std::string::npos, e.PackedName) == 0)
          FOpened = &e;
    return TPosixFileSystem::OpenForExpansion(name, style, fd, id);
  }
  platform::DWORD FileSha256(const std::string& name, platform::TSha256& digest, std::uint64_t& length) override {
    if (!FUnchecked) return TPosixFileSystem::FileSha256(name, digest, length);
    if (!FOpened) return platform::ErrFileNotFound;
    digest = FOpened->Sha256;
    length = FOpened->Length;
    return platform::ErrSuccess;
  }

 private:
  const TManifest* FUnchecked;
  const TManifestEntry* FOpened = nullptr;
};

// The POSIX services over the bench's prefix, with the file system above; a started program may read the
// registry, so its changes go to the store first.
class TMediumServices {
 public:
  TMediumServices(vcl::none::TNoneBackend& backend, const std::string& prefix, const TManifest* unchecked)
      : FWindow(backend), FPrefix(prefix), FFiles(FPrefix, unchecked), FRegistry(FPrefix.Root()),
        FDde(FPrefix, platform::posix::OwnProgramFolder(), [this] { FRegistry.Flush(); }) {}
  operator platform::TServices() { return {FFiles, FFiles.Lz(), FRegistry, FDde, FWindow}; }
  platform::posix::TPosixFileSystem& Files() { return FFiles; }

 private:
  platform::TWindowServices& FWindow;
  platform::posix::TPrefix FPrefix;
  TMediumFiles FFiles;
  platform::posix::TPosixRegistry FRegistry;
  platform::posix::TPosixDde FDde;
};

enum class TCheck { Written, ReadBack, None };

int Start(const std::string& root, TCheck check) {
  const TManifest manifest = ReadManifest(root);
  vcl::none::TNoneBackend backend;
  TMediumServices services(backend, PrefixOf(root).string(), check == TCheck::None ? &manifest : nullptr);
  if (check != TCheck::Written) services.Files().SetTakesDigests(false);
  vcl::TApplication app(services, backend);
  app.Initialize();
  TSetupFm* form = app.CreateForm<TSetupFm>();
  form->Manifest = &manifest;
  form->Show();
  form->DirB.SetText("C:\\AMVO");
  form->StartBtn.Click();
  for (const auto& box : backend.Boxes)
    if (box.Caption == texts::ReportCaption.Str()) Die("the start action reported: " + box.Text);
  if (form->DirL.Caption() != texts::Success.Str()) Die("the start action did not end with its success text");
  return 0;
}

int ExpandEach(const std::string& lzpack, const std::string& root) {
  const fs::path medium = DriveC(root) / "MEDIUM";
  const fs::path target = DriveC(root) / "LZPACK";
  fs::create_directories(target / "symbol");
  for (const auto& entry : InstallManifest) {
    const std::string src = (medium / entry.PackedName).string();
    const std::string dst = HostName(target, entry.TargetName).string();
    const char* argv[] = {lzpack.c_str(), "-x", src.c_str(), dst.c_str(), nullptr};
    pid_t pid;
    const int err = ::posix_spawn(&pid, lzpack.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
    if (err != 0) Die(lzpack + ": " + std::strerror(err));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) Die("waitpid: " + std::string(std::strerror(errno)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(lzpack + " -x " + src + " failed");
  }
  return 0;
}

int Usage() {
  std::fputs("usage: start_action_bench prepare BIN TEXT ROOT [SCALE]\n"
             "       start_action_bench start ROOT\n"
             "       start_action_bench start-unchecked ROOT\n"
             "       start_action_bench start-read-back ROOT\n"
             "       start_action_bench lzpack LZPACK ROOT\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "prepare" && (argc == 5 || argc == 6))
      return Prepare(argv[2], argv[3], argv[4], argc == 6 ? std::stod(argv[5]) : 1.0);
    if (mode == "start" && argc == 3) return Start(argv[2], TCheck::Written);
    if (mode == "start-unchecked" && argc == 3) return Start(argv[2], TCheck::None);
    if (mode == "start-read-back" && argc == 3) return Start(argv[2], TCheck::ReadBack);
    if (mode == "lzpack" && argc == 4) return ExpandEach(argv[2], argv[3]);
  } catch (const std::exception& e) {
    Die(e.what());
  }
  return Usage();
}
