// The replay of recorded jobs: the job file read as outside input, and whole
// documents recorded by the graphics driver and printed again, imposed, by
// the replay library in the same process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "emfspec/replay.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "winplat/spooler_testing.h"
#include "winplat/ui_testing.h"

namespace emfspec {
namespace {

using pclscript::test::PrivOf;
using pclscript::test::PubOf;

// --- The job file as outside input -------------------------------------------

constexpr uint32_t kDevmodeTag = 0x02000005, kNamesTag = 0x02445453, kPageTag = 0x024D5446,
                   kPageEndTag = 0x02504E45, kPageStartTag = 0x02505453, kEndTag = 0x02444E45;
const std::string kFolder = "C:\\Users\\u\\AppData\\Model\\SPOOL\\ZUQ50001\\";

struct JobBuilder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Devmode(WORD orientation, WORD extra = kPrivateDevmodeSize, WORD layout = 0) {
        std::vector<uint8_t> dm(sizeof(DEVMODEA) + kPrivateDevmodeSize, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(dm.data());
        a->dmSize = sizeof(DEVMODEA);
        a->dmDriverExtra = extra;
        a->dmOrientation = static_cast<short>(orientation);
        auto* p = reinterpret_cast<PrivateDevmode*>(dm.data() + sizeof(DEVMODEA));
        std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
        p->layoutMode = layout;
        dm.resize(std::min<size_t>(dm.size(),
                                   sizeof(DEVMODEA) + std::min<WORD>(extra, kPrivateDevmodeSize)));
        U32(kDevmodeTag);
        U32(static_cast<uint32_t>(8 + dm.size()));
        bytes.insert(bytes.end(), dm.begin(), dm.end());
    }
    void Names(const std::string& printer, const std::string& document, uint32_t endBias = 0) {
        const uint32_t d = 20 + static_cast<uint32_t>(printer.size()) + 1;
        const uint32_t e = d + static_cast<uint32_t>(document.size()) + 1;
        U32(kNamesTag);
        U32(e + 1);
        U32(20);
        U32(d);
        U32(e + endBias);
        bytes.insert(bytes.end(), printer.begin(), printer.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), document.begin(), document.end());
        bytes.push_back(0);
        bytes.push_back(0);
    }
    void Page(const std::string& path) {
        U32(kPageTag);
        U32(static_cast<uint32_t>(9 + path.size()));
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
        U32(kPageEndTag);
        U32(8);
    }
    void Tag(uint32_t tag) {
        U32(tag);
        U32(8);
    }
    std::vector<uint8_t> Done(uint32_t pageCount) {
        Tag(kEndTag);
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(pageCount >> (8 * i));
        return bytes;
    }
};

TEST(SpoolJobReader, PagesAndTheirDevmodes) {
    struct Case {
        const char* label;
        std::function<std::vector<uint8_t>()> make;
        int error;
        uint32_t pages;
        std::vector<int> devmodes;  // per page
        std::string printer, document;
    };
    const std::string p1 = kFolder + "EMF00001.DAT", p2 = kFolder + "emf00002.dat";
    const Case cases[] = {
        {"two pages share the first DEVMODE",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("Office Printer", "Report"), b.Page(p1), b.Page(p2);
             return b.Done(2);
         },
         0,
         2,
         {0, 0},
         "Office Printer",
         "Report"},
        {"a DEVMODE between pages applies from the next page on",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Devmode(2), b.Page(p2);
             return b.Done(2);
         },
         0,
         2,
         {0, 1},
         "P",
         "D"},
        {"a start record after a page end re-attaches the current DEVMODE",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Devmode(2), b.Tag(kPageStartTag);
             return b.Done(1);
         },
         0,
         1,
         {1},
         "P",
         "D"},
        {"the listed count stops the walk",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Page(p2);
             return b.Done(1);
         },
         0,
         1,
         {0},
         "P",
         "D"},
        {"a count of 0xFFFFFFFF gives the pages present",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Page(p2);
             return b.Done(0xFFFFFFFF);
         },
         0,
         2,
         {0, 0},
         "P",
         "D"},
        {"name offsets past the record give empty names",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D", 1000), b.Page(p1);
             return b.Done(1);
         },
         0,
         1,
         {0},
         "P",
         ""},
        {"a page file outside the page folder",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page("C:\\x.txt");
             return b.Done(1);
         },
         kErrorReadData,
         0,
         {},
         "",
         ""},
        {"a page file in a folder below the page folder",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(kFolder + "..\\..\\x.txt");
             return b.Done(1);
         },
         kErrorReadData,
         0,
         {},
         "",
         ""},
        {"a private part longer than its record",
         [&] {
             JobBuilder b;
             b.Devmode(1, 60000), b.Names("P", "D"), b.Page(p1);
             return b.Done(1);
         },
         kErrorReadData,
         0,
         {},
         "",
         ""},
        {"a record size running past the file ends the walk",
         [&] {
             JobBuilder b;
             b.Devmode(1), b.Names("P", "D"), b.Page(p1);
             b.U32(kPageTag), b.U32(0x7FFFFFFF);
             b.bytes[0] = 5;  // listed pages
             return b.bytes;
         },
         0,
         1,
         {0},
         "P",
         "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = c.make();
        SpoolJob job;
        EXPECT_EQ(ParseSpoolJob(bytes.data(), bytes.size(), kFolder, &job), c.error);
        if (c.error) continue;
        ASSERT_EQ(job.pageCount, c.pages);
        for (size_t i = 0; i < c.devmodes.size(); ++i)
            EXPECT_EQ(job.pages[i].devmode, c.devmodes[i]);
        EXPECT_EQ(job.printerName, c.printer);
        EXPECT_EQ(job.documentName, c.document);
    }
    // Every prefix of a good job file is read without running past it.
    JobBuilder b;
    b.Devmode(1), b.Names("P", "D"), b.Page(p1), b.Page(p2);
    const std::vector<uint8_t> whole = b.Done(2);
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        SpoolJob job;
        ParseSpoolJob(cut.data(), cut.size(), kFolder, &job);
        EXPECT_LE(job.pageCount, 2u);
    }
}

