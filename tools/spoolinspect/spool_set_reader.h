// Reads a recorded job's own spool set as its replay would and checks it:
//
//   ZUQnnnnn.SPL            the job file: u32 page count, u32 0, then records
//                           framed by u32 tag and u32 size (frame included):
//                           DEVMODE, STD, per page [STP] [DEVMODE] FTM ENP,
//                           and END as the last bytes of the file
//   ZUQnnnnn\EMFnnnnn.DAT   page n, an enhanced metafile (MS-EMF) whose path
//                           the page's FTM record names
//   ZUQnnnnn.FON            8-byte font keys; each key's TrueType file is
//   ZUQnnnnn\F_<key>.TMP    the key as 16 upper-case hexadecimal digits
//
// Every file other than the job file is read beside it, by the tail of the
// name the job file gives (the set may have been copied anywhere). The first
// fault stops the check with the file, its byte offset and what was expected
// there. Nothing read from the set is trusted for a size or an offset before
// it has been checked against the bytes present.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_reader.h"

namespace spoolinspect {

// Record tags as their bytes read: "\5\0\0\2", "STD\2", "FTM\2", "ENP\2",
// "END\2", "STP\2" (a page start some writers add; accepted, never needed).
inline constexpr uint32_t kTagDevmode = 0x02000005;
inline constexpr uint32_t kTagNames = 0x02445453;
inline constexpr uint32_t kTagPage = 0x024D5446;
inline constexpr uint32_t kTagPageEnd = 0x02504E45;
inline constexpr uint32_t kTagEnd = 0x02444E45;
inline constexpr uint32_t kTagPageStart = 0x02505453;

// The ANSI DEVMODE's public part and where the driver's private part keeps
// what a recorded job must not carry out of the machine (each 32 bytes).
inline constexpr uint32_t kDevmodeAnsiSize = 156;
struct SecretField {
    const char* name;
    uint32_t offset;  // in the private part
};
inline constexpr SecretField kSecretFields[] = {
    {"deptCode", 128}, {"jobUserId", 160}, {"secureBoxId", 192}, {"jobPassword", 224}};
inline constexpr uint32_t kSecretFieldSize = 32;

// Reads one file of the set by its name relative to the job file's folder,
// parts joined with '/' ("ZUQ50001/EMF00001.DAT"); false when it cannot.
using FileReader = std::function<bool(const std::string& name, std::vector<uint8_t>* bytes)>;

struct Field {
    std::string name, value;
};

// One record of the job file.
struct Record {
    uint64_t offset = 0;
    uint32_t tag = 0, size = 0;
    std::string kind;  // DEVMODE, STD, FTM, ENP, STP, END
    std::vector<Field> fields;
};

struct PageSummary {
    std::string file;  // relative to the job file's folder
    uint32_t page = 0;
    uint64_t bytes = 0;
    uint32_t records = 0;
    uint32_t handles = 0;
    int32_t width = 0, height = 0;  // pixels
    int32_t dpi = 0;                // of the DEVMODE the page was recorded under
};

struct FontSummary {
    std::string file;
    uint64_t key = 0;
    uint64_t bytes = 0;
};

struct SetReport {
    bool ok = false;
    // The first fault: the file (relative to the job file's folder; the job
    // file by its own name), the byte offset in it and what was expected.
    std::string errorFile;
    uint64_t errorOffset = 0;
    std::string error;
    uint32_t pageCount = 0;  // the job file's first u32
    std::vector<Record> records;
    std::vector<PageSummary> pages;
    std::vector<FontSummary> fonts;
};

// Checks the set whose job file is named `jobFileName` (a bare file name,
// ZUQnnnnn.SPL) and holds `jobFile`.
SetReport InspectSet(const std::string& jobFileName, drv::ByteSpan jobFile, const FileReader& read);

// Checks one page file on its own; `dpi` (0: unknown) is that of the DEVMODE
// the page was recorded under, which fixes the header's physical sizes.
// False with the fault in `report` (errorFile = `name`).
bool InspectPageFile(const std::string& name, drv::ByteSpan file, int32_t dpi, PageSummary* page,
                     SetReport* report);

// Zeroes the secret fields of every DEVMODE record whose private part holds
// them; stops at the first record frame that does not fit.
void ZeroDevmodeSecrets(std::vector<uint8_t>* jobFile);

// One line of the listing: offset, kind, size and the decoded fields
// (secrets by their length only).
std::string FormatRecord(const Record& record);
std::string FormatPage(const PageSummary& page);
std::string FormatFont(const FontSummary& font);

}  // namespace spoolinspect
