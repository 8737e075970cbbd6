#include "ProgmanDesktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "PeIcon.h"
#include "PngFile.h"
#include "platform/Cp1252.h"
#include "platform/posix/DdeWire.h"
#include "platform/posix/PosixRegistry.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/RegFile.h"
#include "vcl/fltk/DibImage.h"

extern char** environ;

namespace progman {

namespace fs = std::filesystem;
namespace cp1252 = platform::cp1252;
using platform::posix::TRegKey;
using platform::posix::TRegStore;

namespace {

constexpr const char* Ours = "amvo-setup";  // the first word of every file name of ours

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t more = c < 0x80                 ? 0
                             : c >= 0xC2 && c <= 0xDF ? 1
                             : (c & 0xF0) == 0xE0     ? 2
                             : c >= 0xF0 && c <= 0xF4 ? 3
                                                      : 9;
    if (more == 9 || i + more >= text.size() + (more == 0)) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// A name in a file name: upcased as Windows compares names, [A-Z0-9] as they are, any other byte _HH,
// so that two names differing only in case share a file and no two other names do.
std::string Token(const std::string& name1252) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name1252) {
    const unsigned char u = cp1252::ToUpper(static_cast<unsigned char>(c));
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
      out += static_cast<char>(u);
    } else {
      out += '_';
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

// A string value of an entry: backslashes doubled; the caller keeps control characters out.
std::string EntryString(const std::string& utf8) {
  std::string out;
  for (char c : utf8) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::string XmlText(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A title or description for the desktop: UTF-8, every control character a blank.
std::string DisplayText(const std::string& text1252) {
  std::string out = cp1252::ToUtf8(text1252);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The data of a string value up to its first zero byte.
std::string StringValue(const TRegKey* key, const char* name) {
  if (!key) return {};
  const auto* value = key->FindValue(name);
  if (!value || (value->Type != platform::RegSz && value->Type != 2 /* REG_EXPAND_SZ */)) return {};
  // The store holds strings in UTF-16, as Wine does; the stand-in works in 1252, as the program does.
  const std::string text = platform::posix::AnsiData(value->Data);
  return text.substr(0, text.find('\0'));
}

const TRegKey* Walk(const TRegKey* key, std::initializer_list<const char*> names) {
  for (const char* name : names) key = key ? key->FindSubkey(name) : nullptr;
  return key;
}

// The MIME type of a registry class: application/x-<class>, lowered, with what a type name cannot hold as
// "_"; its package file and icon are named after it.
std::string TypeSuffix(const std::string& class1252) {
  std::string out;
  for (char c : Lower(class1252))
    out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ? c : '_';
  return out;
}

// An extension a glob can carry as it is: a dot, then letters, digits, "_", "+" or "-".
bool PlainExtension(const std::string& ext) {
  return ext.size() >= 2 && ext.size() <= 32 && ext[0] == '.' && std::all_of(ext.begin() + 1, ext.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
                  c == '-';
         });
}

// The sizes the hicolor theme has folders for; an icon of another size would never be found.
constexpr int ThemeSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 192, 256, 512};

// The PNG files of an icon file or of a program's own icon (Windows path), by size: none when it is no icon or has no
// size the theme knows, or without the prefix's drives. "path,N" names the icon file's path.
std::map<int, std::string> IconPngs(const platform::posix::TPrefix* prefix, std::string winPath) {
  std::map<int, std::string> pngs;
  if (const std::size_t comma = winPath.rfind(','); comma != std::string::npos) winPath.resize(comma);
  std::string host;
  if (!prefix || winPath.empty() || prefix->ToHost(winPath, host) != platform::ErrSuccess) return pngs;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4 * 1024 * 1024) return pngs;
  const std::string bytes = ReadFile(host);
  std::vector<std::uint8_t> icon(bytes.begin(), bytes.end());
  if (!bytes.starts_with(std::string("\0\0\1\0", 4))) icon = ProgramIconFile(icon);  // a program's own icon
  auto fits = [&pngs](int width, int height) {
    return width == height && !pngs.count(width) &&
           std::find(std::begin(ThemeSizes), std::end(ThemeSizes), width) != std::end(ThemeSizes);
  };
  // Pictures stored as PNG already (the large ones of newer icons) are taken as they are.
  auto be32 = [&icon](std::size_t at) {
    const std::uint32_t v = static_cast<std::uint32_t>(icon[at]) << 24 |
                            static_cast<std::uint32_t>(icon[at + 1]) << 16 |
                            static_cast<std::uint32_t>(icon[at + 2]) << 8 | icon[at + 3];
    return v > 4096 ? 0 : static_cast<int>(v);
  };
  const std::size_t count = icon.size() >= 6 ? (icon[4] | icon[5] << 8) : 0;
  for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= icon.size(); ++i) {
    const std::size_t e = 6 + 16 * i;
    const std::size_t size =
        icon[e + 8] | icon[e + 9] << 8 | icon[e + 10] << 16 | static_cast<std::size_t>(icon[e + 11]) << 24;
    const std::size_t at =
        icon[e + 12] | icon[e + 13] << 8 | icon[e + 14] << 16 | static_cast<std::size_t>(icon[e + 15]) << 24;
    if (at > icon.size() || icon.size() - at < size || size < 24 ||
        std::string(icon.begin() + static_cast<std::ptrdiff_t>(at),
                    icon.begin() + static_cast<std::ptrdiff_t>(at + 8)) != "\x89PNG\r\n\x1A\n")
      continue;
    const int width = be32(at + 16), height = be32(at + 20);
    if (fits(width, height))
      pngs[width] = std::string(icon.begin() + static_cast<std::ptrdiff_t>(at),
                                icon.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  for (const auto& image : vcl::fltk::DecodeIconFile(icon)) {
    if (!fits(image.Width, image.Height)) continue;
    std::string png = PngFile(image.Width, image.Height, image.Pixels);
    if (!png.empty()) pngs[image.Width] = std::move(png);
  }
  return pngs;
}

std::string IconPath(int size, const char* context, const std::string& name) {
  const std::string n = std::to_string(size);
  return "icons/hicolor/" + n + "x" + n + "/" + context + "/" + name + ".png";
}

// Starts a tool of the desktop's without a shell, its streams on the null device, in `folder` and given
// "." (so that a folder removed meanwhile is never made again by it): its process, or -1 when it is not
// installed (then nothing needs it done) or could not be started.
pid_t StartTool(const std::string& name, const std::string& folder) {
  const char* path = std::getenv("PATH");
  std::string program;
  for (std::string_view rest = path ? path : "/usr/bin:/bin"; !rest.empty() && program.empty();) {
    std::string_view folder = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(folder.size() + 1, rest.size()));
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = std::string(folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) program = candidate;
  }
  if (program.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string here = ".";
  std::vector<char*> argv{program.data(), here.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// mimeapps.list with each of `owned` types' default taken out of [Default Applications] and `defaults`
// ("type=entry.desktop") put in; every other line kept as it is.
std::string MergeMimeApps(const std::string& old, const std::set<std::string>& owned,
                          const std::vector<std::string>& defaults) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < old.size();) {
    std::size_t end = old.find('\n', start);
    if (end == std::string::npos) end = old.size();
    lines.push_back(old.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  bool inDefaults = false, placed = false;
  auto place = [&] {
    for (const std::string& line : defaults) out += line + "\n";
    placed = true;
  };
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '[') {
      inDefaults = line == "[Default Applications]";
      out += line + "\n";
      if (inDefaults && !placed) place();
      continue;
    }
    if (inDefaults) {
      const std::string key = line.substr(0, line.find('='));
      if (line.find('=') != std::string::npos && owned.count(key)) continue;
    }
    out += line + "\n";
  }
  if (!placed && !defaults.empty()) {
    if (!out.empty() && !out.ends_with("\n\n")) out += "\n";
    out += "[Default Applications]\n";
    place();
  }
  return out;
}

}  // namespace

std::string DesktopDataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/.local/share";
}

TCommandLine SplitCommandLine(const std::string& line, const std::function<bool(const std::string&)>& exists) {
  TCommandLine result;
  std::size_t pos = line.find_first_not_of(" \t");
  if (pos == std::string::npos) return result;
  if (line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    result.Program = line.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
    pos = close == std::string::npos ? line.size() : close + 1;
  } else {
    // Windows tries the text up to each blank in turn, then the whole line.
    std::size_t end = std::string::npos;
    bool found = false;
    for (std::size_t blank = line.find_first_of(" \t", pos); !found && blank != std::string::npos;
         blank = line.find_first_of(" \t", blank + 1))
      if (exists(line.substr(pos, blank - pos))) end = blank, found = true;
    const std::string whole = line.substr(pos);
    if (!found && !exists(whole) && !(whole.size() > 4 && cp1252::SameIgnoringCase(whole.substr(whole.size() - 4), ".exe")))
      end = line.find_first_of(" \t", pos);
    result.Program = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? line.size() : end;
  }
  // The arguments: blanks separate them outside quotes; 2n backslashes before a quote are n and the quote
  // counts, 2n+1 are n and a literal quote; "" inside quotes is one quote.
  std::string arg;
  bool inArg = false, quoted = false;
  for (std::size_t i = pos; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(n / 2, '\\');
        if (n % 2) arg += '"';
        else quoted = !quoted;
      } else {
        arg.append(n, '\\');
        --i;
      }
      inArg = true;
    } else if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') arg += '"', ++i;
      else quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) result.Args.push_back(arg);
      arg.clear();
      inArg = false;
    } else {
      arg += c;
      inArg = true;
    }
  }
  if (inArg) result.Args.push_back(arg);
  return result;
}

