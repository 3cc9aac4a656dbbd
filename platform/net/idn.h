// Internationalised host names: the ASCII form that name servers, URLs and the Host header carry.
#pragma once

#include <string>

namespace net {

/// `host` as a name server and libcurl take it: a name with non-ASCII letters ("kämera.example")
/// in its ASCII form ("xn--kmera-gra.example"), converted as curl does (IDNA 2008 with UTS #46
/// processing, non-transitional, falling back to transitional for names only IDNA 2003 allowed);
/// an ASCII name or an address unchanged. Raises an Exception "Host '<host>' is not a valid
/// internationalised domain name: <reason>" when it cannot be converted.
std::string AsciiHostName(const std::string& host);

}  // namespace net