TEST(SpoolJobReader, PrivatePartOnlyWithItsSignatureAndSizes) {
    struct Case {
        const char* label;
        WORD dmSize, extra;
        bool signature;
        bool hasPrivate, current;
    } cases[] = {
        {"current layout", 156, 1060, true, true, true},
        {"legacy layout", 156, 908, true, true, false},
        {"no signature", 156, 1060, false, false, false},
        {"another private size", 156, 1000, true, false, false},
        {"a wide public part", 220, 1060, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes(c.dmSize + c.extra, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(bytes.data());
        a->dmSize = c.dmSize;
        a->dmDriverExtra = c.extra;
        if (c.signature) std::memcpy(bytes.data() + c.dmSize, kPrivateDevmodeSignature, 4);
        bytes[c.dmSize + offsetof(PrivateDevmode, layoutMode)] = LAYOUT_NUP;
        PageDevmode d;
        ASSERT_TRUE(d.Assign(bytes.data(), bytes.size()));
        EXPECT_EQ(d.HasPrivate(), c.hasPrivate);
        EXPECT_EQ(d.IsCurrentLayout(), c.current);
        EXPECT_EQ(d.Private().layoutMode, c.hasPrivate ? LAYOUT_NUP : 0);
        EXPECT_EQ(d.Bytes().size(), bytes.size()) << "kept byte for byte";
        EXPECT_FALSE(d.Assign(bytes.data(), bytes.size() - 1)) << "one byte short";
    }
}

TEST(SpoolJobReader, LayoutBreaks) {
    auto make = [](WORD extra, WORD layout, WORD pages) {
        std::vector<uint8_t> bytes(sizeof(DEVMODEA) + extra, 0);
        auto* a = reinterpret_cast<DEVMODEA*>(bytes.data());
        a->dmSize = sizeof(DEVMODEA);
        a->dmDriverExtra = extra;
        auto* p = reinterpret_cast<PrivateDevmode*>(bytes.data() + sizeof(DEVMODEA));
        std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
        p->layoutMode = layout;
        p->pagesPerSheet = pages;
        auto d = std::make_shared<PageDevmode>();
        EXPECT_TRUE(d->Assign(bytes.data(), bytes.size()));
        return d;
    };
    const auto legacy2 = make(kLegacyPrivateDevmodeSize, LAYOUT_NUP, 2);
    const auto legacy4 = make(kLegacyPrivateDevmodeSize, LAYOUT_NUP, 4);
    const auto current2 = make(kPrivateDevmodeSize, LAYOUT_NUP, 2);
    const auto current4 = make(kPrivateDevmodeSize, LAYOUT_NUP, 4);
    EXPECT_TRUE(IsLayoutBreak(legacy4.get(), legacy2.get())) << "legacy 2-up then 4-up";
    EXPECT_FALSE(IsLayoutBreak(current4.get(), current2.get())) << "current layout: one collection";
    EXPECT_FALSE(IsLayoutBreak(legacy2.get(), legacy2.get()));
    EXPECT_TRUE(IsLayoutBreak(legacy2.get(), nullptr));
}

// --- Images on turned 1-bit sheets ----------------------------------------------

// An EMR_STRETCHDIBITS record of a 2 x 2 image at `bits` per pixel with the
// given colour table.
std::vector<uint8_t> ImageRecord(WORD bits, std::vector<DWORD> colours, DWORD rop = SRCCOPY) {
    const DWORD bmi = sizeof(BITMAPINFOHEADER) + 4 * static_cast<DWORD>(colours.size());
    const DWORD image = 8;
    std::vector<uint8_t> r(sizeof(EMRSTRETCHDIBITS) + bmi + image, 0);
    auto* e = reinterpret_cast<EMRSTRETCHDIBITS*>(r.data());
    e->emr.iType = EMR_STRETCHDIBITS;
    e->emr.nSize = static_cast<DWORD>(r.size());
    e->offBmiSrc = sizeof(EMRSTRETCHDIBITS);
    e->cbBmiSrc = bmi;
    e->offBitsSrc = sizeof(EMRSTRETCHDIBITS) + bmi;
    e->cbBitsSrc = image;
    e->dwRop = rop;
    e->cxDest = e->cyDest = e->cxSrc = e->cySrc = 2;
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER),           2, 2, 1, bits, BI_RGB, 0, 0, 0,
                       static_cast<DWORD>(colours.size()), 0};
    std::memcpy(r.data() + e->offBmiSrc, &h, sizeof h);
    if (!colours.empty())
        std::memcpy(r.data() + e->offBmiSrc + sizeof h, colours.data(), 4 * colours.size());
    return r;
}

