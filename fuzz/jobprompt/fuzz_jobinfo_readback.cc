// The driver's read-back of a block the prompt program answered: the first
// byte picks the request kind, the rest is the block. Whatever the block
// holds, every text taken into the private DEVMODE ends inside its field,
// and the job and user names are never taken.
#include <cstdint>
#include <cstring>

#include "pclscript/job/jobinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const DWORD kKinds[] = {1, 4, 8, 2};
    const DWORD kind = kKinds[data[0] % 4];
    PrivateDevmode p{};
    std::memset(p.jobName, 'J', sizeof p.jobName - 1);
    std::memset(p.userName, 'U', sizeof p.userName - 1);
    const bool taken = pclscript::TakeJobInfoAnswers(p, data + 1, size - 1, kind);
    for (const char* field : {p.jobUserId, p.secureBoxId, p.jobPassword, p.deptCode})
        if (strnlen(field, 32) == 32) __builtin_trap();
    if (p.jobName[0] != 'J' || p.userName[0] != 'U') __builtin_trap();
    if (taken && kind == 2) __builtin_trap();
    return 0;
}
