#include "model_sheet.h"

#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"
#include "pclscript/common/userfolder.h"
#include "uispec/testing/held_printer.h"
#include "winplat/driver_folder.h"
#include "winplat/open_sandbox.h"
#include "winplat/prsht.h"
#include "winplat/sandbox_driver_copy.h"
#include "winplat/host_spooler.h"
#include "winplat/winddiui.h"

namespace uispec::testing {

namespace fs = std::filesystem;

namespace {

enum FieldKind { kUnsigned, kSigned, kText, kWide, kBytes, kSecret };
struct Field {
    const char* name;
    size_t offset, size;
    FieldKind kind;
};

#define D(f, k) \
    { #f, offsetof(DriverDevmode, dm.f), sizeof(DEVMODEW::f), k }
#define P(f, k) \
    { #f, offsetof(DriverDevmode, priv.f), sizeof(PrivateDevmode::f), k }
#define PN(f, n, k) \
    { n, offsetof(DriverDevmode, priv.f), sizeof(PrivateDevmode::f), k }
// Every field of the driver's DEVMODE by name, in layout order. The job
// secrets are never shown, only their length.
const Field kFields[] = {
    D(dmDeviceName, kWide),
    D(dmSpecVersion, kUnsigned),
    D(dmDriverVersion, kUnsigned),
    D(dmSize, kUnsigned),
    D(dmDriverExtra, kUnsigned),
    D(dmFields, kUnsigned),
    D(dmOrientation, kSigned),
    D(dmPaperSize, kSigned),
    D(dmPaperLength, kSigned),
    D(dmPaperWidth, kSigned),
    D(dmScale, kSigned),
    D(dmCopies, kSigned),
    D(dmDefaultSource, kSigned),
    D(dmPrintQuality, kSigned),
    D(dmColor, kSigned),
    D(dmDuplex, kSigned),
    D(dmYResolution, kSigned),
    D(dmTTOption, kSigned),
    D(dmCollate, kSigned),
    D(dmFormName, kWide),
    D(dmLogPixels, kUnsigned),
    D(dmBitsPerPel, kUnsigned),
    D(dmPelsWidth, kUnsigned),
    D(dmPelsHeight, kUnsigned),
    D(dmNup, kUnsigned),
    D(dmDisplayFrequency, kUnsigned),
    D(dmICMMethod, kUnsigned),
    D(dmICMIntent, kUnsigned),
    D(dmMediaType, kUnsigned),
    D(dmDitherType, kUnsigned),
    D(dmReserved1, kUnsigned),
    D(dmReserved2, kUnsigned),
    D(dmPanningWidth, kUnsigned),
    D(dmPanningHeight, kUnsigned),
    P(signature, kBytes),
    P(devmodeSize, kUnsigned),
    P(eventFlags, kUnsigned),
    P(modelFeatures1, kUnsigned),
    P(modelFeatures2, kUnsigned),
    P(modelFeatures3, kUnsigned),
    P(modelFeatures4, kUnsigned),
    P(modelFeatures5, kUnsigned),
    P(replayPageCount, kUnsigned),
    P(duplexMarginOn, kUnsigned),
    P(processingFlags, kUnsigned),
    P(reserved1, kUnsigned),
    P(firstPagePaperOn, kUnsigned),
    P(firstPageSource, kUnsigned),
    P(firstPageMediaType, kUnsigned),
    P(outputPaperSize, kUnsigned),
    P(outputPaperWidth, kUnsigned),
    P(outputPaperLength, kUnsigned),
    P(rotate180, kUnsigned),
    P(unitFlags, kUnsigned),
    P(reserved12, kBytes),
    P(baseResolution, kUnsigned),
    P(modelToggle, kUnsigned),
    P(duplexType, kUnsigned),
    P(duplexMargin, kUnsigned),
    P(duplexReserved, kUnsigned),
    P(reverseOrder, kUnsigned),
    P(mirrorImage, kUnsigned),
    P(noMetafileSpooling, kUnsigned),
    P(skipBlankPages, kUnsigned),
    P(driverCopies, kUnsigned),
    P(staple, kUnsigned),
    P(outputTray, kUnsigned),
    P(punch, kUnsigned),
    P(reserved2, kUnsigned),
    P(sortMethod, kUnsigned),
    P(coverFlags, kUnsigned),
    P(frontCoverPrinted, kUnsigned),
    P(frontCoverSource, kUnsigned),
    P(backCoverPrinted, kUnsigned),
    P(backCoverSource, kUnsigned),
    P(frontCoverMedia, kUnsigned),
    P(backCoverMedia, kUnsigned),
    P(jobType, kUnsigned),
    P(deptCounterFlags, kUnsigned),
    P(jobTypeFlags, kUnsigned),
    P(reserved13, kUnsigned),
    P(deptCode, kSecret),
    P(jobUserId, kSecret),
    P(secureBoxId, kSecret),
    P(jobPassword, kSecret),
    P(layoutMode, kUnsigned),
    P(lengthResolution, kUnsigned),
    P(pagesPerSheet, kUnsigned),
    P(pageOrder, kUnsigned),
    P(borderStyle, kUnsigned),
    P(borderWidth, kUnsigned),
    P(bookletBinding, kUnsigned),
    P(bookletUnit, kUnsigned),
    P(bookletGutter, kUnsigned),
    P(zoomPercent, kSigned),
    P(zoomPosition, kUnsigned),
    P(fitKeepAspect, kUnsigned),
    P(posterColumns, kUnsigned),
    P(posterRows, kUnsigned),
    P(posterOverlap, kUnsigned),
    P(nupMixedOrientation, kUnsigned),
    P(bookletMixedOrientation, kUnsigned),
    P(reserved14, kBytes),
    P(colorMode, kUnsigned),
    P(colorReserved, kUnsigned),
    P(colorManagement, kUnsigned),
    P(colorGrayFlag, kUnsigned),
    P(colorAdjustment, kBytes),
    P(density, kUnsigned),
    P(textAsBlack, kUnsigned),
    P(contrast, kUnsigned),
    P(reserved15, kUnsigned),
    P(printQualityMode, kUnsigned),
    P(trueTypeMode, kUnsigned),
    P(reserved3, kSigned),
    P(tonerSave, kUnsigned),
    P(extraPrintOption, kUnsigned),
    P(imageReduction, kUnsigned),
    P(graphicsMode, kUnsigned),
    P(halftone, kUnsigned),
    P(fineMode, kUnsigned),
    P(reserved16, kBytes),
    P(overlayFlags, kUnsigned),
    P(overlayPages, kUnsigned),
    P(overlayLayer, kUnsigned),
    P(overlayMakeName, kText),
    P(overlayPrintName, kText),
    P(watermarkFlags, kUnsigned),
    P(reserved17, kUnsigned),
    P(watermark, kBytes),
    P(reserved4, kUnsigned),
    P(reserved5, kUnsigned),
    P(hddCapacity, kUnsigned),
    P(memoryCapacity, kUnsigned),
    P(duplexUnit, kUnsigned),
    P(finisherIndex, kUnsigned),
    P(reserved6, kUnsigned),
    P(reserved7, kUnsigned),
    P(trayCount, kUnsigned),
    P(changePaperTray, kUnsigned),
    P(reserved18, kUnsigned),
    P(profileName, kText),
    P(auxOption, kUnsigned),
    P(optionListIndex, kUnsigned),
    P(printerStatusCheck, kUnsigned),
    P(duplexNotice, kUnsigned),
    P(reserved8, kUnsigned),
    P(reserved19, kUnsigned),
    P(reserved10, kUnsigned),
    P(reserved11, kUnsigned),
    P(ownerUserName, kText),
    P(computerName, kText),
    P(installTime, kBytes),
    PN(reserved9, "jobFieldsToSave", kUnsigned),
    P(jobInfoFlags, kUnsigned),
    P(jobName, kText),
    P(userName, kText),
};
#undef D
#undef P
#undef PN

std::string FieldValue(const uint8_t* base, const Field& f) {
    const uint8_t* p = base + f.offset;
    char buf[32];
    switch (f.kind) {
        case kUnsigned:
        case kSigned: {
            uint64_t v = 0;
            std::memcpy(&v, p, f.size);
            if (f.kind == kSigned && f.size == 2) return std::to_string(static_cast<int16_t>(v));
            return std::to_string(v);
        }
        case kText:
            return std::string(reinterpret_cast<const char*>(p),
                               strnlen(reinterpret_cast<const char*>(p), f.size));
        case kSecret:
            return std::string(strnlen(reinterpret_cast<const char*>(p), f.size), '*');
        case kWide: {
            std::string s;
            for (size_t i = 0; i + 1 < f.size; i += 2) {
                const unsigned c = p[i] | (p[i + 1] << 8);
                if (!c) break;
                s += c < 0x80 ? static_cast<char>(c) : '?';
            }
            return s;
        }
        case kBytes: {
            std::string s;
            for (size_t i = 0; i < f.size; ++i) {
                std::snprintf(buf, sizeof buf, "%02x", p[i]);
                s += buf;
            }
            return s;
        }
    }
    return "";
}

// A hard link where the file system allows one (the sandbox refuses
// symbolic links that leave it), else a copy.
void LinkInto(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::remove(to, ec);  // a kept sandbox gets the build's files afresh
    fs::create_hard_link(from, to, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(from, to, ec);
    }
    if (ec) *error = "cannot link " + from.string() + ": " + ec.message();
}

// The hook of ModelSheetOptions::beforeFirstPage while a sheet opens: the
// first dialog made as a child of a window that holds the sheet's tab control
// is its first page, and the sheet's own controls are all made by then.
thread_local const std::function<void(HWND)>* t_beforeFirstPage = nullptr;
// The hook sees every thread's windows (the platform gives a thread no id to
// ask for); only the opening thread holds a request.
HHOOK g_firstPageHook = nullptr;

// The test's hook of SetBeforePages, and the working DEVMODE its blocks
// name: a context the test makes outlives the sheet until the test lets it
// go, and only writes there on Apply.
std::function<void(const PropPageParams&)> g_beforePages;
DriverDevmode g_hookWorking;
std::u16string g_hookPort;

void CallBeforePages(PFNCOMPROPSHEET function, HANDLE host, LPARAM header, bool document,
                     const std::string& port) {
    if (!g_beforePages || !header) return;
    PropPageParams p{};
    p.size = sizeof p;
    g_hookWorking = DriverDevmode{};
    p.outputDevmode = &g_hookWorking.dm;
    g_hookPort.assign(port.begin(), port.end());
    p.portName = g_hookPort.empty() ? nullptr : g_hookPort.c_str();
    p.comPropSheet = function;
    p.comPropSheetHandle = host;
    p.header = reinterpret_cast<void*>(header);
    if (document) {
        const auto* h = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(header);
        p.inputDevmode = h->pdmIn;
        p.printerName = h->pszPrinterName;
        p.modeFlags = h->fMode;
        p.sheetKind = kPrintingPreferencesSheet;
    } else {
        const auto* h = reinterpret_cast<const DEVICEPROPERTYHEADER*>(header);
        p.printerName = h->pszPrinterName;
        p.modeFlags = h->Flags;
        p.sheetKind = kPrinterPropertiesSheet;
    }
    p.extraWord1 = 4;
    p.extraWord2 = 1;
    g_beforePages(p);
}

bool IsDialogClass(LPCWSTR name) {
    if (!name) return false;
    if (IS_INTRESOURCE(name)) return reinterpret_cast<uintptr_t>(name) == 0x8002;
    return std::u16string_view(name) == u"#32770";
}

LRESULT CALLBACK WatchForFirstPage(int code, WPARAM window, LPARAM info) {
    if (code == HCBT_CREATEWND && t_beforeFirstPage) {
        const auto* cbt = reinterpret_cast<const CBT_CREATEWNDW*>(info);
        HWND sheet = cbt && cbt->lpcs ? cbt->lpcs->hwndParent : nullptr;
        if (sheet && GetDlgItem(sheet, ID_PSTABCONTROL) && IsDialogClass(cbt->lpcs->lpszClass)) {
            const std::function<void(HWND)>* call = t_beforeFirstPage;
            t_beforeFirstPage = nullptr;
            (*call)(sheet);
        }
    }
    return CallNextHookEx(g_firstPageHook, code, window, info);
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

DWORD QueryModel(const ModelSpecFile* image, WORD infoId, WORD index, DWORD selector, void* buffer,
                 DWORD* size, DWORD* count) {
    return mdlspec::GetMyPrinterInfo({image, infoId, index, selector, buffer, size, count});
}

// The model's per-user data folder as the pages build it, made with every
// folder above it; "" when the model names none.
std::u16string MakeUserDataFolder(const std::vector<uint8_t>& image) {
    WCHAR folder[MAX_PATH] = {};
    if (!pclscript::BuildUserDataFolder(
            QueryModel, reinterpret_cast<const ModelSpecFile*>(image.data()), folder))
        return u"";
    const std::u16string path(folder);
    for (size_t at = path.find(u'\\', 3); at != std::u16string::npos; at = path.find(u'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    return path;
}

// A file name without a folder: nothing a test or a tool names leaves the
// folder it is laid into.
bool IsBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

// The file becomes a copy of its own (never the build's through a hard
// link) with this time of last write.
bool PinFileTime(const fs::path& file, int64_t seconds, std::string* error) {
    std::error_code ec;
    const fs::path copy = file.string() + ".pinned";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(copy, file, ec);
    const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    if (ec || utime(file.c_str(), &times) != 0) {
        *error = "cannot pin the time of " + file.string();
        return false;
    }
    return true;
}

// The printer's DEVMODE replaced, as its administrator may.
bool SetPrinterDevmode(HANDLE printer, std::vector<uint8_t> devmode) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (!needed) return false;
    std::vector<uint8_t> info(needed);
    if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode =
        reinterpret_cast<DEVMODEW*>(devmode.data());
    return SetPrinterW(printer, 2, info.data(), 0) != 0;
}

// The data file a model option names: a data file path as it is, else the
// sample model of that name in the build's driver folder.
fs::path ModelSource(const ModelSheetOptions& o) {
    fs::path source = o.model;
    if (source.extension() != ".SPC" && source.extension() != ".spc")
        source = fs::path(o.buildDriverDir) / (o.model + ".SPC");
    return source;
}

// A whole file's bytes; false when it cannot be read.
bool ReadBytes(const fs::path& path, std::vector<uint8_t>* bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// The host folder of a Windows file path's folder ("" when it has none).
std::string HostFolderOf(const WCHAR* windowsPath) {
    if (!windowsPath) return "";
    const std::u16string path(windowsPath);
    const size_t slash = path.find_last_of(u'\\');
    return slash == std::u16string::npos ? "" : winplat::test::HostPathOf(path.substr(0, slash));
}

}  // namespace

std::vector<std::string> ChangedFields(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b) {
    std::vector<std::string> out;
    for (const Field& f : kFields) {
        const bool inA = a.size() >= f.offset + f.size, inB = b.size() >= f.offset + f.size;
        if (inA != inB ||
            (inA && std::memcmp(a.data() + f.offset, b.data() + f.offset, f.size) != 0))
            out.push_back(f.name);
    }
    return out;
}

std::string DescribeDevmode(const std::vector<uint8_t>& devmode) {
    std::string out;
    for (const Field& f : kFields) {
        if (devmode.size() < f.offset + f.size) break;
        out += f.name;
        out += ' ';
        out += FieldValue(devmode.data(), f);
        out += '\n';
    }
    return out;
}

std::vector<uint8_t> MaskSecrets(std::vector<uint8_t> devmode) {
    for (const Field& f : kFields) {
        if (f.kind != kSecret || devmode.size() < f.offset + f.size) continue;
        uint8_t* p = devmode.data() + f.offset;
        const size_t n = strnlen(reinterpret_cast<const char*>(p), f.size);
        std::memset(p, 0, f.size);
        std::memset(p, '*', n);
    }
    return devmode;
}

ModelSheet::ModelSheet(const ModelSheetOptions& options) : options_(options) {
    if (options_.root.empty()) {
        box_ = std::make_unique<winplat::test::ScopedSandbox>();
        root_ = box_->root();
        for (const std::string& line : options_.settings)
            if (!winplat::test::ApplySettings(line)) error_ = "refused setting: " + line;
    } else {
        // A kept sandbox's settings partly lost would show as if never
        // stored, and an OK would store them so: said before anything is
        // shown.
        root_ = options_.root;
        const opensandbox::Opened opened =
            opensandbox::Open(root_, opensandbox::Use::kUses, "the sheet was not opened",
                              options_.settings, "a user of its own is --setting user=NAME");
        if (opened.refusal != opensandbox::Refusal::kNone) {
            error_ = opened.why;
            return;
        }
    }

    if (options_.openHeld) {
        std::vector<uint8_t> held;
        if (OpenHeldPrinter(&held)) {
            if (error_.empty() && LayUserFiles(held)) Finish();
            return;
        }
        if (!error_.empty()) return;
    }

    // The driver folder: a copy of the build's (every file it ships), the
    // model and the test's own files beside them. A kept sandbox's is the
    // sandbox's own copy, made as regprinter --copy-driver makes it (its
    // modules copied too: it is its office's to hand on, a chmod of it, and
    // a change of the build's modules must not come of that), so that each
    // registers on the other's.
    driverDir_ = root_ + "/driver";
    std::error_code ec;
    const fs::path build = options_.buildDriverDir;
    if (options_.root.empty()) {
        if (drvfolder::CopyDriverFolder(build.string(), driverDir_).empty())
            error_ = "cannot copy the driver folder " + build.string();
    } else {
        std::string why;
        driverDir_ = drvfolder::SandboxDriverCopy(root_, build.string(), &why, nullptr);
        if (driverDir_.empty()) {
            error_ = why;
            return;
        }
    }
    for (const std::string& w : options_.without) {
        if (!IsBareName(w)) {
            error_ = "not a file name: " + w;
            return;
        }
        if (!fs::remove(fs::path(driverDir_) / w, ec))
            fs::remove(fs::path(driverDir_) / (w + ".so"), ec);
    }
    for (const auto& [host, name] : options_.driverFiles) {
        fs::remove(fs::path(driverDir_) / name, ec);
        LinkInto(host, fs::path(driverDir_) / name, &error_);
    }
    std::string dataFile;
    std::vector<uint8_t> image;
    if (!options_.modelBytes.empty()) {
        dataFile = "MODEL.SPC";
        image = options_.modelBytes;
    } else {
        const fs::path source = ModelSource(options_);
        std::ifstream f(source, std::ios::binary);
        if (!f) {
            error_ = "no data file " + source.string();
            return;
        }
        image.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        dataFile = source.filename().string();
    }
    std::ofstream(fs::path(driverDir_) / dataFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    if (!options_.helpFile.empty())
        std::ofstream(fs::path(driverDir_) / options_.helpFile) << "help\n";
    for (const auto& [name, seconds] : options_.fileTimes) {
        if (!IsBareName(name)) {
            error_ = "not a file name: " + name;
            return;
        }
        if (!PinFileTime(fs::path(driverDir_) / name, seconds, &error_)) return;
    }
    if (!LayUserFiles(image)) return;

    winplat::spooler::PrinterSetup s;
    s.name = options_.printerName;
    s.driverName = options_.driverName;
    s.port = options_.port;
    s.driverDir = driverDir_;
    s.dataFile = dataFile;
    s.helpFile = options_.helpFile;
    s.dependentFiles = options_.dependentFiles;
    s.replace = true;
    // No DEVMODE of our own: the printer holds what the driver's installation
    // gives it and its initialisation makes of that (the first shipped
    // profile applied), as on a user's machine.
    if (DWORD e = winplat::spooler::RegisterPrinter(s)) {
        error_ = e == ERROR_INVALID_PRINTER_NAME
                     ? winplat::spooler::WhyPrinterNameRefused(options_.printerName)
                     : "cannot register the printer (" + std::to_string(e) +
                           (e == ERROR_DISK_FULL ? ", " + std::string(std::strerror(ENOSPC)) : "") +
                           ")";
        return;
    }
    // The name as registered, UTF-8 decoded (a name registered, "Büro",
    // is valid UTF-8): byte by byte, it would name another printer.
    printerName_ = fs::path(options_.printerName).u16string();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    OpenPrinterW(printerName_.data(), &printer_, &all);
    Finish();
}

bool ModelSheet::OpenHeldPrinter(std::vector<uint8_t>* image) {
    const std::string& name = options_.printerName;
    std::u16string wide = fs::path(name).u16string();
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // A user who may not administer the printer still opens it to use it.
    if (!OpenPrinterW(wide.data(), &h, &all) && !OpenPrinterW(wide.data(), &h, nullptr)) {
        const DWORD e = GetLastError();
        if (e == ERROR_INVALID_PRINTER_NAME) return false;
        error_ = "cannot open the printer \"" + name + "\" (error " + std::to_string(e) + ")";
        return true;
    }
    printer_ = h;
    printerName_ = wide;
    held_ = true;
    if (!options_.driverFiles.empty() || !options_.without.empty() ||
        !options_.dependentFiles.empty() || !options_.fileTimes.empty()) {
        error_ = "the printer \"" + name +
                 "\" is the sandbox's own: its driver folder and registration stay as they are "
                 "(no driver files, dependent files or file times of the build's are put there)";
        return true;
    }
    // A printer whose driver folder is gone (a build folder cleaned, a copy
    // removed) has no data file and no driver: the folder is what to mend,
    // as drvprint and modelinfo say it.
    if (std::string gone = winplat::spooler::WhyPrinterDriverFolderGone(root_, name);
        !gone.empty()) {
        error_ = std::move(gone);
        return true;
    }
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<uint8_t> info(needed);
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    if (needed < sizeof(DRIVER_INFO_2W) ||
        !GetPrinterDriverW(h, nullptr, 2, info.data(), needed, &needed) || !driver->pDataFile ||
        !ReadBytes(winplat::test::HostPathOf(driver->pDataFile), image)) {
        error_ = "cannot read the data file of the printer \"" + name + "\"";
        return true;
    }
    driverDir_ = HostFolderOf(driver->pDriverPath);
    // The model asked for must be the printer's: a sheet of another model's
    // settings would describe a printer that is not there.
    if (!options_.modelBytes.empty() || !options_.model.empty()) {
        std::vector<uint8_t> asked = options_.modelBytes;
        if (asked.empty() && !ReadBytes(ModelSource(options_), &asked)) {
            error_ = "no data file " + ModelSource(options_).string();
            return true;
        }
        error_ = heldprinter::WhyAnotherModel(
            name, *image,
            fs::path(winplat::test::HostPathOf(driver->pDataFile)).filename().string(), asked,
            options_.model);
    }
    return true;
}

bool ModelSheet::LayUserFiles(const std::vector<uint8_t>& image) {
    if (options_.userFiles.empty()) return true;
    const std::u16string folder = MakeUserDataFolder(image);
    if (folder.empty()) {
        error_ = "the model names no per-user folder";
        return false;
    }
    for (const auto& [host, name] : options_.userFiles) {
        if (!IsBareName(name)) {
            error_ = "not a file name: " + name;
            return false;
        }
        std::error_code ec;
        const fs::path to = winplat::test::HostPathOf(folder + Wide(name));
        fs::copy_file(host, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error_ = "cannot lay " + host + " into the user's folder: " + ec.message();
            return false;
        }
    }
    return true;
}

void ModelSheet::Finish() {
    if (options_.editPrinterDevmode) {
        std::vector<uint8_t> devmode = PrinterDevmode();
        if (devmode.size() < sizeof(DriverDevmode)) {
            error_ = "the printer holds no DEVMODE of the driver to edit";
            return;
        }
        options_.editPrinterDevmode(devmode);
        if (!SetPrinterDevmode(printer_, devmode)) {
            error_ = "cannot give the printer its DEVMODE";
            return;
        }
    }
    if (!options_.deferOpen) Open();
}

bool ModelSheet::Open() {
    if (!error_.empty()) return false;
    if (sheet_ && !sheet_->Closed()) return sheet_->Opened();
    sheet_.reset();
    winplat::test::ui::SheetOptions o;
    o.devmodeIn = options_.devmodeIn;
    o.administer = options_.administer;
    const bool document = options_.kind == winplat::test::ui::SheetKind::kPrintingPreferences;
    // A program that hands over a DEVMODE says so.
    o.mode = options_.mode;
    if (document && o.mode && !o.devmodeIn.empty()) o.mode |= DM_IN_BUFFER;
    const std::string port = options_.port;
    o.beforePages = [document, port](PFNCOMPROPSHEET function, HANDLE host, LPARAM header) {
        CallBeforePages(function, host, header, document, port);
    };
    if (options_.beforeFirstPage) {
        t_beforeFirstPage = &options_.beforeFirstPage;
        g_firstPageHook = SetWindowsHookExW(WH_CBT, WatchForFirstPage, nullptr, 0);
    }
    sheet_ = std::make_unique<winplat::test::ui::PrinterSheet>(printerName_, options_.kind, o);
    if (g_firstPageHook) UnhookWindowsHookEx(g_firstPageHook);
    g_firstPageHook = nullptr;
    t_beforeFirstPage = nullptr;
    return sheet_->Opened();
}

std::vector<uint8_t> ModelSheet::PrinterDevmode() const {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    if (!needed) return {};
    std::vector<uint8_t> info(needed);
    if (!GetPrinterW(printer_, 2, info.data(), needed, &needed)) return {};
    const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
    if (!dm) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(dm);
    return std::vector<uint8_t>(b, b + dm->dmSize + dm->dmDriverExtra);
}

ModelSheet::~ModelSheet() {
    sheet_.reset();
    if (printer_) ClosePrinter(printer_);
}

bool ModelSheet::Ok() {
    return sheet_ && sheet_->Ok();
}

std::vector<uint8_t> ModelSheet::Devmode() const {
    if (options_.kind == winplat::test::ui::SheetKind::kPrintingPreferences)
        return sheet_ ? sheet_->OutputDevmode() : std::vector<uint8_t>{};
    return PrinterDevmode();
}

void SetBeforePages(std::function<void(const PropPageParams&)> hook) {
    g_beforePages = std::move(hook);
}

}  // namespace uispec::testing
