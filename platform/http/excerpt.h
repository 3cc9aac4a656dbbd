// What a camera sent instead of a picture, said in a few words for the user's message: its
// Content-Type and, for a page of words (text, HTML, XML, JSON), the start of those words.
#pragma once

#include <string>
#include <string_view>

namespace http {

/// Characters of a body's words quoted at most.
constexpr std::size_t kExcerptChars = 120;

/// Whether a body of `contentType` holds words for people: text/*, or an HTML, XML or JSON type.
bool IsWordsType(std::string_view contentType);

/// The words of `body`: markup (tags, comments, scripts and styles) stripped, the common
/// entities read, control characters and bytes that are not UTF-8 dropped, blanks run together;
/// at most kExcerptChars characters, cut at a blank and marked "…" when longer.
std::string WordsExcerpt(std::string_view body);

/// "text/html: \"Device Error\"" for a page of words, "application/octet-stream" for anything
/// else, "no Content-Type" when there is none; the words are quoted also when the body is
/// printable text whatever its type; an empty excerpt is left out.
std::string DescribeBody(std::string_view contentType, std::string_view body);

}  // namespace http
