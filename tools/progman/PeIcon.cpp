/*
 * Finds the first icon group in a PE image held in memory and rebuilds it as a standalone icon
 * file. TPe::Open must succeed before TPe::Data is called, because it sets the section table and
 * resource start that the lookups use. ProgramIconFile fetches the group, then each picture the
 * group names by id, and writes a new directory with file offsets in place of the ids. A second
 * TPe over the group's bytes serves only as a bounds-checked reader and is never opened. Failed
 * reads travel up as empty optionals and end as an empty result or a skipped picture.
 */
#include "PeIcon.h"

#include <optional>

namespace progman {

namespace {

constexpr std::uint32_t RtIcon = 3, RtGroupIcon = 14;
// With Data's limit of 16 MiB a picture, 64 pictures come to 1 GiB, so sizes and offsets fit the
// icon file's 32-bit fields.
constexpr int MaxIcons = 64;

class TPe {
 public:
  explicit TPe(const std::vector<std::uint8_t>& b) : B(b) {}

  std::optional<std::uint32_t> U16(std::size_t at) const {
    // Subtracting from the size avoids the wrap that `at + 2` could have. In 10 bytes, offset 9
    // leaves 1 and gives nothing.
    if (at > B.size() || B.size() - at < 2) return std::nullopt;
    return static_cast<std::uint32_t>(B[at] | B[at + 1] << 8);
  }
  std::optional<std::uint32_t> U32(std::size_t at) const {
    if (at > B.size() || B.size() - at < 4) return std::nullopt;
    return static_cast<std::uint32_t>(B[at]) | static_cast<std::uint32_t>(B[at + 1]) << 8 |
           static_cast<std::uint32_t>(B[at + 2]) << 16 | static_cast<std::uint32_t>(B[at + 3]) << 24;
  }

  // The file offset of a virtual address, through the section that holds it.
  std::optional<std::size_t> Offset(std::uint32_t rva, std::uint32_t size) const {
    for (std::uint32_t i = 0; i < Sections; ++i) {
      const std::size_t s = SectionTable + 40 * static_cast<std::size_t>(i);
      auto va = U32(s + 12), raw = U32(s + 16), pointer = U32(s + 20);
      if (!va || !raw || !pointer) return std::nullopt;
      // The order matters: each unsigned subtraction is reached only once the test before it rules
      // out a wrap. A section at 0x1000 with 0x200 raw bytes at file offset 0x400 puts address
      // 0x1010 at 0x410.
      if (rva < *va || rva - *va >= *raw || *raw - (rva - *va) < size) continue;
      const std::size_t at = static_cast<std::size_t>(*pointer) + (rva - *va);
      if (at > B.size() || B.size() - at < size) return std::nullopt;
      return at;
    }
    return std::nullopt;
  }

  bool Open() {
    if (B.size() < 64 || B[0] != 'M' || B[1] != 'Z') return false;
    auto pe = U32(0x3C);
    if (!pe || !U32(*pe) || *U32(*pe) != 0x00004550) return false;  // "PE\0\0"
    auto sections = U16(*pe + 6), optionalSize = U16(*pe + 20), magic = U16(*pe + 24);
    if (!sections || !optionalSize || !magic) return false;
    const std::size_t optional = *pe + 24;
    // The data directories start 112 bytes into a 64-bit optional header and 96 into a 32-bit one.
    // Any other magic adds 0, which the next line refuses. The 24 bytes checked there are three
    // entries of 8, the third being the resources.
    const std::size_t directories = optional + (*magic == 0x20B ? 112 : *magic == 0x10B ? 96 : 0);
    if (directories == optional || directories + 24 > optional + *optionalSize) return false;
    auto rva = U32(directories + 16), size = U32(directories + 20);  // the resource directory
    Sections = *sections;
    // Sections and SectionTable must be set before the Offset call below, which searches them.
    SectionTable = optional + *optionalSize;
    if (!rva || !size || *size == 0 || Sections > 96) return false;
    auto at = Offset(*rva, 16);
    if (!at) return false;
    Resources = *at;
    return true;
  }

