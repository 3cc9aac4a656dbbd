#include "platform/net/idn.h"

#include "platform/exception.h"

#include <idn2.h>

#include <algorithm>
#include <memory>
#include <new>

namespace net {

std::string AsciiHostName(const std::string& host) {
    if (std::all_of(host.begin(), host.end(), [](unsigned char c) { return c < 0x80; })) return host;
    char* converted = nullptr;
    int status = idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (status != IDN2_OK) {
        // Names such as "☃.example" were valid under IDNA 2003, whose mapping the transitional
        // processing keeps.
        const int first = status;
        status = idn2_to_ascii_8z(host.c_str(), &converted, IDN2_TRANSITIONAL);
        if (status != IDN2_OK) status = first;
    }
    if (status == IDN2_MALLOC) throw std::bad_alloc();
    if (status != IDN2_OK)
        throw Exception("Host '" + host + "' is not a valid internationalised domain name: " + idn2_strerror(status));
    const std::unique_ptr<char, decltype(&idn2_free)> owned(converted, idn2_free);
    return converted;
}

}  // namespace net
