// The readers of the system's own spool files: copies of an NT-family EMF
// spool file with its shadow file, and a 9x spool file with its page files.
// Both are outside input: every offset and size is checked against the file
// before it is followed, and only the job's own files are deleted.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emfspec/replay.h"

namespace emfspec {

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Where the shadow file keeps what the replay needs, by system.
struct ShadowLayout {
    size_t documentName, printerName, devmode, pageCount;
};
ShadowLayout LayoutOf(uint32_t osKind) {
    if (osKind == kOsNt4) return ShadowLayout{20, 32, 40, 84};
    return ShadowLayout{24, 36, 44, 88};
}

// A zero-terminated UTF-16 text at `offset`, at most `chars` characters and
// never past the file, in ANSI; empty for offset 0 or one past the file.
std::string WideTextAt(const uint8_t* data, size_t size, uint64_t offset, size_t chars) {
    if (offset == 0 || offset >= size) return {};
    std::u16string text;
    for (uint64_t at = offset; size - at >= 2 && text.size() < chars; at += 2) {
        const char16_t c = static_cast<char16_t>(data[at] | data[at + 1] << 8);
        if (!c) break;
        text.push_back(c);
    }
    if (text.empty()) return {};
    char ansi[261] = {};
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.c_str()),
                        static_cast<int>(text.size()), ansi, 260, nullptr, nullptr);
    return std::string(ansi, strnlen(ansi, 260));
}

// A wide DEVMODE at the start of `available` bytes, as its ANSI form; null
// when it does not fit them or is not a whole wide DEVMODE.
std::shared_ptr<PageDevmode> WideDevmode(const uint8_t* p, size_t available) {
    if (available < sizeof(DEVMODEW)) return nullptr;
    // A copy: the file's bytes carry no alignment.
    WORD dmSize = 0, extra = 0;
    std::memcpy(&dmSize, p + offsetof(DEVMODEW, dmSize), 2);
    std::memcpy(&extra, p + offsetof(DEVMODEW, dmDriverExtra), 2);
    const size_t total = size_t{dmSize} + extra;
    if (dmSize != sizeof(DEVMODEW) || total > available) return nullptr;
    std::vector<uint8_t> wide(total);
    std::memcpy(wide.data(), p, total);
    std::vector<uint8_t> ansi(sizeof(DEVMODEA) + extra);
    if (!ConvertDevmodeWToA(reinterpret_cast<const DEVMODEW*>(wide.data()), wide.size(),
                            reinterpret_cast<DEVMODEA*>(ansi.data()), ansi.size()))
        return nullptr;
    auto dm = std::make_shared<PageDevmode>();
    if (!dm->Assign(ansi.data(), ansi.size())) return nullptr;
    return dm;
}

// The shadow file's DEVMODE: offset 0 is none.
std::shared_ptr<PageDevmode> WideDevmodeAt(const uint8_t* data, size_t size, uint64_t offset) {
    if (offset == 0 || offset >= size) return nullptr;
    return WideDevmode(data + offset, size - offset);
}

// Record types of the EMF spool format.
constexpr uint32_t kEmriMetafile = 1;
constexpr uint32_t kEmriDevmode = 3;
constexpr uint32_t kEmriMetafileData = 12;
constexpr uint32_t kEmriMetafileExt = 13;
constexpr uint32_t kEmriBwMetafileExt = 14;
constexpr size_t kSpoolHeader = 16;

}  // namespace

int ParseShadowFile(const uint8_t* data, size_t size, uint32_t osKind, ShadowFile* out) {
    *out = ShadowFile{};
    const ShadowLayout at = LayoutOf(osKind);
    if (!data || size < at.pageCount + 4) return kErrorReadData;
    out->printerName = WideTextAt(data, size, Le32(data + at.printerName), 259);
    out->documentName = WideTextAt(data, size, Le32(data + at.documentName), 259);
    out->pageCount = Le32(data + at.pageCount);
    out->devmode = WideDevmodeAt(data, size, Le32(data + at.devmode));
    return out->devmode ? 0 : kErrorReadData;
}