  // The entry of a resource directory (at `dir`, relative to the resources) with the id `id`, or the
  // first entry when `id` is 0; its target, relative too, with the subdirectory bit.
  std::optional<std::uint32_t> Entry(std::uint32_t dir, std::uint32_t id) const {
    auto named = U16(Resources + dir + 12), ids = U16(Resources + dir + 14);
    if (!named || !ids) return std::nullopt;
    for (std::uint32_t i = 0; i < *named + *ids; ++i) {
      const std::size_t e = Resources + dir + 16 + 8 * static_cast<std::size_t>(i);
      auto name = U32(e), target = U32(e + 4);
      if (!name || !target) return std::nullopt;
      // A set high bit marks an entry named by a string, which cannot match a numeric id. With id
      // 0 even such an entry is taken.
      if (id == 0 || (!(*name & 0x80000000u) && *name == id)) return *target;
    }
    return std::nullopt;
  }

  // The data of the first language of type `type`, name `id` (0: the first name): three levels of
  // directories, then the data entry.
  std::optional<std::vector<std::uint8_t>> Data(std::uint32_t type, std::uint32_t id) const {
    // The high bit of a target marks a subdirectory. Requiring it twice and refusing it at the
    // third level fixes the depth, so directories that point back at each other cannot cause a
    // loop.
    auto names = Entry(0, type);
    if (!names || !(*names & 0x80000000u)) return std::nullopt;
    auto languages = Entry(*names & 0x7FFFFFFFu, id);
    if (!languages || !(*languages & 0x80000000u)) return std::nullopt;
    auto leaf = Entry(*languages & 0x7FFFFFFFu, 0);
    if (!leaf || (*leaf & 0x80000000u)) return std::nullopt;
    // The data entry lies relative to the resources, but the address inside it is a virtual one
    // and needs Offset again.
    auto rva = U32(Resources + *leaf), size = U32(Resources + *leaf + 4);
    if (!rva || !size || *size > 16u * 1024 * 1024) return std::nullopt;
    auto at = Offset(*rva, *size);
    if (!at) return std::nullopt;
    return std::vector<std::uint8_t>(B.begin() + static_cast<std::ptrdiff_t>(*at),
                                     B.begin() + static_cast<std::ptrdiff_t>(*at + *size));
  }

  // Only a reference is held, so the vector must outlive the TPe.
  const std::vector<std::uint8_t>& B;
  std::uint32_t Sections = 0;
  std::size_t SectionTable = 0;
  std::size_t Resources = 0;
};

}  // namespace

std::vector<std::uint8_t> ProgramIconFile(const std::vector<std::uint8_t>& program) {
  TPe pe(program);
  if (!pe.Open()) return {};
  auto group = pe.Data(RtGroupIcon, 0);
  if (!group) return {};
  TPe g(*group);
  auto reserved = g.U16(0), kind = g.U16(2), count = g.U16(4);
  if (!reserved || *reserved != 0 || !kind || *kind != 1 || !count || *count == 0 || *count > MaxIcons ||
      group->size() < 6 + 14 * static_cast<std::size_t>(*count))
    return {};
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<std::size_t> entries;  // where each kept picture's entry lies in the group
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t e = 6 + 14 * i;
    auto id = g.U16(e + 12);
    // Id 0 is caught here because Data would take it as a request for the first icon.
    auto picture = id && *id != 0 ? pe.Data(RtIcon, *id) : std::nullopt;
    // A missing picture drops only its own entry. Both vectors grow together, so index i means the
    // same picture in each.
    if (!picture || picture->empty()) continue;
    pictures.push_back(std::move(*picture));
    entries.push_back(e);
  }
  if (pictures.empty()) return {};
  auto put16 = [](std::vector<std::uint8_t>& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  };
  auto put32 = [&](std::vector<std::uint8_t>& out, std::size_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16 & 0xFFFF);
  };
  std::vector<std::uint8_t> file;
  put16(file, 0);
  put16(file, 1);
  put16(file, pictures.size());
  // Offsets count from the start of the file. With two pictures the first lies at 6 + 32 = 38, and
  // if it has 100 bytes the second lies at 138.
  std::size_t offset = 6 + 16 * pictures.size();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // Width, height, colours, reserved, planes, bits: as the group has them; then size and place.
    file.insert(file.end(), group->begin() + static_cast<std::ptrdiff_t>(entries[i]),
                group->begin() + static_cast<std::ptrdiff_t>(entries[i] + 8));
    put32(file, pictures[i].size());
    put32(file, offset);
    offset += pictures[i].size();
  }
  // The pictures must follow in the order of the entries, or the offsets written above would be
  // wrong.
  for (const auto& picture : pictures) file.insert(file.end(), picture.begin(), picture.end());
  return file;
}

}  // namespace progman
