// The reader of the driver's own spool set: the job file, the page files,
// the fonts, the model settings that matter for the replay, and the paper
// geometry the cells are measured in.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emfspec/replay.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/common/userfolder.h"

namespace emfspec {

namespace {

// The job file's record tags, as their bytes read.
constexpr uint32_t kTagDevmode = 0x02000005;
constexpr uint32_t kTagPage = 0x024D5446;
constexpr uint32_t kTagPageEnd = 0x02504E45;
constexpr uint32_t kTagPageStart = 0x02505453;
constexpr uint32_t kTagEnd = 0x02444E45;

// Assembled byte by byte, so p may sit at an odd offset; record lengths need not be multiples of
// four. Each byte is widened to uint32_t first, so the shift by 24 does not reach the sign bit of
// an int.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Tests whether b stands in a at position at; a may go on after it, so with at 0 this is a prefix
// test. at must not exceed a.size(), because the subtraction is unsigned. Only ASCII letters are
// folded.
bool EqualNoCase(const std::string& a, size_t at, const std::string& b) {
    if (a.size() - at < b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        char x = a[at + i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A page file must be a plain file name directly inside the job's page
// folder: anything else in a job file is not ours to open or delete.
bool InsidePageFolder(const std::string& path, const std::string& folder) {
    // The folder has to end in a backslash, as OpenJob passes it, so that the prefix ends at a
    // component boundary. With folder "C:\S\ZUQ00007\", "c:\s\zuq00007\A.EMF" passes, while
    // "C:\S\ZUQ00007\X\A.EMF" fails on the second separator below.
    if (folder.empty() || path.size() <= folder.size() || !EqualNoCase(path, 0, folder))
        return false;
    const std::string name = path.substr(folder.size());
    if (name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

// A zero-terminated text inside [begin, end) of the record, at most 260
// bytes with its terminator.
std::string TextBetween(const uint8_t* record, size_t size, uint32_t begin, uint32_t end) {
    // The offsets count from the start of the record, header included. Bad or empty ranges give an
    // empty text, not an error, so a job without readable names still parses.
    if (begin >= size || end > size || end <= begin) return {};
    size_t n = std::min<size_t>(end - begin, 259);
    const auto* p = reinterpret_cast<const char*>(record + begin);
    return std::string(p, strnlen(p, n));
}

// One shared zero block lets Private() return a reference in every case, so its callers need no
// null test.
const PrivateDevmode& ZeroPrivate() {
    static const PrivateDevmode zero{};
    return zero;
}

}  // namespace

// Keeps two copies: bytes_ is the DEVMODE exactly as it came, view_ is padded with zeros to at
// least the driver's full structure so it can be read through a struct pointer. available may be
// larger than the DEVMODE; the rest is ignored. A FALSE result leaves the object unchanged.
bool PageDevmode::Assign(const uint8_t* bytes, size_t available) {
    // dmSize and dmDriverExtra lie at offsets 36 and 38, so 40 bytes are just enough to read both.
    if (available < 40) return false;
    const WORD dmSize = Le16(bytes + offsetof(DEVMODEA, dmSize));
    const WORD extra = Le16(bytes + offsetof(DEVMODEA, dmDriverExtra));
    const size_t total = size_t{dmSize} + extra;
    // The public part must reach past dmFields, that is, be at least 44 bytes long. Both sizes are
    // 16-bit values, so their sum cannot overflow size_t.
    if (dmSize < offsetof(DEVMODEA, dmFields) + 4 || total > available) return false;
    bytes_.assign(bytes, bytes + total);
    view_.assign(std::max(total, sizeof(DriverDevmodeA)), 0);
    if (dmSize == sizeof(DEVMODEA)) {
        std::memcpy(view_.data(), bytes, total);
    } else {
        // A public part of another size: its fields up to the shorter of
        // the two; its private part is not the driver's.
        std::memcpy(view_.data(), bytes, std::min<size_t>(dmSize, sizeof(DEVMODEA)));
    }
    // kind_ is the size of a recognised private part, or 0. The sizes are tested before the
    // signature, so the signature is read only when a private part of an accepted size is really
    // there.
    kind_ = 0;
    if (dmSize == sizeof(DEVMODEA) &&
        (extra == kPrivateDevmodeSize || extra == kLegacyPrivateDevmodeSize) &&
        Le32(bytes + dmSize) == kPrivateDevmodeSignatureValue)
        kind_ = extra;
    return true;
}

// The reference points into view_, so it holds only until the next Assign or the end of this
// object. Without a recognised private part the caller sees all zeros.
const PrivateDevmode& PageDevmode::Private() const {
    if (!kind_) return ZeroPrivate();
    return *reinterpret_cast<const PrivateDevmode*>(view_.data() + sizeof(DEVMODEA));
}

namespace {

// The records after a job's first DEVMODE: DEVMODE changes, page files,
// page ends and starts, up to the end record, the end of the file, a record
// that does not fit it, or one page more than listed. The own spool set's
// page takes the current DEVMODE; a 9x page only one that came since the
// page before (`pageTakesCurrent` false) and else keeps its predecessor's.
int WalkJobRecords(const uint8_t* data, size_t size, size_t at, uint32_t listed,
                   const std::string& pageFolder, bool pageTakesCurrent, SpoolJob* out) {
    // Index into out->devmodes. It starts at 0, so the caller must have stored the job's first
    // DEVMODE before the walk.
    int current = 0;
    int pending = -1;  // a DEVMODE record since the last page (9x)
    bool afterPageEnd = false;
    uint64_t started = 0;
    // at <= size is tested first because size - at is unsigned and would wrap. Eight bytes are the
    // record header, tag and length.
    while (at <= size && size - at >= 8) {
        const uint32_t tag = Le32(data + at), length = Le32(data + at + 4);
        // The length counts its own header. A value below 8 would make bodySize wrap, and 0 would
        // keep the loop on the same record. Stopping here is not an error: the pages found so far
        // stay valid.
        if (length < 8 || length > size - at) break;
        const uint8_t* body = data + at + 8;
        const size_t bodySize = length - 8;
        if (tag == kTagEnd) break;
        if (tag == kTagDevmode) {
            auto dm = std::make_shared<PageDevmode>();
            // Unlike a record that does not fit, an unreadable DEVMODE fails the whole job. The
            // pages already in out stay listed there, so CloseJob can still delete their files.
            if (!dm->Assign(body, bodySize)) return kErrorReadData;
            out->devmodes.push_back(dm);
            current = static_cast<int>(out->devmodes.size() - 1);
            pending = current;
        } else if (tag == kTagPage) {
            // With 3 pages listed, the fourth page record ends the walk before it is stored. With
            // 0 listed, the first one does.
            if (++started > listed) break;
            const auto* text = reinterpret_cast<const char*>(body);
            // The path need not be terminated inside the record, so the length is bounded by the
            // body and by 259 characters.
            std::string path(text, strnlen(text, std::min<size_t>(bodySize, 259)));
            if (!InsidePageFolder(path, pageFolder)) return kErrorReadData;
            SpoolJob::Page page;
            page.path = path;
            if (pageTakesCurrent)
                page.devmode = current;
            else if (pending >= 0)
                page.devmode = pending;
            else
                page.devmode = out->pages.empty() ? 0 : out->pages.back().devmode;
            out->pages.push_back(page);
            pending = -1;
            afterPageEnd = false;
        } else if (tag == kTagPageEnd) {
            afterPageEnd = true;
        } else if (tag == kTagPageStart && afterPageEnd && !out->pages.empty()) {
            // Applies a DEVMODE backwards to the page already stored. For page record, DEVMODE
            // number 1, page end, page start, the page was stored with index 0 and moves to 1
            // here.
            out->pages.back().devmode = current;
        }
        // Records with an unknown tag are stepped over by their length alone.
        at += length;
    }
    // The count is of pages really stored, which may be fewer than listed. After an error return
    // it stays 0, even if out holds some pages.
    out->pageCount = static_cast<uint32_t>(out->pages.size());
    return 0;
}

}  // namespace

int ParseSpoolJob(const uint8_t* data, size_t size, const std::string& pageFolder, SpoolJob* out) {
    *out = SpoolJob{};
    // The smallest readable start is 8 bytes before the records plus one 8-byte record header.
    if (!data || size < 16) return kErrorMemory;
    const uint32_t listed = Le32(data);
    size_t at = 8;
    // The first record is the job's DEVMODE.
    uint32_t tag = Le32(data + at), length = Le32(data + at + 4);
    if (tag != kTagDevmode || length < 8 || length > size - at) return kErrorReadData;
    auto first = std::make_shared<PageDevmode>();
    if (!first->Assign(data + at + 8, length - 8)) return kErrorReadData;
    out->devmodes.push_back(first);
    // length was checked against size - at, so at cannot pass size and the next subtraction cannot
    // wrap.
    at += length;
    // The names record, whatever its tag.
    if (size - at < 20) return kErrorReadData;
    length = Le32(data + at + 4);
    if (length < 20 || length > size - at) return kErrorReadData;
    {
        const uint8_t* r = data + at;
        // Three offsets from the record's start bound two neighbouring texts. With 20, 30 and 45
        // the printer name lies in bytes 20 to 29 and the document name in bytes 30 to 44. The
        // 20-byte minimum above covers the header and these offsets.
        const uint32_t p = Le32(r + 8), d = Le32(r + 12), e = Le32(r + 16);
        out->printerName = TextBetween(r, length, p, d);
        out->documentName = TextBetween(r, length, d, e);
    }
    at += length;
    return WalkJobRecords(data, size, at, listed, pageFolder, true, out);
}

// Here the first DEVMODE stands bare at byte 16, with no tag or length before it. Assign gets the
// whole remainder and finds the size itself; the length of Bytes() then tells where the records
// begin.
int Parse9xSpoolFile(const uint8_t* data, size_t size, bool namesInFile, uint32_t listedPages,
                     const std::string& pageFolder, SpoolJob* out) {
    *out = SpoolJob{};
    constexpr size_t kDevmodeAt = 16;
    if (!data || size < kDevmodeAt + offsetof(DEVMODEA, dmFields) + 4) return kErrorMemory;
    auto first = std::make_shared<PageDevmode>();
    if (!first->Assign(data + kDevmodeAt, size - kDevmodeAt)) return kErrorReadData;
    // dmDeviceName is the first member of a DEVMODE, so the printer name starts at the same
    // address. It may fill all its characters without a terminator, hence the bound.
    const auto* name = reinterpret_cast<const char*>(data + kDevmodeAt);
    out->printerName.assign(name, strnlen(name, CCHDEVICENAME));
    const size_t after = kDevmodeAt + first->Bytes().size();
    uint32_t listed = listedPages;
    if (namesInFile) {
        // With names in the file, its first four bytes replace the page count the caller passed.
        listed = Le32(data);
        // The document name lies between the two offsets at bytes 8 and 12
        // of the record after the DEVMODE.
        if (size - after >= 16) {
            // This only peeks at the record: after is not advanced, and WalkJobRecords starts at
            // the same place. A record that does not fit leaves the document name empty.
            const uint32_t length = Le32(data + after + 4);
            if (length >= 16 && length <= size - after)
                out->documentName = TextBetween(data + after, length, Le32(data + after + 8),
                                                Le32(data + after + 12));
        }
    }
    out->devmodes.push_back(first);
    return WalkJobRecords(data, size, after, listed, pageFolder, false, out);
}

// --- Model questions ----------------------------------------------------------

ModelQuery::ModelQuery(const ReplayModelBinding& b) : binding_(b) {
    if (b.library)
        proc_ = reinterpret_cast<PFN_mdGetMyPrinterInfo>(
            GetProcAddress(b.library, kMdGetMyPrinterInfoName));
}

// Zero means success; 127 is the answer when there is no function or no image to ask. The callee's
// size and count go into locals and are dropped, so callers zero their buffers beforehand.
DWORD ModelQuery::Query(WORD id, WORD index, DWORD selector, void* buffer, DWORD size) const {
    if (!proc_ || !binding_.image) return 127;
    DWORD count = 0;
    return proc_(binding_.image, id, index, selector, buffer, &size, &count);
}

bool ModelQuery::HasPjlHeaderItem(DWORD item) const {
    if (!proc_ || !binding_.image) return false;
    DWORD size = 0, count = 0;
    if (proc_(binding_.image, MI_PJL_ITEMS, 0, 3, nullptr, &size, &count) != 0 || size == 0)
        return false;
    // The first call, with no buffer, only asks for the size. The extra record makes up for the
    // division rounding down, and the second call is told the enlarged size.
    std::vector<PjlItemRecord> items(size / sizeof(PjlItemRecord) + 1);
    size = static_cast<DWORD>(items.size() * sizeof(PjlItemRecord));
    if (proc_(binding_.image, MI_PJL_ITEMS, 0, 3, items.data(), &size, &count) != 0) return false;
    // Trusts neither number alone: the loop stays within both the reported count and the bytes
    // reported as filled.
    const size_t n = std::min<size_t>(count, size / sizeof(PjlItemRecord));
    for (size_t i = 0; i < n; ++i)
        if (items[i].item == item) return true;
    return false;
}

// Sizes and margins come out in dots at the device resolution. width and length are in tenths of a
// millimetre, 254 to the inch, and are swapped for landscape. The multiplications run in 64 bits,
// and every division cuts off the fraction.
BOOL GetPaperGeometry(const ModelQuery& model, SHORT paperSize, int width, int length,
                      WORD orientation, SHORT resolution, PaperGeometry* out) {
    *out = PaperGeometry{};
    int base = 600;
    WORD baseWord = 0;
    // base is the resolution the model's paper table is measured in; 600 stands in if the model
    // gives no answer or zero.
    if (model.Query(MI_PAPER_SIZES, 0, 2, &baseWord, sizeof baseWord) == 0 && baseWord > 0)
        base = baseWord;
    const int device = resolution > 0 ? resolution : 600;
    const bool landscape = orientation != DMORIENT_PORTRAIT;
    PaperSizeRecord paper{};
    if (paperSize > 0 &&
        model.Query(MI_PAPER_SIZES, static_cast<WORD>(paperSize), 4, &paper, sizeof paper) == 0) {
        const bool user = paperSize == kPaperUser || paperSize > 455;
        int wDots = landscape ? paper.landWidthDots : paper.widthDots;
        int lDots = landscape ? paper.landLengthDots : paper.lengthDots;
        if (user) {
            const int w = landscape ? length : width, l = landscape ? width : length;
            // User sizes are first brought to base dots like the table's own, then scaled with
            // them. A width of 2100 at base 600 gives 4960 dots, and 2480 on a 300 dpi device.
            wDots = static_cast<int>(int64_t{w} * base / 254);
            lDots = static_cast<int>(int64_t{l} * base / 254);
        }
        out->width = static_cast<int>(int64_t{wDots} * device / base);
        out->length = static_cast<int>(int64_t{lDots} * device / base);
        out->left = static_cast<int>(int64_t{landscape ? paper.landMarginX : paper.marginX} *
                                     device / base);
        out->top = static_cast<int>(int64_t{landscape ? paper.landMarginY : paper.marginY} *
                                    device / base);
        return TRUE;
    }
    // Reached when the paper is not in the model's table or has no positive number. Only the
    // custom size limits are left to supply margins; if they fail too, out stays zeroed and the
    // result is FALSE.
    uint8_t custom[140] = {};
    if (model.Query(MI_CUSTOM_SIZE_LIMITS, 0, 1, custom, sizeof custom) != 0) return FALSE;
    const int w = landscape ? length : width, l = landscape ? width : length;
    // The size goes straight from tenths of a millimetre to device dots, so base plays no part;
    // the margins below are in base dots and still need scaling by it.
    out->width = static_cast<int>(int64_t{w} * device / 254);
    out->length = static_cast<int>(int64_t{l} * device / 254);
    out->left = static_cast<int>(int64_t{Le16(custom + (landscape ? 28 : 20))} * device / base);
    out->top = static_cast<int>(int64_t{Le16(custom + (landscape ? 30 : 22))} * device / base);
    return TRUE;
}

// --- The reader -----------------------------------------------------------------

CVqrEmfFile::CVqrEmfFile(uint32_t osKind) : osKind_(osKind) {}

CVqrEmfFile::~CVqrEmfFile() {
    CloseJob();
}

// The caller owns the reader; null means an unsupported system or no memory. The spool set flag
// counts only from version 5 on, since 9x and NT 4 are decided before it. Version 5.0 gives
// kOsWin2000, and 5.1 or anything higher gives kOsXp.
CVqrEmfFile* CreateSpoolJobReader(const ReplayJobRecord* job) {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return nullptr;
    if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return v.dwMajorVersion < 4 ? nullptr : new (std::nothrow) CVqrEmfFile9x();
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 4) return nullptr;
    if (v.dwMajorVersion == 4) return new (std::nothrow) CVqrEmfFileNT(kOsNt4);
    const uint32_t os = v.dwMajorVersion == 5 && v.dwMinorVersion == 0 ? kOsWin2000 : kOsXp;
    if (job->flags & pclscript::kReplayOwnSpoolSet) return new (std::nothrow) CVqrEmfFile(os);
    return new (std::nothrow) CVqrEmfFileNT(os);
}

// Has to come before ReadModelSettings and before SetWorkingFolder without a folder, as both go
// through model_.
void CVqrEmfFile::SetBinding(const ReplayModelBinding& b) {
    model_ = std::make_unique<ModelQuery>(b);
}

// Each question stands alone: if one fails, its member keeps the value it had and the others are
// still asked.
void CVqrEmfFile::ReadModelSettings() {
    DWORD overlay = 0;
    if (model_->Query(MI_OVERLAY, 0, 1, &overlay, 4) == 0) overlayCaps_ = overlay;
    DWORD booklet[4] = {};
    if (model_->Query(MI_BOOKLET, 0, 1, booklet, sizeof booklet) == 0) bookletFlags_ = booklet[0];
    DWORD pdl[3] = {};
    if (model_->Query(MI_PDL_VERSION, 0, 3, pdl, sizeof pdl) == 0) noBlankBackPages_ = pdl[2] == 1;
    DWORD watermark = 0;
    if (model_->Query(MI_WATERMARK, 0, 1, &watermark, 4) == 0) watermarkCaps_ = watermark;
}

// The folder must end in a backslash, because JobStem appends its part without adding one. Without
// a given folder the model's user data folder is looked up; if that fails, folder_ becomes empty
// and OpenJob refuses.
void CVqrEmfFile::SetWorkingFolder(const char* folder) {
    if (folder && folder[0]) {
        folder_.assign(folder, strnlen(folder, 259));
        return;
    }
    WCHAR wide[pclscript::kMaxPath] = {};
    const ReplayModelBinding& b = model_->binding();
    auto query = b.library ? reinterpret_cast<PFN_mdGetMyPrinterInfo>(
                                 GetProcAddress(b.library, kMdGetMyPrinterInfoName))
                           : nullptr;
    char ansi[pclscript::kMaxPath] = {};
    if (query && pclscript::BuildUserDataFolder(query, b.image, wide))
        pclscript::ToAnsi(ansi, wide, pclscript::kMaxPath);
    folder_ = ansi;
}

// Common start of all names in the set: with folder "C:\D\" and job 7 it is "C:\D\SPOOL\ZUQ00007".
// Adding ".SPL" gives the job file, ".FON" the font list, and the bare stem is the page folder.
std::string CVqrEmfFile::JobStem() const {
    char stem[32];
    std::snprintf(stem, sizeof stem, "SPOOL\\ZUQ%05u", static_cast<unsigned>(jobNumber_));
    return folder_ + stem;
}

BOOL CVqrEmfFile::OpenJob(DWORD jobNumber, DWORD flags) {
    // Must run before jobNumber_ changes, since the names of the old job's files are built from
    // it.
    CloseJob();
    jobNumber_ = jobNumber;
    flags_ = flags;
    if (!(flags & pclscript::kReplayOwnSpoolSet) || folder_.empty()) return FALSE;
    opened_ = true;  // from here the set is ours to delete, whatever happens
    const std::string path = JobStem() + ".SPL";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ShowReplayError(kErrorReadData);
        return FALSE;
    }
    const DWORD size = GetFileSize(file, nullptr);
    // An empty file cannot be mapped, so it ends in the same error as a failed mapping.
    HANDLE mapping = size && size != INVALID_FILE_SIZE
                         ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                         : nullptr;
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    // The view keeps the mapping alive, so both handles can go before the file is read.
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    if (!view) {
        ShowReplayError(kErrorMemory);
        return FALSE;
    }
    // The parser copies every text and DEVMODE it keeps, so nothing in job_ points into the view
    // once it is unmapped.
    const int error =
        ParseSpoolJob(static_cast<const uint8_t*>(view), size, JobStem() + "\\", &job_);
    UnmapViewOfFile(view);
    // A job that parses but has no page counts as a failure. opened_ stays true on these error
    // paths, so the next CloseJob still removes the files.
    if (error == 0 && job_.pageCount == 0) {
        ShowReplayError(kErrorMemory);
        return FALSE;
    }
    if (error != 0) {
        ShowReplayError(error);
        return FALSE;
    }
    return TRUE;
}

void CVqrEmfFile::ReleasePages() {
    collections_.clear();
    DropOverlay();
    overlayMissingAsked_ = overlayDeclined_ = false;
    if (pageEmf_) DeleteEnhMetaFile(pageEmf_);
    pageEmf_ = nullptr;
    pageEmfNumber_ = 0;
    UnloadSpoolFonts();
}

void CVqrEmfFile::ForgetJob() {
    job_ = SpoolJob{};
    currentPage_ = 0;
    total_ = 0;
}

void CVqrEmfFile::CloseJob() {
    // Comes first so that the page metafile is closed before its file is deleted. If the fonts
    // were loaded, this also deletes their files and the list, and the open below then finds
    // nothing.
    ReleasePages();
    if (opened_) {
        // Fonts that PrintAll did not get to, then the pages, the page
        // folder and the job file: nothing of the set outlives the replay.
        const std::string stem = JobStem();
        const std::string list = stem + ".FON";
        HANDLE keys = CreateFileA(list.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (keys != INVALID_HANDLE_VALUE) {
            ULONG_PTR key = 0;
            DWORD got = 0;
            // The list is a plain row of pointer-sized keys; a short read marks its end.
            while (ReadFile(keys, &key, sizeof key, &got, nullptr) && got == sizeof key) {
                char name[48];
                // The key is written in hex, padded to two digits per byte: 0x1A2B gives
                // "F_00001A2B.TMP" with 4-byte keys and sixteen digits with 8-byte keys.
                std::snprintf(name, sizeof name, "\\F_%0*llX.TMP", static_cast<int>(2 * sizeof key),
                              static_cast<unsigned long long>(key));
                DeleteFileA((stem + name).c_str());
            }
            CloseHandle(keys);
            DeleteFileA(list.c_str());
        }
        for (const SpoolJob::Page& page : job_.pages)
            if (!page.path.empty()) DeleteFileA(page.path.c_str());
        // Windows removes only an empty folder, so this has to follow the deletion of the pages
        // and fonts.
        RemoveDirectoryA(stem.c_str());
        DeleteFileA((stem + ".SPL").c_str());
    }
    opened_ = false;
    ForgetJob();
}

// Returns TRUE on every path: a printer or job that cannot be reached does not count against the
// replay.
BOOL CVqrEmfFile::RestoreDocumentName(int spoolerJobId) {
    // The own spool set names the document itself; a system spool job gets
    // back the name the application gave it.
    const std::string& name = job_.originalDocumentName;
    if (name.empty() || job_.printerName.empty() || spoolerJobId <= 0) return TRUE;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::string printerName = job_.printerName;
    if (!OpenPrinterA(printerName.data(), &printer, &access)) return TRUE;
    DWORD needed = 0;
    // This call is expected to fail; it only reports the buffer size. The structure and its
    // strings share that buffer.
    GetJobA(printer, static_cast<DWORD>(spoolerJobId), 1, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    if (needed >= sizeof(JOB_INFO_1A) &&
        GetJobA(printer, static_cast<DWORD>(spoolerJobId), 1, buffer.data(), needed, &needed)) {
        auto* info = reinterpret_cast<JOB_INFO_1A*>(buffer.data());
        // The job is written back only if the name differs. The pointer is aimed at a local
        // string, which has to live until SetJobA returns.
        if (!info->pDocument || name != info->pDocument) {
            std::string document = name;
            info->pDocument = document.data();
            SetJobA(printer, static_cast<DWORD>(spoolerJobId), 1, buffer.data(), 0);
        }
    }
    ClosePrinter(printer);
    return TRUE;
}

// Pages count from 1. Moving to another page deletes the cached metafile, so a handle got from
// GetPageEmf earlier is dead afterwards. The upper bound is tested in GetPageEmf.
BOOL CVqrEmfFile::SelectPage(uint32_t page) {
    if (page == 0 || job_.pages.empty()) return FALSE;
    if (page != currentPage_ && pageEmf_) {
        DeleteEnhMetaFile(pageEmf_);
        pageEmf_ = nullptr;
        pageEmfNumber_ = 0;
    }
    currentPage_ = page;
    return TRUE;
}

// The reader keeps ownership of the handle: callers must not delete it. Asking for the same page
// again returns the cached one without opening the file.
HENHMETAFILE CVqrEmfFile::GetPageEmf(uint32_t page) {
    SelectPage(page);
    if (pageEmf_ && pageEmfNumber_ == page) return pageEmf_;
    if (page == 0 || page > job_.pageCount) return nullptr;
    const std::string& path = job_.pages[page - 1].path;
    if (path.empty()) return nullptr;
    pageEmf_ = GetEnhMetaFileA(path.c_str());
    pageEmfNumber_ = pageEmf_ ? page : 0;
    return pageEmf_;
}

// The pointer belongs to job_ and ends with ForgetJob. Several pages may share one DEVMODE. Null
// is returned for a page or index out of range.
const PageDevmode* CVqrEmfFile::GetPageDevmode(uint32_t page) const {
    if (page == 0 || page > job_.pageCount) return nullptr;
    const int index = job_.pages[page - 1].devmode;
    if (index < 0 || static_cast<size_t>(index) >= job_.devmodes.size()) return nullptr;
    return job_.devmodes[static_cast<size_t>(index)].get();
}

BOOL CVqrEmfFile::BuildPageCollections() {
    if (job_.pageCount == 0) return FALSE;
    collections_.clear();
    for (uint32_t i = 0; i < job_.pageCount; ++i) {
        const PageDevmode* page = GetPageDevmode(i + 1);
        const PageDevmode* previous = i ? GetPageDevmode(i) : nullptr;
        // i counts from 0 and GetPageDevmode from 1, so GetPageDevmode(i) is the page before. If
        // only page 3 of three breaks the layout, the collections start at 0 and 2 and hold two
        // pages and one.
        if (collections_.empty() || IsLayoutBreak(page, previous)) {
            auto c = std::unique_ptr<CPageCollection>(new (std::nothrow) CPageCollection(this, i));
            if (!c) return FALSE;
            collections_.push_back(std::move(c));
        }
        collections_.back()->pageCount += 1;
    }
    // A second pass, because the page order of a collection can be built only when its pageCount
    // is final.
    total_ = 0;
    for (auto& c : collections_) {
        if (!c->BuildPageOrder()) return FALSE;
        total_ += static_cast<int>(c->sideCount);
    }
    // With a single collection, first and last are the same object, which then gets both its front
    // and back covers prepared. Their blank sides are added to total_ on top of the sideCount
    // values.
    CPageCollection& first = *collections_.front();
    CPageCollection& last = *collections_.back();
    first.PrepareCovers(TRUE);
    last.PrepareCovers(FALSE);
    total_ += static_cast<int>(first.BlankCoverSides(TRUE) + last.BlankCoverSides(FALSE));
    addsBlankSides_ = first.BlankCoverSides(TRUE) + last.BlankCoverSides(FALSE) > 0;
    for (auto& c : collections_) addsBlankSides_ = addsBlankSides_ || c->HasBlankSide();
    return TRUE;
}

// Needs BuildPageCollections first. The DC fits the first collection; PrintAll resets it for the
// later ones.
HDC CVqrEmfFile::CreatePrinterDC() {
    if (collections_.empty()) return nullptr;
    return collections_.front()->CreateSheetDC();
}

bool CVqrEmfFile::AllCollectionsMakeOverlays() const {
    if (collections_.empty()) return false;
    for (const auto& c : collections_)
        if (!(c->overlayFlags & 1)) return false;
    return true;
}

void CVqrEmfFile::LoadSpoolFonts() {
    // Set before the list is opened, so UnloadSpoolFonts does its clean-up even when loading
    // stopped early.
    fontsLoaded_ = true;
    const std::string stem = JobStem();
    HANDLE keys = CreateFileA((stem + ".FON").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (keys == INVALID_HANDLE_VALUE) return;
    HMODULE gdi = GetModuleHandleW(u"GDI32.DLL");
    // Looked up at run time because older Windows versions do not export it. Without it no font is
    // installed, but the keys are still collected.
    auto add = gdi ? reinterpret_cast<HANDLE (*)(PVOID, DWORD, PVOID, DWORD*)>(
                         GetProcAddress(gdi, "AddFontMemResourceEx"))
                   : nullptr;
    ULONG_PTR key = 0;
    DWORD got = 0;
    while (ReadFile(keys, &key, sizeof key, &got, nullptr) && got == sizeof key) {
        char name[48];
        std::snprintf(name, sizeof name, "\\F_%0*llX.TMP", static_cast<int>(2 * sizeof key),
                      static_cast<unsigned long long>(key));
        HANDLE font = nullptr;
        HANDLE file = CreateFileA((stem + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const DWORD size = GetFileSize(file, nullptr);
            HANDLE mapping = size && size != INVALID_FILE_SIZE
                                 ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                                 : nullptr;
            void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
            if (mapping) CloseHandle(mapping);
            CloseHandle(file);
            DWORD installed = 0;
            // GDI makes its own copy of the font data, so the view can be unmapped right away.
            if (view && add) font = add(view, size, nullptr, &installed);
            if (view) UnmapViewOfFile(view);
        }
        // A font that failed is kept as null, and its key is kept too, so that its file is still
        // deleted later.
        fonts_.push_back(font);
        fontKeys_.push_back(key);
    }
    CloseHandle(keys);
}

// Does nothing unless LoadSpoolFonts ran; CloseJob then deletes the font files from the list
// instead. It must run while jobNumber_ is still that of the loaded job.
void CVqrEmfFile::UnloadSpoolFonts() {
    if (!fontsLoaded_) return;
    HMODULE gdi = GetModuleHandleW(u"GDI32.DLL");
    auto remove =
        gdi ? reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(gdi, "RemoveFontMemResourceEx"))
            : nullptr;
    for (HANDLE f : fonts_)
        if (f && remove) remove(f);
    fonts_.clear();
    const std::string stem = JobStem();
    for (uint64_t key : fontKeys_) {
        char name[48];
        // The width comes from ULONG_PTR, not from key, which is 64 bits here in any build;
        // otherwise a 32-bit build would look for sixteen digits instead of eight.
        std::snprintf(name, sizeof name, "\\F_%0*llX.TMP", static_cast<int>(2 * sizeof(ULONG_PTR)),
                      static_cast<unsigned long long>(key));
        DeleteFileA((stem + name).c_str());
    }
    fontKeys_.clear();
    DeleteFileA((stem + ".FON").c_str());
    fontsLoaded_ = false;
}

// Expects the collections to be built and dc to come from CreatePrinterDC. The first failure stops
// the remaining copies and collections.
BOOL CVqrEmfFile::PrintAll(HDC dc) {
    LoadSpoolFonts();
    BOOL result = TRUE;
    for (size_t i = 0; i < collections_.size() && result; ++i) {
        CPageCollection& c = *collections_[i];
        if (c.overlayFlags & 1) {
            // Made, not printed; FALSE (a cancelled name) ends the job.
            if (!c.SelectPage(c.firstPage + 1) || !c.MakeOverlayFile()) result = FALSE;
            continue;
        }
        if (i > 0) {
            // The next collection's sheets on the DC of the one before.
            c.sheetDevmode = collections_[i - 1]->sheetDevmode;
            // Only the local dc is replaced; the caller's variable keeps its old value.
            dc = c.ResetSheetDC(dc);
            if (!dc) {
                ShowReplayError(kErrorPrint);
                result = FALSE;
                break;
            }
        }
        // A copyCount of 0 still prints once. The DC goes in by address, so a handle changed
        // during one copy is used for the next.
        for (WORD copy = 0; copy < std::max<WORD>(c.copyCount, 1) && result; ++copy)
            result = c.PlayCollectionCopy(&dc);
    }
    // The loop is left by break or by its condition, never by return, so the fonts are unloaded
    // after a failure as well.
    UnloadSpoolFonts();
    return result;
}

}  // namespace emfspec
