// Job-information prompt program: "YIWQIWA6 NAME" answers the request in the
// shared memory block NAME (see prompt.h). The exit code is always 0; the
// answer travels through the block.
#include <string>

#include "jobprompt/prompt.h"

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    std::u16string name;
    for (const char* c = argv[1]; *c; ++c)
        name += static_cast<char16_t>(static_cast<unsigned char>(*c));
    jobprompt::Run(name.c_str());
    return 0;
}