int ParseEmfSpoolFile(const uint8_t* data, size_t size, uint32_t osKind, const ShadowFile& shadow,
                      SpoolJob* out) {
    *out = SpoolJob{};
    if (!data || size < kSpoolHeader || !shadow.devmode) return kErrorReadData;
    // A raw printer stream is not a spool file of pages.
    if ((osKind == kOsNt4 || osKind == kOsWin2000) && data[0] == 0x1B) return kErrorReadData;
    const uint32_t headerSize = Le32(data + 4);
    if (headerSize < kSpoolHeader || headerSize > size) return kErrorReadData;
    out->printerName = shadow.printerName;
    out->originalDocumentName = shadow.documentName;
    out->documentName = WideTextAt(data, size, Le32(data + 8), 260);
    out->devmodes.push_back(shadow.devmode);
    int current = 0;
    bool collecting = false;  // the last page still takes DEVMODE changes
    uint64_t started = 0;
    const bool nt4 = osKind == kOsNt4;
    for (size_t at = headerSize; size - at >= 8;) {
        const uint32_t type = Le32(data + at), length = Le32(data + at + 4);
        const bool fits = length <= size - at - 8;
        const bool page = type == (nt4 ? kEmriMetafile : kEmriMetafileData);
        if (page || type == kEmriDevmode) {
            // A record the replay must read: cut short, the file is bad.
            if (!fits) return kErrorReadData;
        } else if (!fits) {
            break;
        }
        if (page) {
            if (++started > shadow.pageCount) break;
            SpoolJob::Page p;
            p.offset = at;
            p.devmode = current;
            out->pages.push_back(p);
            collecting = !nt4;
        } else if (type == kEmriDevmode) {
            auto dm = WideDevmode(data + at + 8, length);
            if (!dm) return kErrorReadData;
            out->devmodes.push_back(dm);
            current = static_cast<int>(out->devmodes.size() - 1);
            if (collecting && !out->pages.empty()) out->pages.back().devmode = current;
        } else if (!nt4 && (type == kEmriMetafileExt || type == kEmriBwMetafileExt)) {
            collecting = false;
        }
        at += 8 + size_t{length};
    }
    out->pageCount = static_cast<uint32_t>(out->pages.size());
    return 0;
}

bool EmfSpoolPageBits(const uint8_t* data, size_t size, uint64_t offset, const uint8_t** bits,
                      size_t* length) {
    if (!data || offset > size || size - offset < 8) return false;
    const uint32_t n = Le32(data + offset + 4);
    if (n > size - offset - 8) return false;
    *bits = data + offset + 8;
    *length = n;
    return true;
}

// --- The NT-family reader ------------------------------------------------------

std::string CVqrEmfFileNT::Copy(const char* extension) const {
    char name[32];
    std::snprintf(name, sizeof name, "spool\\GQB%05u.%s", static_cast<unsigned>(jobNumber_),
                  extension);
    return folder_ + name;
}

namespace {

// A whole file mapped for reading, opened without sharing. Null when it
// cannot be opened (`opened` false) or mapped.
const uint8_t* MapWholeFile(const std::string& path, size_t* size, bool* opened) {
    *size = 0;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    *opened = file != INVALID_HANDLE_VALUE;
    if (!*opened) return nullptr;
    const DWORD length = GetFileSize(file, nullptr);
    HANDLE mapping = length && length != INVALID_FILE_SIZE
                         ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                         : nullptr;
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    if (view) *size = length;
    return static_cast<const uint8_t*>(view);
}

}  // namespace

BOOL CVqrEmfFileNT::OpenJob(DWORD jobNumber, DWORD flags) {
    CloseJob();
    jobNumber_ = jobNumber;
    flags_ = flags;
    if (folder_.empty()) return FALSE;
    opened_ = true;  // the copies are the replay's to delete from here on
    size_t shadowSize = 0;
    bool found = false;
    const uint8_t* shadowView = MapWholeFile(Copy("SHD"), &shadowSize, &found);
    if (!shadowView) {
        ShowReplayError(found ? kErrorMemory : kErrorReadData);
        return FALSE;
    }
    ShadowFile shadow;
    const int shadowError = ParseShadowFile(shadowView, shadowSize, osKind_, &shadow);
    UnmapViewOfFile(shadowView);
    if (shadowError) {
        ShowReplayError(shadowError);
        return FALSE;
    }
    spool_ = MapWholeFile(Copy("SPL"), &spoolSize_, &found);
    if (!spool_) {
        ShowReplayError(kErrorReadData);
        return FALSE;
    }
    const int error = ParseEmfSpoolFile(spool_, spoolSize_, osKind_, shadow, &job_);
    if (error) {
        ShowReplayError(error);
        return FALSE;
    }
    return TRUE;
}

