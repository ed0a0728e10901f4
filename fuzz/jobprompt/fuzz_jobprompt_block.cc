// The prompt program's block handling over mutated blocks of any size, in a
// sandbox where the block's paths name nothing: nothing may be read past the
// block, and a block the program cannot answer keeps every byte. The bytes
// after the first select the block's size field and request kind, so that
// both the header checks and the record bounds are reached.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jobprompt/prompt.h"
#include "winplat/testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static winplat::test::ScopedSandbox sandbox;
    if (size == 0) return 0;
    std::vector<BYTE> block(data, data + size);
    jobprompt::AnswerBlock(block.data(), block.size());
    // No UI library can be loaded here: the block stays as it was.
    if (std::memcmp(block.data(), data, size) != 0) __builtin_trap();
    return 0;
}
