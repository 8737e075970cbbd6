// Breaking a message into lines of a given width, as a message box shows it. Pure: the width of a piece of
// text comes from the caller, so the rule is tested without a display.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl::fltk {

// The lines of `utf8` no wider than `maxWidth`: broken at each line feed, else after the last blank that
// fits (the blank itself is dropped), else, in a name with no blank, before the first character that does
// not fit. A line holds at least one character, so a character wider than `maxWidth` gets a line of its own.
std::vector<std::string> BreakLines(const std::string& utf8, int maxWidth,
                                    const std::function<double(const std::string&)>& width);

// At most `maxLines` of `lines`; when some are left out, the last one kept ends in an ellipsis within
// `maxWidth`.
std::vector<std::string> KeepLines(std::vector<std::string> lines, size_t maxLines, int maxWidth,
                                   const std::function<double(const std::string&)>& width);

}  // namespace vcl::fltk