std::vector<TDocumentType> DocumentTypes(const TRegStore& store) {
  std::vector<TDocumentType> types;
  std::set<std::u16string> seen;  // an extension's first view wins
  const TRegKey* software = Walk(&store.Top, {platform::posix::RegRootLocalMachine, "Software"});
  // HKEY_CLASSES_ROOT, and the 32-bit program's view of it in a 64-bit Wine prefix.
  for (const TRegKey* classes : {Walk(software, {"Classes"}), Walk(software, {"Classes", "Wow6432Node"}),
                                 Walk(software, {"Wow6432Node", "Classes"})}) {
    if (!classes) continue;
    for (const auto& [folded, extension] : classes->Subkeys()) {
      if (extension->Name.empty() || extension->Name[0] != u'.' || seen.count(folded)) continue;
      const std::string className = StringValue(extension.get(), "");
      const TRegKey* cls = className.empty() ? nullptr : classes->FindSubkey(className);
      const std::string command = StringValue(Walk(cls, {"Shell", "open", "command"}), "");
      if (command.empty()) continue;
      seen.insert(folded);
      types.push_back({platform::posix::Narrow1252(extension->Name), platform::posix::Narrow1252(cls->Name),
                       StringValue(cls, ""), StringValue(Walk(cls, {"DefaultIcon"}), ""), command});
    }
  }
  return types;
}

