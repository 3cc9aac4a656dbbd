// The hosts file (hosts(5)), read as glibc's "files" service reads it.
#pragma once

#include "platform/net/address.h"

#include <string>
#include <vector>

namespace net {

/// The addresses the hosts file at `path` gives `name`, with `port`, in the file's order: every
/// line whose canonical name or an alias is `name` (without regard to ASCII case), each line's
/// address written as inet_pton writes an IPv6 or IPv4 address ("10.1", "192.168.001.023" and
/// "fe80::1%eth0" are none, and their lines are passed over), what follows a NUL byte or '#' not
/// read. Empty without the file.
std::vector<SocketAddress> HostsFileAddresses(const std::string& path, const std::string& name, int port);

}  // namespace net