HENHMETAFILE CVqrEmfFileNT::GetPageEmf(uint32_t page) {
    SelectPage(page);
    if (pageEmf_ && pageEmfNumber_ == page) return pageEmf_;
    if (page == 0 || page > job_.pageCount) return nullptr;
    const uint8_t* bits = nullptr;
    size_t length = 0;
    if (!EmfSpoolPageBits(spool_, spoolSize_, job_.pages[page - 1].offset, &bits, &length)) {
        ShowReplayError(kErrorReadData);
        return nullptr;
    }
    pageEmf_ = SetEnhMetaFileBits(static_cast<UINT>(length), bits);
    pageEmfNumber_ = pageEmf_ ? page : 0;
    return pageEmf_;
}

void CVqrEmfFileNT::CloseJob() {
    ReleasePages();
    if (spool_) UnmapViewOfFile(spool_);
    spool_ = nullptr;
    spoolSize_ = 0;
    if (opened_) {
        DeleteFileA(Copy("SPL").c_str());
        DeleteFileA(Copy("SHD").c_str());
    }
    opened_ = false;
    ForgetJob();
}

// --- The 9x reader ---------------------------------------------------------------

BOOL CVqrEmfFile9x::OpenJob(DWORD jobNumber, DWORD flags) {
    CloseJob();
    jobNumber_ = jobNumber;
    flags_ = flags;
    char windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || folder_.empty()) return FALSE;
    const char* extension = (flags & pclscript::kReplayOwnSpoolSet) ? "DAT" : "SPL";
    char name[32];
    std::snprintf(name, sizeof name, "GQB%05u.%s", static_cast<unsigned>(jobNumber), extension);
    std::string temp = windows;
    if (temp.back() != '\\') temp += '\\';
    temp += "TEMP\\";
    tempFolder_ = temp;
    tempName_ = temp + name;
    spoolName_ = folder_ + "spool\\" + name;
    opened_ = true;
    size_t size = 0;
    bool found = false;
    const uint8_t* view = MapWholeFile(tempName_, &size, &found);
    if (!view) {
        ShowReplayError(found ? kErrorMemory : kErrorReadData);
        return FALSE;
    }
    // Names and page count come from the file when the driver wrote them
    // there, else from the spooler's job.
    const bool namesInFile = (flags & (pclscript::kReplayOwnSpoolSet | 0x20)) != 0;
    uint32_t listed = 0;
    std::string document;
    if (!namesInFile && size >= 16 + CCHDEVICENAME) {
        std::string printerName(reinterpret_cast<const char*>(view) + 16,
                                strnlen(reinterpret_cast<const char*>(view) + 16, CCHDEVICENAME));
        HANDLE printer = nullptr;
        document = "Untitled";
        if (OpenPrinterA(printerName.data(), &printer, nullptr)) {
            DWORD needed = 0;
            GetJobA(printer, jobNumber, 1, nullptr, 0, &needed);
            std::vector<uint8_t> buffer(needed);
            if (needed >= sizeof(JOB_INFO_1A) &&
                GetJobA(printer, jobNumber, 1, buffer.data(), needed, &needed)) {
                const auto* info = reinterpret_cast<const JOB_INFO_1A*>(buffer.data());
                if (info->pDocument && info->pDocument[0])
                    document.assign(info->pDocument, strnlen(info->pDocument, 259));
                listed = info->TotalPages;
            }
            ClosePrinter(printer);
        }
    }
    const int error = Parse9xSpoolFile(view, size, namesInFile, listed, tempFolder_, &job_);
    UnmapViewOfFile(view);
    if (!namesInFile) job_.documentName = document;
    if (error == 0 && job_.pageCount == 0) {
        ShowReplayError(kErrorMemory);
        return FALSE;
    }
    if (error) {
        ShowReplayError(error);
        return FALSE;
    }
    return TRUE;
}

void CVqrEmfFile9x::CloseJob() {
    ReleasePages();
    if (opened_) {
        // Only page files inside the temporary folder were taken.
        for (const SpoolJob::Page& page : job_.pages)
            if (!page.path.empty()) DeleteFileA(page.path.c_str());
        DeleteFileA(tempName_.c_str());
        DeleteFileA(spoolName_.c_str());
    }
    opened_ = false;
    ForgetJob();
}

}  // namespace emfspec