TEST(ImageBanding, WhichImagesNeedHalftone) {
    struct Case {
        const char* label;
        std::vector<uint8_t> record;
        bool needs;
    } cases[] = {
        {"24-bit colour", ImageRecord(24, {}), true},
        {"1-bit black and white", ImageRecord(1, {0x000000, 0xFFFFFF}), false},
        {"1-bit white and black", ImageRecord(1, {0xFFFFFF, 0x000000}), false},
        {"1-bit red and white", ImageRecord(1, {0x0000FF, 0xFFFFFF}), true},
        {"a ROP without the source", ImageRecord(24, {}, PATCOPY), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(c.record.data())),
                  c.needs);
    }
    auto past = ImageRecord(24, {});
    reinterpret_cast<EMRSTRETCHDIBITS*>(past.data())->cbBitsSrc = 1000;
    EXPECT_FALSE(NeedsHalftoneImage(reinterpret_cast<const ENHMETARECORD*>(past.data())))
        << "bits past the record";
}

TEST(ImageBanding, BandsCopyEveryRow) {
    // 1-bit images wide enough that a band is 61 rows (3,668,000 / 60,000).
    struct Mono {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    };
    auto dib = [](int w, int h, uint8_t** bits) {
        Mono bi{};
        bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
        bi.colours[1] = RGBQUAD{255, 255, 255, 0};
        HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      reinterpret_cast<void**>(bits), nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bm);
        return std::make_pair(dc, bm);
    };
    const int w = 60000, h = 130;
    ASSERT_EQ(BandRows(w), 61);
    const size_t bytes = static_cast<size_t>((w + 31) / 32 * 4) * h;
    uint8_t *s = nullptr, *d = nullptr;
    auto [src, sbm] = dib(w, h, &s);
    auto [dst, dbm] = dib(w, h, &d);
    ASSERT_TRUE(s && d);
    for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    EXPECT_TRUE(BlitInBands(dst, 0, 0, w, h, src, SRCCOPY));
    EXPECT_EQ(std::memcmp(s, d, bytes), 0) << "three bands, the last one short";
    std::memset(d, 0, bytes);
    EXPECT_TRUE(BlitInBands(dst, 0, h, w, -h, src, SRCCOPY)) << "a negative height moves y up";
    EXPECT_EQ(std::memcmp(s, d, bytes), 0);
    EXPECT_FALSE(BlitInBands(dst, 0, 0, 0, h, src, SRCCOPY));
    DeleteDC(src), DeleteDC(dst), DeleteObject(sbm), DeleteObject(dbm);
}

