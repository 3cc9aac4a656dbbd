// libFuzzer target: the hosts file (the first line the name), beside glibc's getaddrinfo.
#include "tests/fuzz/name_inputs.h"

// glibc reads the same bytes in a mount and network namespace of the process's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::GlibcSide::Enter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzHostsFile(data, size);
    return 0;
}
