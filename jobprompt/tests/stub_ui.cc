// A stand-in for the UI library's prompt exports that the program tests load
// by its Windows name: each export answers from what its records hold, so a
// test can see what the program handed over.
//   user ID "cancel": the job-type export answers 0; "two": it answers 2.
//   Otherwise the job-type export puts "answered" in the user ID and, in the
//   password, whether it got a printer handle ("printer" / "noprinter").
// The department export always answers 1 with "D-answered"; the combined
// export answers 1 with "ext", "new job" and "D8".
#include <cstring>

#include "uispec/shared/jobinfo_block.h"
#include "winplat/windows.h"

using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobTypeRecord;

namespace {
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}
}  // namespace

DRV_EXPORT BOOL WINAPI uiInputJobSpoolUserPwdInfo(HANDLE printer, const void*, JobTypeRecord* rec) {
    if (!std::strcmp(rec->userId, "cancel")) return FALSE;
    if (!std::strcmp(rec->userId, "two")) return 2;
    Put(rec->userId, "answered");
    Put(rec->password, printer ? "printer" : "noprinter");
    return TRUE;
}

DRV_EXPORT BOOL WINAPI uiInputDeptCodeInfo(HANDLE, const void*, DeptPromptRecord* rec) {
    Put(rec->deptCode, "D-answered");
    return TRUE;
}

DRV_EXPORT BOOL WINAPI uiInputJobSpoolExt(HANDLE, const void*, JobTypeRecord* jt, JobInfoRecord* ji,
                                          DeptPromptRecord* dc) {
    Put(jt->userId, "ext");
    Put(ji->jobName, "new job");
    Put(dc->deptCode, "D8");
    return TRUE;
}