// --- Hostile sets through the export -------------------------------------------

// A job file written into the model's spool folder of a fresh sandbox and
// handed to the replay library's export as the driver would.
struct HostileSet {
    const char* label;
    std::function<std::vector<uint8_t>(const std::string& pageFolder)> job;
    const char16_t* box;  // the one box expected
};

TEST(ReplayExport, HostileSetsEndWithABoxAndTouchNothingOutside) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const HostileSet cases[] = {
        {"a page file outside the set",
         [](const std::string&) {
             JobBuilder b;
             b.Devmode(1), b.Names("Office Printer", "D"), b.Page("C:\\x.txt");
             return b.Done(1);
         },
         u"Cannot read printing data correctly. Quit printing."},
        {"a private part of 60000 bytes",
         [](const std::string& folder) {
             JobBuilder b;
             b.Devmode(1, 60000), b.Names("Office Printer", "D"), b.Page(folder + "EMF00001.DAT");
             return b.Done(1);
         },
         u"Cannot read printing data correctly. Quit printing."},
        {"a poster of 65535 x 65535 tiles",
         [](const std::string& folder) {
             JobBuilder b;
             b.Devmode(1, kPrivateDevmodeSize, LAYOUT_POSTER);
             // posterColumns and posterRows of the private part.
             const size_t priv = 8 + 8 + sizeof(DEVMODEA);
             const uint16_t big = 0xFFFF;
             std::memcpy(&b.bytes[priv + offsetof(PrivateDevmode, posterColumns)], &big, 2);
             std::memcpy(&b.bytes[priv + offsetof(PrivateDevmode, posterRows)], &big, 2);
             b.Names("Office Printer", "D"), b.Page(folder + "EMF00001.DAT");
             return b.Done(1);
         },
         u"Not enough memory. Close some application and retry printing again."},
    };
    for (const HostileSet& c : cases) {
        SCOPED_TRACE(c.label);
        pclscript::test::PrinterSandbox box("LX4535.SPC");
        pclscript::test::BareContext bare(box.printer());
        WCHAR folder[pclscript::kMaxPath] = {};
        ASSERT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
        char ansi[pclscript::kMaxPath] = {};
        pclscript::ToAnsi(ansi, folder, pclscript::kMaxPath);
        const std::u16string spool = std::u16string(folder) + u"spool\\";
        ASSERT_TRUE(pclscript::CreateDirectoryTree((spool + u"ZUQ50001").c_str()));
        const std::vector<uint8_t> job = c.job(std::string(ansi) + "SPOOL\\ZUQ50001\\");
        auto write = [](const std::u16string& path, const void* bytes, size_t size) {
            HANDLE f =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(f, bytes, static_cast<DWORD>(size), &written, nullptr);
            CloseHandle(f);
        };
        write(spool + u"ZUQ50001.SPL", job.data(), job.size());
        write(u"C:\\x.txt", "keep", 4);

        WCHAR driver[pclscript::kMaxPath] = {};
        ASSERT_TRUE(pclscript::GetPrinterDriverFolder(box.printer(), driver, pclscript::kMaxPath));
        HMODULE replay = LoadLibraryW((std::u16string(driver) + u"R4KTEMA6.DLL").c_str());
        ASSERT_NE(replay, nullptr);
        auto print =
            reinterpret_cast<pclscript::PFN_VQRPrintEMF>(GetProcAddress(replay, "VQRPrintEMF"));
        ASSERT_NE(print, nullptr);
        HMODULE model = pclscript::LoadDriverModule(box.printer(), bare->modelSpecFile, 0);
        ASSERT_NE(model, nullptr);
        pclscript::ReplayJobRecord record{};
        record.jobNumber = 50001;
        record.flags = 3;
        std::memcpy(record.modelDataFolder, ansi, std::strlen(ansi));
        pclscript::ReplayModelBinding binding{model, bare->modelSpecFile};
        winplat::test::ui::Script script;
        script.OnMessageBox(u"", IDOK);
        EXPECT_FALSE(print(&record, &binding));
        pclscript::ReplayModelBinding incomplete{model, nullptr};
        EXPECT_FALSE(print(&record, &incomplete)) << "no image: nothing opened";
        FreeLibrary(model);
        FreeLibrary(replay);
        const auto& shown = script.History();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].caption, u"Error");
        EXPECT_EQ(shown[0].flags, 0x11010u);
        EXPECT_EQ(GetFileAttributesW(u"C:\\x.txt") != INVALID_FILE_ATTRIBUTES, true)
            << "nothing outside the set is deleted";
        EXPECT_EQ(GetFileAttributesW((spool + u"ZUQ50001.SPL").c_str()), INVALID_FILE_ATTRIBUTES)
            << "the replay that opened the set deletes it";
        EXPECT_EQ(GetFileAttributesW((spool + u"ZUQ50001").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// --- Whole documents --------------------------------------------------------------

std::vector<uint8_t> Sample(const char* file) {
    return pclscript::test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / file);
}

struct Printed {
    int startDoc = 0, endDoc = 0;
    DWORD error = 0;
    std::vector<std::u16string> boxes;
    std::vector<uint64_t> jobSizes;        // the printer's spooler jobs in order
    std::vector<std::string> leftInSpool;  // names in the model's spool folder
    std::vector<std::string> leftInTemp;   // names in Temp and Temp\\Low
};

std::vector<std::string> FolderNames(const std::u16string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = folder + u"*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(pclscript::test::Narrow(found.cFileName));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

bool HasSpoolFiles(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n.rfind("ZUQ", 0) == 0) return true;
    return false;
}

// Prints `pages` pages of one filled rectangle each through a printer DC of
// a sample model with the settings `edit` makes.
Printed PrintDocument(const std::vector<uint8_t>& image, int pages,
                      const std::function<void(std::vector<uint8_t>&)>& edit,
                      const std::function<void()>& faults = {},
                      const std::function<void(HDC)>& started = {},
                      const std::function<void()>& ended = {}) {
    Printed out;
    pclscript::test::PrinterSandbox box("", &image);
    if (faults) faults();
    auto dm = pclscript::test::DefaultDevmode(image, kPrivateDevmodeSize);
    PrivOf(dm).processingFlags = kProcessingReplay;
    edit(dm);
    winplat::test::ui::Script script;
    script.OnMessageBox(u"", IDOK);
    HDC dc = CreateDCW(nullptr, u"Office Printer", nullptr,
                       reinterpret_cast<const DEVMODEW*>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return out;
    DOCINFOW di{sizeof(DOCINFOW), u"Report.docx", nullptr, nullptr, 0};
    out.startDoc = StartDocW(dc, &di);
    if (started) started(dc);
    for (int i = 0; i < pages; ++i) {
        StartPage(dc);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        RECT r{100 + 20 * i, 100, 1000, 1500};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPage(dc);
    }
    SetLastError(0);
    out.endDoc = EndDoc(dc);
    out.error = GetLastError();
    DeleteDC(dc);
    if (ended) ended();
    for (const auto& shown : script.History()) out.boxes.push_back(shown.text);
    for (DWORD id : winplat::spooler::PrinterJobs("Office Printer")) {
        const std::string path = winplat::spooler::JobOutputPath(id);
        std::error_code ec;
        out.jobSizes.push_back(path.empty() ? 0 : std::filesystem::file_size(path, ec));
    }
    pclscript::test::BareContext bare(box.printer());
    WCHAR folder[pclscript::kMaxPath] = {};
    if (pclscript::GetModelDataFolder(bare.get(), folder))
        out.leftInSpool = FolderNames(std::u16string(folder) + u"spool\\");
    WCHAR temp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp)) {
        out.leftInTemp = FolderNames(temp);
        for (const std::string& n : FolderNames(std::u16string(temp) + u"Low\\"))
            out.leftInTemp.push_back(n);
    }
    return out;
}

