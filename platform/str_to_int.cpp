/*
 * Parses decimal text into an int: the sign is taken here, from_chars reads only digits into a
 * long long, and the signed result is range-checked.
 */
#include "platform/str_to_int.h"

#include <charconv>
#include <climits>

int StrToInt(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a leading '-' but not '+'; accept both signs explicitly.
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    long long magnitude = 0;
    // Requiring a digit after the sign rejects "+-5" and "--5", whose second '-' from_chars would
    // accept.
    bool ok = first != last && *first >= '0' && *first <= '9';
    if (ok) {
        auto [end, error] = std::from_chars(first, last, magnitude);
        ok = error == std::errc() && end == last;
    }
    // "-2147483648" gives magnitude 2147483648, which negates to INT_MIN and passes the range
    // check.
    const long long value = negative ? -magnitude : magnitude;
    if (!ok || value < INT_MIN || value > INT_MAX) throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(value);
}
