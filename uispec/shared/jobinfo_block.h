// The job-information hand-off: the named shared memory block in which the
// graphics driver asks the prompt program for a job's IDs, password,
// department code and names, and the three records the UI library's prompt
// exports fill. One layout in the x86 and the x64 builds; the driver, the
// prompt program, the UI library and the layout check include this header.
//
// The records carry IDs and passwords in clear text: every copy of them is
// zeroed (SecureZeroMemory) once it has served.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jobinfo {

inline constexpr uint32_t kBlockMagic = 0x11223344;
inline constexpr int kPathChars = 260;

// Request kinds.
inline constexpr uint32_t kRequestJobType = 1;   // JobTypeRecord
inline constexpr uint32_t kRequestDeptCode = 4;  // DeptPromptRecord
inline constexpr uint32_t kRequestAll = 8;       // all three, one combined prompt

// JobInfoRecord.flags: what is asked.
inline constexpr uint32_t kAskUserName = 0x10000;
inline constexpr uint32_t kAskJobName = 0x20000;
// DeptPromptRecord.flags: bit 0 the counter is on, bit 2 ask at print time.
inline constexpr uint32_t kDeptCounterOn = 0x1;
inline constexpr uint32_t kDeptAskAtPrint = 0x4;
// JobTypeRecord.ask bit 0: the job type's IDs are asked.
inline constexpr uint32_t kAskJobTypeIds = 0x1;

// The block's fixed part; the records of the request kind follow at 1060,
// the printer's ANSI name at printerNameOffset.
struct JobInfoSharedBlock {
    uint32_t magic;                      // kBlockMagic
    uint32_t blockSize;                  // the mapping's size
    char16_t uiLibraryPath[kPathChars];  // full path of the UI library
    char16_t dataFilePath[kPathChars];   // the printer's driver data file
    uint32_t requestKind;                // 1, 4 or 8
    uint32_t answered;                   // set to 1 by the program
    uint32_t printerNameOffset;          // 1132, 1100 or 1296 by kind
};
static_assert(sizeof(JobInfoSharedBlock) == 1060);
static_assert(offsetof(JobInfoSharedBlock, blockSize) == 4 &&
              offsetof(JobInfoSharedBlock, uiLibraryPath) == 8 &&
              offsetof(JobInfoSharedBlock, dataFilePath) == 528 &&
              offsetof(JobInfoSharedBlock, requestKind) == 1048 &&
              offsetof(JobInfoSharedBlock, answered) == 1052 &&
              offsetof(JobInfoSharedBlock, printerNameOffset) == 1056);

struct JobTypeRecord {
    uint16_t size;      // 72
    uint16_t jobType;   // 0-5
    uint32_t ask;       // kAskJobTypeIds
    char userId[32];    // the box ID for job type 3, else the user ID
    char password[32];  // password or PIN
};
static_assert(sizeof(JobTypeRecord) == 72 && offsetof(JobTypeRecord, userId) == 8 &&
              offsetof(JobTypeRecord, password) == 40);

// The department code as the prompt asks it (model information id 63 has a
// record of its own name).
struct DeptPromptRecord {
    uint32_t size;   // 40
    uint32_t flags;  // kDeptCounterOn, kDeptAskAtPrint
    char deptCode[32];
};
static_assert(sizeof(DeptPromptRecord) == 40 && offsetof(DeptPromptRecord, deptCode) == 8);

struct JobInfoRecord {
    uint32_t size;   // 124
    uint32_t flags;  // kAskUserName, kAskJobName
    char jobName[84];
    char userName[32];
};
static_assert(sizeof(JobInfoRecord) == 124 && offsetof(JobInfoRecord, jobName) == 8 &&
              offsetof(JobInfoRecord, userName) == 92);

// Where the records lie in the block.
inline constexpr uint32_t kRecordsOffset = 1060;
inline constexpr uint32_t kAllJobInfoOffset = 1132;
inline constexpr uint32_t kAllDeptOffset = 1256;
static_assert(kRecordsOffset == sizeof(JobInfoSharedBlock));
static_assert(kAllJobInfoOffset == kRecordsOffset + sizeof(JobTypeRecord));
static_assert(kAllDeptOffset == kAllJobInfoOffset + sizeof(JobInfoRecord));

// Where the records of a kind end, which is where the printer's name starts;
// 0 for a kind that does not exist.
constexpr uint32_t RecordsEnd(uint32_t kind) {
    return kind == kRequestJobType    ? kRecordsOffset + sizeof(JobTypeRecord)
           : kind == kRequestDeptCode ? kRecordsOffset + sizeof(DeptPromptRecord)
           : kind == kRequestAll      ? kAllDeptOffset + sizeof(DeptPromptRecord)
                                      : 0;
}
static_assert(RecordsEnd(kRequestJobType) == 1132 && RecordsEnd(kRequestDeptCode) == 1100 &&
              RecordsEnd(kRequestAll) == 1296);

}  // namespace jobinfo