void Nup(std::vector<uint8_t>& dm, WORD pages) {
    PrivOf(dm).layoutMode = LAYOUT_NUP;
    PrivOf(dm).pagesPerSheet = pages;
}

TEST(ReplayHandOff, ImposedLayoutsPrintAsOneReplayJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        int pages;
        std::function<void(std::vector<uint8_t>&)> edit;
    } cases[] = {
        {"4-up, 7 pages, raster", 7, [](auto& dm) { Nup(dm, 4), PrivOf(dm).graphicsMode = 1; }},
        {"4-up, 7 pages, vector", 7, [](auto& dm) { Nup(dm, 4), PrivOf(dm).graphicsMode = 0; }},
        {"booklet, left, 8 pages", 8,
         [](auto& dm) {
             PrivOf(dm).layoutMode = LAYOUT_BOOKLET, PrivOf(dm).bookletBinding = 1;
             PubOf(dm).dmDuplex = DMDUP_HORIZONTAL;
         }},
        {"poster 2x2", 1,
         [](auto& dm) {
             PrivOf(dm).layoutMode = LAYOUT_POSTER, PrivOf(dm).posterColumns = 2;
             PrivOf(dm).posterRows = 2;
         }},
        {"zoom 50 bottom-right", 2,
         [](auto& dm) {
             PrivOf(dm).layoutMode = LAYOUT_ZOOM, PrivOf(dm).zoomPercent = 50;
             PrivOf(dm).zoomPosition = 8;
         }},
        {"zoom 0 plays at 100 %", 1,
         [](auto& dm) { PrivOf(dm).layoutMode = LAYOUT_ZOOM, PrivOf(dm).zoomPercent = 0; }},
        {"reverse order", 3, [](auto& dm) { PrivOf(dm).reverseOrder = 1; }},
    };
    const auto image = Sample("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Printed p = PrintDocument(image, c.pages, c.edit);
        EXPECT_GT(p.startDoc, 0);
        EXPECT_GT(p.endDoc, 0);
        for (const auto& b : p.boxes) ADD_FAILURE() << pclscript::test::Narrow(b);
        ASSERT_EQ(p.jobSizes.size(), 2u) << "the recording job and the replay job";
        EXPECT_EQ(p.jobSizes[0], 0u) << "the recording job stays empty";
        EXPECT_GT(p.jobSizes[1], 0u);
        EXPECT_FALSE(HasSpoolFiles(p.leftInSpool)) << "the set is gone after the replay";
    }
}

