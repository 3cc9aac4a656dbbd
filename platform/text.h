// Small text rules shared by the layout reader, the HTTP client and the name lookups: protocol
// words, header names, host names and layout lines compare and trim in ASCII, whatever the
// user's locale.
#pragma once

#include <string_view>

/// `text` without the blanks, tabs, CRs and LFs at either end.
std::string_view Trim(std::string_view text);

/// Whether `a` and `b` are the same but for the case of ASCII letters.
bool SameNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
