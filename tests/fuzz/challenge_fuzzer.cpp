// libFuzzer target: WWW-Authenticate values, one a line.
#include "tests/fuzz/name_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzChallenges(data, size);
    return 0;
}