TEST(ReplayHandOff, PrintToFileRedirectsTheReplayJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    const std::u16string target = u"C:\\out\\report.prn";
    std::u16string source, jobId;
    uint64_t sourceSize = 0;
    const Printed p = PrintDocument(
        image, 3, [](auto& dm) { Nup(dm, 2); }, {},
        [&](HDC dc) {
            ASSERT_TRUE(pclscript::CreateDirectoryTree(u"C:\\out"));
            HANDLE f =
                CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(f);
            ExtEscape(dc, 32767, static_cast<int>((target.size() + 1) * sizeof(char16_t)),
                      reinterpret_cast<LPCSTR>(target.c_str()), 0, nullptr);
        },
        [&] {
            WCHAR folder[pclscript::kMaxPath] = {};
            HANDLE printer = nullptr;
            std::u16string name = u"Office Printer";
            ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
            pclscript::test::BareContext bare(printer);
            ASSERT_TRUE(pclscript::GetModelDataFolder(bare.get(), folder));
            ClosePrinter(printer);
            const std::u16string ini = std::u16string(folder) + u"spool\\OutFile.INI";
            WCHAR v[pclscript::kMaxPath] = {};
            GetPrivateProfileStringW(u"OutputFileFlag", u"Source_00000000", u"", v,
                                     pclscript::kMaxPath, ini.c_str());
            source = v;
            GetPrivateProfileStringW(u"OutputFileFlag", u"JobID_00000000", u"", v,
                                     pclscript::kMaxPath, ini.c_str());
            jobId = v;
            HANDLE f = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                sourceSize = GetFileSize(f, nullptr);
                CloseHandle(f);
            }
        });
    EXPECT_GT(p.endDoc, 0);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_NE(source.find(u"~tmp0000.tmp"), std::u16string::npos)
        << pclscript::test::Narrow(source);
    EXPECT_GT(sourceSize, 0u) << "the imposed stream went to the temporary file";
    ASSERT_EQ(p.jobSizes.size(), 2u);
    EXPECT_EQ(jobId, u"00000002") << "the entry now names the replay's job";
}

