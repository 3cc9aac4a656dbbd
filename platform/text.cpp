/*
 * ASCII-only trimming and case-insensitive comparison over string views, with prefix and suffix
 * tests built on SameNoCase.
 */
#include "platform/text.h"

#include <strings.h>

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Empty or all-blank text gives an empty view.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool SameNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so strncasecmp reads no further than either view, and the views
    // need no terminating null.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameNoCase(text.substr(text.size() - suffix.size()), suffix);
}