std::vector<TDocumentType> DocumentTypes(const std::string& prefix) {
  const std::string text = ReadFile(platform::posix::TPosixRegistry(prefix).StorePath());
  TRegStore store;
  platform::posix::ParseRegFile(text, store);
  return DocumentTypes(store);
}

std::string DesktopFileId(const std::string& group, const std::string& title) {
  return std::string(Ours) + "-" + Token(group) + "-" + Token(title) + ".desktop";
}

std::optional<std::string> ExecArgument(const std::string& utf8) {
  if (HasControl(utf8) || !ValidUtf8(utf8)) return std::nullopt;
  std::string escaped;
  bool reserved = utf8.empty();
  for (char c : utf8) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) reserved = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';  // a literal percent, never a field code
    escaped += c;
  }
  return EntryString(reserved ? "\"" + escaped + "\"" : escaped);
}

namespace {

// The prefix as Wine is to be given it: absolute, without "." or ".." levels or a trailing slash.
std::string AbsolutePrefix(const std::string& prefix) {
  std::error_code ec;
  std::string path = fs::absolute(prefix, ec).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

TDesktop::TDesktop(std::string prefix, std::string dataHome)
    : FPrefix(AbsolutePrefix(prefix)), FDataHome(std::move(dataHome)) {}

bool TDesktop::Sync(const std::vector<TProgmanGroup>& groups, const std::vector<TDocumentType>& types) {
  // The prefix's drives, to find the programs and icons; a prefix that is gone is never made again here.
  struct stat devices {};
  const bool drives = lstat((FPrefix + "/dosdevices").c_str(), &devices) == 0 && S_ISDIR(devices.st_mode);
  std::optional<platform::posix::TPrefix> drivesOf;
  if (drives) drivesOf.emplace(FPrefix);
  const platform::posix::TPrefix* prefix = drivesOf ? &*drivesOf : nullptr;
  auto exists = [&](const std::string& winPath) {
    std::string host;
    struct stat st {};
    return prefix && prefix->ToHost(winPath, host) == platform::ErrSuccess && stat(host.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
  };
  std::map<std::string, std::string> files;  // below the data home: path -> content
  std::vector<std::string> defaults;
  std::set<std::string> typesGiven;  // each class goes to the first item that opens it

  // The document types by class, with the program that opens them.
  struct TClass {
    std::string Name, Description, Icon, Program;
    std::vector<std::string> Globs;
  };
  std::vector<TClass> classes;
  for (const TDocumentType& type : types) {
    if (!PlainExtension(type.Extension)) continue;
    auto same = std::find_if(classes.begin(), classes.end(),
                             [&](const TClass& c) { return cp1252::SameIgnoringCase(c.Name, type.Class); });
    if (same == classes.end()) {
      classes.push_back({type.Class, type.Description, type.Icon, SplitCommandLine(type.Command, exists).Program, {}});
      same = classes.end() - 1;
    }
    same->Globs.push_back("*" + Lower(type.Extension));
  }

  for (const TProgmanGroup& group : groups) {
    for (const TProgmanItem& item : group.Items) {
      const TCommandLine command = SplitCommandLine(item.Command, exists);
      if (command.Program.empty()) continue;
      const std::string id = DesktopFileId(group.Name, item.Title);
      const std::string name = id.substr(0, id.size() - 8);
      std::vector<const TClass*> opened;
      for (const TClass& c : classes)
        if (cp1252::SameIgnoringCase(c.Program, command.Program)) opened.push_back(&c);

      std::string exec;
      bool carried = true;
      std::vector<std::string> words{"env", "WINEPREFIX=" + FPrefix, "wine",
                                     cp1252::ToUtf8(command.Program)};
      for (const std::string& arg : command.Args) words.push_back(cp1252::ToUtf8(arg));
      for (const std::string& word : words) {
        auto quoted = ExecArgument(word);
        carried = carried && quoted.has_value();
        if (quoted) exec += (exec.empty() ? "" : " ") + *quoted;
      }
      if (!carried) continue;  // a path no entry can carry safely gets none
      if (!opened.empty()) exec += " %f";

      std::map<int, std::string> pngs;
      std::vector<std::string> sources{item.Icon, command.Program};
      for (const TClass* c : opened) sources.push_back(c->Icon);
      for (const std::string& source : sources)
        if (pngs.empty() && !source.empty()) pngs = IconPngs(prefix, source);
      for (const auto& [size, png] : pngs) files[IconPath(size, "apps", name)] = png;

      std::string program = command.Program.substr(command.Program.find_last_of("\\/:") + 1);
      std::string entry = "[Desktop Entry]\nType=Application\nName=" +
                          EntryString(DisplayText(item.Title.empty() ? program : item.Title)) + "\nExec=" + exec +
                          "\nTryExec=wine\n";
      if (!pngs.empty()) entry += "Icon=" + name + "\n";
      entry += "Categories=Utility;\n";
      // Wine names a program's windows after its file, in lower case.
      const std::string wmClass = DisplayText(Lower(program));
      if (!wmClass.empty() && !HasControl(wmClass)) entry += "StartupWMClass=" + EntryString(wmClass) + "\n";
      std::string mimeTypes;
      for (const TClass* c : opened) {
        const std::string type = "application/x-" + TypeSuffix(c->Name);
        mimeTypes += type + ";";
        if (typesGiven.insert(type).second) defaults.push_back(type + "=" + id);
      }
      if (!mimeTypes.empty()) entry += "MimeType=" + mimeTypes + "\n";
      entry += "Terminal=false\n";
      files["applications/" + std::string(Ours) + "/" + Token(group.Name) + "/" + Token(item.Title) + ".desktop"] =
          entry;
    }
  }

  for (const TClass& c : classes) {
    const std::string suffix = TypeSuffix(c.Name), type = "application/x-" + suffix;
    if (!typesGiven.count(type)) continue;  // no item opens it: nothing on the desktop would
    const std::string icon = std::string(Ours) + "-" + suffix;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                      "  <mime-type type=\"" +
                      type + "\">\n";
    if (!c.Description.empty()) xml += "    <comment>" + XmlText(DisplayText(c.Description)) + "</comment>\n";
    const std::map<int, std::string> pngs = IconPngs(prefix, c.Icon);
    if (!pngs.empty()) xml += "    <icon name=\"" + icon + "\"/>\n";
    for (const std::string& glob : c.Globs) xml += "    <glob pattern=\"" + XmlText(glob) + "\"/>\n";
    xml += "  </mime-type>\n</mime-info>\n";
    files["mime/packages/" + icon + ".xml"] = xml;
    for (const auto& [size, png] : pngs) files[IconPath(size, "mimetypes", icon)] = png;
  }

  // What is ours on the desktop now: every file of ours below the folders above.
  std::error_code ec;
  std::set<std::string> present, ownedTypes;
  auto collect = [&](const std::string& folder, bool recursive) {
    const fs::path root = FDataHome + "/" + folder;
    auto visit = [&](const fs::directory_entry& e) {
      const std::string rel = fs::relative(e.path(), FDataHome, ec).string();
      if (e.is_regular_file(ec) && (recursive || e.path().filename().string().starts_with(Ours))) present.insert(rel);
    };
    if (recursive) {
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) visit(*it);
    } else {
      for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) visit(*it);
    }
    ec.clear();
  };
  collect(std::string("applications/") + Ours, true);
  collect("mime/packages", false);
  for (fs::directory_iterator it(FDataHome + "/icons/hicolor", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string size = "icons/hicolor/" + it->path().filename().string();
    collect(size + "/apps", false);
    collect(size + "/mimetypes", false);
  }
  ec.clear();
  const std::string packages = "mime/packages/" + std::string(Ours) + "-";
  for (const std::string& path : present)
    if (path.starts_with(packages) && path.ends_with(".xml"))
      ownedTypes.insert("application/x-" + path.substr(packages.size(), path.size() - 4 - packages.size()));
  for (const std::string& d : defaults) ownedTypes.insert(d.substr(0, d.find('=')));

  bool ok = true, appsChanged = false, mimeChanged = false;
  auto note = [&](const std::string& path) {
    appsChanged = appsChanged || path.starts_with("applications/");
    mimeChanged = mimeChanged || path.starts_with("mime/");
  };
  for (const auto& [path, text] : files) {
    const std::string full = FDataHome + "/" + path;
    if (ReadFile(full) == text && fs::is_regular_file(full, ec)) continue;
    fs::create_directories(fs::path(full).parent_path(), ec);
    ok = WriteAtomically(fs::path(full).parent_path().string(), fs::path(full).filename().string(), text) && ok;
    note(path);
  }
  for (const std::string& path : present) {
    if (files.count(path)) continue;
    ok = (fs::remove(FDataHome + "/" + path, ec) || !ec) && ok;
    note(path);
  }
  // Folders of groups and items that went, once empty.
  for (bool removed = true; removed;) {
    removed = false;
    for (fs::recursive_directory_iterator it(FDataHome + "/applications/" + Ours, ec), end; !ec && it != end;
         it.increment(ec))
      if (it->is_directory(ec) && fs::is_empty(it->path(), ec)) {
        removed = fs::remove(it->path(), ec);
        break;
      }
    ec.clear();
  }
  fs::remove(FDataHome + "/applications/" + Ours, ec);  // only when empty

  const std::string listPath = FDataHome + "/applications/mimeapps.list";
  const std::string oldList = ReadFile(listPath);
  if (!ownedTypes.empty()) {
    const std::string newList = MergeMimeApps(oldList, ownedTypes, defaults);
    if (newList != oldList) {
      fs::create_directories(FDataHome + "/applications", ec);
      ok = WriteAtomically(FDataHome + "/applications", "mimeapps.list", newList) && ok;
      appsChanged = true;
    }
  }
  FTools[0].Pending = FTools[0].Pending || appsChanged;
  FTools[1].Pending = FTools[1].Pending || mimeChanged;
  Poll();
  return ok;
}

void TDesktop::Poll() {
  for (TTool& tool : FTools) {
    int status = 0;
    if (tool.Pid > 0 && waitpid(tool.Pid, &status, WNOHANG) != 0) tool.Pid = -1;
    // A change made while the tool ran needs another run once it ended.
    if (tool.Pid <= 0 && tool.Pending) {
      tool.Pending = false;
      tool.Pid = StartTool(tool.Name, FDataHome + "/" + tool.Folder);
    }
  }
}

bool TDesktop::Busy() const {
  return std::any_of(std::begin(FTools), std::end(FTools), [](const TTool& t) { return t.Pid > 0 || t.Pending; });
}

TDesktop::~TDesktop() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (Poll(); Busy(); Poll()) {
    if (std::chrono::steady_clock::now() > deadline) {
      for (TTool& tool : FTools)
        if (tool.Pid > 0) kill(tool.Pid, SIGKILL), waitpid(tool.Pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace progman