TEST(ReplayHandOff, NoReplayIsNotReportedAsPrinted) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    struct Case {
        const char* label;
        std::function<void()> faults;
        DWORD error;
    } cases[] = {
        {"no replay library", [] { winplat::test::HideModule("R4KTEMA6.DLL"); },
         DWORD{ERROR_MOD_NOT_FOUND}},
        {"no export", [] { winplat::test::HideExport("R4KTEMA6.DLL", "VQRPrintEMF"); },
         DWORD{ERROR_PROC_NOT_FOUND}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Printed p = PrintDocument(
            image, 2, [](auto& dm) { Nup(dm, 2); }, c.faults);
        EXPECT_LE(p.endDoc, 0);
        EXPECT_EQ(p.error, c.error);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0], u"Failed to print a document.");
        EXPECT_TRUE(HasSpoolFiles(p.leftInSpool)) << "the set stays for the clean-up";
    }
}

TEST(ReplayHandOff, OutsideProgramThatCannotStart) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = pclscript::test::CompileVariant(
        "lx4535.json", [](pclscript::test::Json& j) { j["platformFlags"][1]["flags"] = "0x38"; });
    ASSERT_FALSE(image.empty());
    const Printed p = PrintDocument(
        image, 2, [](auto& dm) { Nup(dm, 2); },
        [] {
            winplat::test::FailProcessStart(ERROR_ACCESS_DENIED);
            // The program never loads the library: a hidden one changes nothing.
            winplat::test::HideModule("R4KTEMA6.DLL");
        });
    EXPECT_LE(p.endDoc, 0);
    EXPECT_EQ(p.error, DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(p.boxes.size(), 1u);
    EXPECT_TRUE(HasSpoolFiles(p.leftInSpool)) << "the set stays";
    EXPECT_FALSE(HasSpoolFiles(p.leftInTemp)) << "the launch file is deleted";
}

}  // namespace
}  // namespace emfspec
