#include "platform/net/idn.h"

#include "platform/exception.h"
#include "platform/net/address.h"

#include <idn2.h>

#include <algorithm>
#include <memory>
#include <new>

namespace net {
namespace {

/// `host` converted with libidn2 under `rules` (0, or IDN2_USE_STD3_ASCII_RULES); the status
/// when it cannot be.
int Convert(const std::string& host, int rules, std::string& converted) {
    char* out = nullptr;
    int status = idn2_to_ascii_8z(host.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | rules);
    if (status != IDN2_OK) {
        // Names such as "☃.example" were valid under IDNA 2003, whose mapping the transitional
        // processing keeps.
        const int first = status;
        status = idn2_to_ascii_8z(host.c_str(), &out, IDN2_TRANSITIONAL | rules);
        if (status != IDN2_OK) status = first;
    }
    if (status == IDN2_MALLOC) throw std::bad_alloc();
    if (status != IDN2_OK) return status;
    const std::unique_ptr<char, decltype(&idn2_free)> owned(out, idn2_free);
    converted = out;
    return IDN2_OK;
}

}  // namespace

std::string AsciiHostName(const std::string& host) {
    if (std::all_of(host.begin(), host.end(), [](unsigned char c) { return c < 0x80; })) return host;
    // What the name maps to without the STD3 rules is what it would become where they are not
    // kept (libcurl's own conversion among them): "cam／x.example" would go out as
    // "cam/x.example". Such a name is refused as the text it maps to would be.
    std::string mapped;
    int status = Convert(host, 0, mapped);
    if (status == IDN2_OK) CheckAsciiAddress(mapped, host);
    std::string converted;
    if (status == IDN2_OK) status = Convert(host, IDN2_USE_STD3_ASCII_RULES, converted);
    if (status != IDN2_OK)
        throw Exception("Host '" + host + "' is not a valid internationalised domain name: " + idn2_strerror(status));
    return converted;
}

}  // namespace net
