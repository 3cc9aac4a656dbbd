// libFuzzer target: the hosts line of nsswitch.conf.
#include "tests/fuzz/name_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzNsswitch(data, size);
    return 0;
}
