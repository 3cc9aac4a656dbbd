// Internationalised host names: the ASCII form that name servers, URLs and the Host header carry.
#pragma once

#include <string>

namespace net {

/// `host` as a name server and libcurl take it: a name with non-ASCII letters ("kämera.example")
/// in its ASCII form ("xn--kmera-gra.example"), converted as curl does (IDNA 2008 with UTS #46
/// processing, non-transitional, falling back to transitional for names only IDNA 2003 allowed);
/// an ASCII name or an address unchanged. Fullwidth digits and dots map to their ASCII forms
/// ("１２７．０．０．１" is 127.0.0.1), which are then read as an address would be.
///
/// The mapping is checked before anything else sees it: one that yields what an address text
/// must not hold ("cam／x" maps to "cam/x", "admin＠host" to "admin@host", a no-break space to a
/// blank) raises the Exception CheckAddressText raises for the mapped text, naming `host` as
/// typed. Any other mapping to a character no host name holds (STD3 rules), and a name that
/// cannot be converted, raise "Host '<host>' is not a valid internationalised domain name:
/// <reason>".
std::string AsciiHostName(const std::string& host);

}  // namespace net
