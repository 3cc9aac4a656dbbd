// Which name services the system asks for a host's addresses, and in which order: the "hosts"
// line of the name service switch's configuration (nsswitch.conf), as far as the resolver
// follows it.
#pragma once

#include <string>
#include <vector>

namespace net {

struct NameService {
    enum class Kind {
        Files,  // the hosts file
        Dns,    // the name servers resolv.conf names
        Mdns,   // multicast DNS for .local names, through avahi-daemon (the mdns* modules)
    };
    Kind kind;
    bool ipv4 = true;  // the families it is asked for (mdns4* and mdns6* ask for one)
    bool ipv6 = true;
    /// One of the _minimal modules, which take only names of two labels ("cam.local"; nss-mdns
    /// answers a longer one as unavailable at once, without asking avahi-daemon).
    bool minimal = false;
    /// "[NOTFOUND=return]" follows it: when it says the name does not exist, nothing after it is asked.
    bool notFoundEnds = false;
};

/// The services of the last "hosts" line in the nsswitch.conf at `path`, in its order, read as
/// glibc 2.36's name service switch reads the file. Modules the resolver does not speak
/// (myhostname, resolve, wins, ...) are left out. Without the file or the line, the switch's
/// default: DNS, and the hosts file only when no name server could be asked. Empty when the
/// switch would refuse the file (an action it does not know, "[BOGUS=return]") or the line
/// names no service.
std::vector<NameService> HostsServices(const std::string& path);

}  // namespace net
