// The registration's cost on a store the size of a real Wine prefix's: the 18 registry rows of the
// setup program's registration (file type and install record) and the proposal's two reads, over the
// real POSIX registry, each change synced to disk as the layer makes it.
//
//   registry_bench ROUNDS [STORE]
//       STORE: a system.reg to start from (a Wine prefix's); without it, one of about 3 MB made here.
//       Prints the store's size, the median time of a registration (all its writes on the disk), the
//       rewrites of the store it made, and the median time of the proposal's reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/PosixRegistry.h"
#include "platform/posix/RegFile.h"

using namespace platform;
using namespace platform::posix;
namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// About 3 MB in Wine's form: keys and values of the kinds a fresh prefix holds.
std::string MadeStore() {
  TRegStore store = FreshRegStore();
  bool created = false;
  for (int k = 0; k < 16000; ++k) {
    TRegKey& key =
        store.Machine()
            .ProvideSubkey(std::string_view("Software"), created)
            .ProvideSubkey(std::string_view("Classes"), created)
            .ProvideSubkey(std::string_view("CLSID"), created)
            .ProvideSubkey(std::string_view("{" + std::to_string(100000 + k) + "-0000-0000-C000-000000000046}"),
                           created);
    key.SetValue(std::string_view(""), RegSz, WideData(std::string("C:\\windows\\system32\\ole32.dll") + '\0'));
    key.SetValue(std::string_view("ThreadingModel"), RegSz, WideData(std::string("Both") + '\0'));
    key.SetValue(std::string_view("Flags"), RegDword, std::string("\1\0\0\0", 4));
  }
  return FormatRegFile(store);
}

void Set(TPosixRegistry& reg, HKEY key, const std::string& name, const std::string& text) {
  const std::string data = text + '\0';
  reg.RegSetValueExA(key, name, RegSz, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
}

HKEY Create(TPosixRegistry& reg, HKEY parent, const std::string& name) {
  HKEY key = 0;
  if (reg.RegCreateKeyExA(parent, name, 0, KeyAllAccess, key, nullptr) != 0) {
    std::fprintf(stderr, "registry_bench: cannot create %s\n", name.c_str());
    std::exit(1);
  }
  return key;
}

// The rows of the registration, in the program's order; the store is flushed when the registry goes.
unsigned Register(const std::string& prefix) {
  TPosixRegistry reg(prefix);
  const std::string dir = "C:\\Program Files\\AMVO";
  HKEY ext = Create(reg, HKeyClassesRoot, ".amk");
  Set(reg, ext, "", "AMVOMap");
  reg.RegCloseKey(ext);
  HKEY cls = Create(reg, HKeyClassesRoot, "AMVOMap");
  Set(reg, cls, "", "Carte AMVO");
  HKEY icon = Create(reg, cls, "DefaultIcon");
  Set(reg, icon, "", dir + "\\docicon.ico");
  reg.RegCloseKey(icon);
  HKEY shell = Create(reg, cls, "Shell"), open = Create(reg, shell, "open"), cmd = Create(reg, open, "command");
  Set(reg, cmd, "", "\"" + dir + "\\amvo.exe\" %1");
  for (HKEY key : {cmd, open, shell, cls}) reg.RegCloseKey(key);
  HKEY software = Create(reg, HKeyLocalMachine, "Software\\Amvo"), amvo = Create(reg, software, "Amvo");
  Set(reg, amvo, "InstallDir", dir);
  Set(reg, amvo, "Version", "6.0");
  Set(reg, amvo, "Language",
      "Fran\xE7"
      "ais");
  reg.RegCloseKey(amvo);
  reg.RegCloseKey(software);
  if (reg.Flush() != 0) {
    std::fprintf(stderr, "registry_bench: the store was not written\n");
    std::exit(1);
  }
  return reg.Rewrites();
}

// The proposal's reads: the record's InstallDir, else ProgramFilesDir.
void Propose(const std::string& prefix) {
  TPosixRegistry reg(prefix);
  for (const char* path : {"Software\\Amvo\\Amvo", "Software\\Microsoft\\Windows\\CurrentVersion"}) {
    HKEY key = 0;
    if (reg.RegOpenKeyExA(HKeyLocalMachine, path, 0, KeyRead, key) != 0) continue;
    BYTE buffer[256];
    DWORD type = 0, size = sizeof buffer;
    reg.RegQueryValueExA(key, "InstallDir", &type, buffer, &size);
    reg.RegCloseKey(key);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: registry_bench ROUNDS [STORE]\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const std::string store = argc > 2 ? Read(argv[2]) : MadeStore();
  const fs::path prefix = fs::temp_directory_path() / ("registry_bench." + std::to_string(getpid()));
  std::vector<double> registration, proposal;
  unsigned rewrites = 0;
  for (int r = 0; r < rounds; ++r) {
    fs::remove_all(prefix);
    fs::create_directories(prefix);
    std::ofstream(prefix / "system.reg", std::ios::binary) << store;
    const auto t0 = std::chrono::steady_clock::now();
    rewrites = Register(prefix.string());
    const auto t1 = std::chrono::steady_clock::now();
    Propose(prefix.string());
    const auto t2 = std::chrono::steady_clock::now();
    registration.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    proposal.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  fs::remove_all(prefix);
  std::printf("store: %zu bytes (%s)\n", store.size(), argc > 2 ? argv[2] : "made by the bench");
  std::printf("registration (18 rows, synced): %.1f ms median of %d, %u rewrites of the store\n", Median(registration),
              rounds, rewrites);
  std::printf("proposal (the record, else ProgramFilesDir): %.1f ms median\n", Median(proposal));
  return 0;
}
