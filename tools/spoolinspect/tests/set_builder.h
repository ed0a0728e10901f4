// A small spool set built in memory the way the driver writes one: the job
// file's records and the files beside it, for the inspector's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "spool_set_reader.h"

namespace spoolinspect::test {

using Bytes = std::vector<uint8_t>;

// Appends by resizing first: GCC 12 warns falsely about inserting a range
// at the end of a vector whose size it knows.
inline void Append(Bytes* b, const void* bytes, size_t n) {
    const size_t at = b->size();
    b->resize(at + n);
    if (n) std::memcpy(b->data() + at, bytes, n);
}

inline void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Set32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Set16(Bytes* b, size_t at, uint16_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The DEVMODE record of a 600 dpi job: the ANSI public part and a private
// part of `extra` bytes whose secrets are filled.
inline Bytes DevmodeRecord(uint16_t extra = 1060, int16_t dpi = 600) {
    Bytes r;
    Put32(&r, kTagDevmode);
    Put32(&r, 8u + kDevmodeAnsiSize + extra);
    r.resize(r.size() + kDevmodeAnsiSize + extra, 0);
    std::memcpy(&r[8], "Office Printer", 14);
    Set16(&r, 8 + 36, kDevmodeAnsiSize);
    Set16(&r, 8 + 38, extra);
    Set16(&r, 8 + 58, static_cast<uint16_t>(dpi));
    const size_t priv = 8 + kDevmodeAnsiSize;
    if (extra >= 4) std::memcpy(&r[priv], "DRQV", 4);
    for (const SecretField& s : kSecretFields)
        if (extra >= s.offset + kSecretFieldSize) std::memcpy(&r[priv + s.offset], "hush1234", 8);
    return r;
}

inline Bytes NamesRecord(const std::string& printer, const std::string& document) {
    Bytes r;
    const uint32_t documentAt = 20 + static_cast<uint32_t>(printer.size()) + 1;
    const uint32_t end = documentAt + static_cast<uint32_t>(document.size()) + 1;
    Put32(&r, kTagNames);
    Put32(&r, end + 1);
    Put32(&r, 20);
    Put32(&r, documentAt);
    Put32(&r, end);
    Append(&r, printer.data(), printer.size());
    r.push_back(0);
    Append(&r, document.data(), document.size());
    r.push_back(0);
    r.push_back(0);
    return r;
}

inline Bytes PathRecord(const std::string& path) {
    Bytes r;
    Put32(&r, kTagPage);
    Put32(&r, static_cast<uint32_t>(path.size() + 9));
    Append(&r, path.data(), path.size());
    r.push_back(0);
    return r;
}

inline Bytes Frame(uint32_t tag, uint32_t size = 8) {
    Bytes r;
    Put32(&r, tag);
    Put32(&r, size);
    return r;
}

// An empty page as the driver writes it at 600 dpi over a Letter printable
// area: header, description, the page start's clip reset, EMR_EOF; 160 bytes.
inline Bytes EmptyPage(int32_t width = 4800, int32_t height = 6600, int dpi = 600) {
    Bytes p(108, 0);
    const int32_t umX = width * 25400 / dpi, umY = height * 25400 / dpi;
    const int32_t mmX = ((umX + 5) / 10 + 50) / 100, mmY = ((umY + 5) / 10 + 50) / 100;
    Set32(&p, 0, 1);
    Set32(&p, 4, 124);
    Set32(&p, 16, static_cast<uint32_t>(width));
    Set32(&p, 20, static_cast<uint32_t>(height));
    Set32(&p, 32, static_cast<uint32_t>(mmX * 100));
    Set32(&p, 36, static_cast<uint32_t>(mmY * 100));
    Set32(&p, 40, 0x464D4520);
    Set32(&p, 44, 0x10000);
    Set16(&p, 56, 1);
    Set32(&p, 60, 16);
    Set32(&p, 64, 108);
    Set32(&p, 72, static_cast<uint32_t>(width));
    Set32(&p, 76, static_cast<uint32_t>(height));
    Set32(&p, 80, static_cast<uint32_t>(mmX));
    Set32(&p, 84, static_cast<uint32_t>(mmY));
    Set32(&p, 100, static_cast<uint32_t>(umX));
    Set32(&p, 104, static_cast<uint32_t>(umY));
    const char description[] = "WXT_EMF Ver 1.00";
    Append(&p, description, 16);
    for (uint32_t v : {75u, 16u, 0u, 5u}) Put32(&p, v);  // EMR_EXTSELECTCLIPRGN, whole page
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(&p, v);
    Set32(&p, 48, static_cast<uint32_t>(p.size()));
    Set32(&p, 52, 3);
    return p;
}

// Inserts a record before EMR_EOF and patches nBytes and nRecords.
inline void InsertRecord(Bytes* page, const std::vector<uint32_t>& words) {
    Bytes r;
    for (uint32_t w : words) Put32(&r, w);
    Bytes eof(page->end() - 20, page->end());
    page->resize(page->size() - 20);
    Append(page, r.data(), r.size());
    Append(page, eof.data(), eof.size());
    Set32(page, 48, static_cast<uint32_t>(page->size()));
    Set32(page, 52, Get32(*page, 52) + 1);
}

// A TrueType file of one 4-byte table.
inline Bytes TinyFont() {
    return {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 'h', 'e', 'a', 'd',
            0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 4, 1,   2,   3,   4};
}

// A set of `pages` empty pages, job number 50007, in the folder of the
// driver's spool folder as the FTM paths name it.
struct SetFiles {
    std::string jobName = "ZUQ50007.SPL";
    Bytes job;
    std::map<std::string, Bytes> files;  // beside the job file
    std::vector<size_t> recordOffsets;

    static constexpr const char* kFolder = "C:\\Users\\user\\AppData\\LocalLow\\Orvane\\spool\\";

    explicit SetFiles(int pages = 2) {
        Put32(&job, static_cast<uint32_t>(pages));
        Put32(&job, 0);
        Add(DevmodeRecord());
        Add(NamesRecord("Office Printer", "Report.docx"));
        for (int n = 1; n <= pages; ++n) AddPage(n);
        Add(Frame(kTagEnd));
    }
    void Add(const Bytes& record) {
        recordOffsets.push_back(job.size());
        Append(&job, record.data(), record.size());
    }
    static std::string PageFile(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "ZUQ50007/EMF%05d.DAT", n);
        return name;
    }
    void AddPage(int n) {
        std::string path = std::string(kFolder) + PageFile(n);
        path[path.find('/')] = '\\';
        Add(PathRecord(path));
        Add(Frame(kTagPageEnd));
        files[PageFile(n)] = EmptyPage();
    }
    void AddFont(uint64_t key) {
        Bytes& list = files["ZUQ50007.FON"];
        for (int i = 0; i < 8; ++i) list.push_back(static_cast<uint8_t>(key >> (8 * i)));
        char name[48];
        std::snprintf(name, sizeof name, "ZUQ50007/F_%016llX.TMP",
                      static_cast<unsigned long long>(key));
        files[name] = TinyFont();
    }
    FileReader Reader() const {
        return [this](const std::string& name, Bytes* bytes) {
            auto it = files.find(name);
            if (it == files.end()) return false;
            *bytes = it->second;
            return true;
        };
    }
    SetReport Inspect() const { return InspectSet(jobName, job, Reader()); }
};

}  // namespace spoolinspect::test
