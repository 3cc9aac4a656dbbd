/*
 * Turns a response body into a short quote of its words. DescribeBody quotes when the Content-Type
 * names words or the body's first 512 bytes are printable. WordsExcerpt strips markup, reads
 * entities, keeps valid UTF-8 and cuts the result to kExcerptChars characters.
 */
#include "platform/http/excerpt.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>

namespace http {
namespace {

/// The length of the UTF-8 sequence at `text`'s start, 0 when it is not one.
std::size_t Utf8Length(std::string_view text) {
    // Leads 0xC2 to 0xDF start two bytes, 0xE0 to 0xEF three, 0xF0 to 0xF4 four; continuation
    // bytes, 0xC0, 0xC1 and bytes above 0xF4 give 0. The caller never passes an empty view.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A sequence cut short by the body's end counts as not UTF-8.
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

/// Where the element `name` that starts at `at` ("<script ...") ends, past its closing tag.
std::size_t SkipElement(std::string_view body, std::size_t at, std::string_view name) {
    // Each "</" is tested for the name, case aside; an element never closed runs to the body's
    // end.
    for (std::size_t close = body.find("</", at); close != std::string_view::npos; close = body.find("</", close + 2)) {
        if (StartsWithNoCase(body.substr(close + 2), name)) {
            const std::size_t end = body.find('>', close);
            return end == std::string_view::npos ? body.size() : end + 1;
        }
    }
    return body.size();
}

struct Entity {
    const char* name;
    const char* text;
};
// "&nbsp;" maps to a blank, which only marks a word break.
constexpr Entity kEntities[] = {{"&amp;", "&"},   {"&lt;", "<"},  {"&gt;", ">"},
                                {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};

}  // namespace

bool IsWordsType(std::string_view contentType) {
    const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    if (StartsWithNoCase(type, "text/")) return true;
    for (const std::string_view kind : {"html", "xml", "json"}) {
        if (EndsWithNoCase(type, kind)) return true;
    }
    return false;
}

std::string WordsExcerpt(std::string_view body) {
    std::string words;
    bool blank = false;
    const auto add = [&](std::string_view piece) {
        // A blank is written only between two pieces, so leading blanks and runs of them collapse
        // and none trails.
        if (blank && !words.empty()) words += ' ';
        blank = false;
        words.append(piece);
    };
    // Reading stops at 4 × kExcerptChars bytes (480), room for 120 characters of up to four bytes
    // each.
    for (std::size_t at = 0; at < body.size() && words.size() < 4 * kExcerptChars;) {
        const char c = body[at];
        if (c == '<') {
            const std::string_view rest = body.substr(at);
            std::size_t end;
            if (StartsWithNoCase(rest, "<!--")) {
                end = body.find("-->", at);
                end = end == std::string_view::npos ? body.size() : end + 3;
            } else if (StartsWithNoCase(rest, "<script") || StartsWithNoCase(rest, "<style")) {
                end = SkipElement(body, at, StartsWithNoCase(rest, "<script") ? "script" : "style");
            } else {
                end = body.find('>', at);
                end = end == std::string_view::npos ? body.size() : end + 1;
            }
            at = end;
            blank = true;  // a tag parts words ("<td>a</td><td>b</td>")
            continue;
        }
        if (c == '&') {
            bool read = false;
            for (const Entity& entity : kEntities) {
                if (StartsWithNoCase(body.substr(at), entity.name)) {
                    if (entity.text[0] == ' ') blank = true;
                    else add(entity.text);
                    at += std::strlen(entity.name);
                    read = true;
                    break;
                }
            }
            // An '&' that starts no listed entity falls through and is kept as a plain character.
            if (read) continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if (byte <= ' ' || byte == 0x7f) blank = true;  // blanks and control characters
            else add(body.substr(at, 1));
            ++at;
            continue;
        }
        const std::size_t length = Utf8Length(body.substr(at));
        if (length) add(body.substr(at, length));
        // A byte that starts no valid sequence is dropped alone, and reading resumes at the next
        // byte.
        at += length ? length : 1;
    }
    // Whole characters only, cut at a blank where there is one.
    std::size_t characters = 0, cut = 0, lastBlank = 0;
    // Characters are counted by skipping continuation bytes; `cut` becomes the byte offset of the
    // 121st character, staying 0 when there are at most 120.
    for (std::size_t at = 0; at < words.size(); ++at) {
        if ((static_cast<unsigned char>(words[at]) & 0xC0) == 0x80) continue;
        if (characters == kExcerptChars) {
            cut = at;
            break;
        }
        if (words[at] == ' ') lastBlank = at;
        ++characters;
    }
    if (cut == 0) return words;
    // With ASCII words and cut at 120: a last blank at 100 keeps 100 bytes, ending before that
    // blank; a last blank at 40 (not above 60) keeps all 120, splitting a word.
    return words.substr(0, lastBlank > cut / 2 ? lastBlank : cut) + "…";
}

std::string DescribeBody(std::string_view contentType, std::string_view body) {
    const std::string_view type = Trim(contentType);
    // Parameters are dropped: "text/html; charset=utf-8" gives "text/html".
    std::string described = type.empty() ? "no Content-Type" : std::string(Trim(type.substr(0, type.find(';'))));
    // A body of printable text is taken as words whatever its type says (an error page sent
    // as image/jpeg).
    bool words = IsWordsType(type);
    if (!words) {
        // Only the first 512 bytes are tested; tab, CR and LF count as printable, and an empty
        // body is not words.
        const std::string_view start = body.substr(0, 512);
        words = !start.empty() && std::none_of(start.begin(), start.end(), [](unsigned char c) {
            return (c < ' ' && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
        });
    }
    if (!words) return described;
    const std::string excerpt = WordsExcerpt(body);
    // A body of markup only leaves an empty excerpt, so just the type is said.
    return excerpt.empty() ? described : described + ": \"" + excerpt + "\"";
}

}  // namespace http
