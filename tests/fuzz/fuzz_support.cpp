#include <iostream>

// Called by libFuzzer once before the first input. The libraries' console lines would
// drown the fuzzer's own; findings still reach standard error through the C stream.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    std::cout.setstate(std::ios::badbit);
    std::cerr.setstate(std::ios::badbit);
    return 0;
}
