/*
 * Breaks a message into display lines. BreakLines splits it at line feeds and hands each non-empty
 * paragraph to BreakParagraph, which fills lines greedily; KeepLines can then cut the result to a
 * number of lines. Widths come from the caller's function, measured on whole candidate pieces and
 * not summed by character.
 */
#include "vcl/fltk/TextLines.h"

namespace vcl::fltk {

namespace {

// The length in bytes of the UTF-8 character that begins at `at`.
size_t CharLength(const std::string& s, size_t at) {
  size_t n = 1;
  while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

void BreakParagraph(const std::string& text, int maxWidth, const std::function<double(const std::string&)>& width,
                    std::vector<std::string>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start, lastBlank = std::string::npos;
    while (end < text.size()) {
      size_t next = end + CharLength(text, end);
      // The first character of a line skips the width test; without that, one wider than maxWidth
      // would give an empty line and start would never advance.
      if (next - start > CharLength(text, start) && width(text.substr(start, next - start)) > maxWidth) break;
      if (text[end] == ' ') lastBlank = end;
      end = next;
    }
    if (end >= text.size()) {
      lines.push_back(text.substr(start));
      return;
    }
    if (text[end] == ' ') {
      // The line ends just before a blank: the blank goes with the break.
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    } else if (lastBlank != std::string::npos && lastBlank > start) {
      // With room for five unit-wide characters, "ab cdef" overflows at "e" and becomes "ab" and
      // "cdef". A blank at start itself is not used, as it would yield an empty line.
      lines.push_back(text.substr(start, lastBlank - start));
      start = lastBlank + 1;
    } else {
      lines.push_back(text.substr(start, end - start));
      start = end;
    }
  }
}

}  // namespace

std::vector<std::string> BreakLines(const std::string& utf8, int maxWidth,
                                    const std::function<double(const std::string&)>& width) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t feed = utf8.find('\n', start);
    std::string paragraph = utf8.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
    // Two feeds in a row, a trailing feed or an empty input each give an empty line.
    if (paragraph.empty()) lines.emplace_back();
    else BreakParagraph(paragraph, maxWidth, width, lines);
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return lines;
}

std::vector<std::string> KeepLines(std::vector<std::string> lines, size_t maxLines, int maxWidth,
                                   const std::function<double(const std::string&)>& width) {
  if (lines.size() <= maxLines || maxLines == 0) {
    if (maxLines == 0) lines.clear();
    return lines;
  }
  lines.resize(maxLines);
  std::string& last = lines.back();
  const std::string ellipsis = "\xE2\x80\xA6";  // U+2026
  while (!last.empty() && width(last + ellipsis) > maxWidth) {
    size_t cut = last.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
    last.erase(cut);
  }
  // Added even when the whole line has been cut away and the ellipsis alone is too wide.
  last += ellipsis;
  return lines;
}

}  // namespace vcl::fltk
