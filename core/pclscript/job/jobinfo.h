// The job-information prompt hand-off: at the first page of a job that must
// ask for an ID, a password, a department code or names, the driver writes
// the current values into a named shared memory block, starts the prompt
// program in the user's session, waits for it and takes the answers back
// into its working DEVMODE.
//
// The block holds IDs and passwords in clear text. It is created exclusively
// (a block of the same name that already exists is someone else's: the
// prompt fails), only the job's user may open it, and the driver zeroes it
// whole before its last view goes, on every path.
#pragma once

#include <string>
#include <vector>

#include "pclscript/ddi/pdev.h"

namespace pclscript {

// RunJobInfoHelper's results.
inline constexpr DWORD kJobInfoAnswered = 0;
inline constexpr DWORD kJobInfoCancelled = 1;  // also sets job flag 0x40
inline constexpr DWORD kJobInfoFailed = 2;

// Asks for one request kind (1 job-type IDs, 4 department code, 8 all in one
// prompt) through the prompt program beside the driver.
DWORD RunJobInfoHelper(PdevContext* pdev, DWORD kind);

// Takes an answered block's answers of a kind into the private DEVMODE: the
// user ID (into the box ID for job type 3) and password, the department
// code, each cut to 31 bytes; never the job or user name. False, and nothing
// taken, when the block is not answered or too short for the kind.
bool TakeJobInfoAnswers(PrivateDevmode& priv, const BYTE* block, size_t size, DWORD kind);

// The program's file name: the x86 driver starts its x86 build.
const WCHAR* JobInfoProgramName();

// What a test sees of the last call: the block's name, the command line, how
// the program was started, whether every byte of the block was 0 when the
// driver let it go, and (only while capturing is on) the block as written
// before the program started.
enum class JobInfoStart { kNone, kAsConsoleUser, kPlain };
struct JobInfoTrace {
    std::u16string blockName;
    std::u16string commandLine;
    JobInfoStart start = JobInfoStart::kNone;
    bool triedAsConsoleUser = false;
    DWORD blockSize = 0;
    bool blockZeroAtClose = false;
    std::vector<BYTE> written;
};
JobInfoTrace LastJobInfoTraceForTesting();
void CaptureJobInfoBlockForTesting(bool capture);

}  // namespace pclscript
