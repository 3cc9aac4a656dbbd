// libFuzzer target: the camera address as typed, beside libcurl's reading of the snapshot URL.
#include "tests/fuzz/name_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzAddressText(data, size);
    return 0;
}
