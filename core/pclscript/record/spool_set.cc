#include "pclscript/record/spool_set.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/userfolder.h"
#include "pclscript/ddi/target.h"
#include "pclscript/job/output.h"
#include "pclscript/record/emf_page_file.h"
#include "pclscript/record/emf_record.h"

namespace pclscript {
namespace {

using WString = std::u16string;

constexpr DWORD kFirstWindows2000 = 0x50000;
constexpr int kOutFileEntries = 10000;
constexpr const WCHAR* kOutFileSection = u"OutputFileFlag";

// The error of a failed call; one that failed without one still failed.
DWORD FailedCallError(DWORD fallback) {
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

// n in decimal, at least `digits` digits.
WString Decimal(DWORD n, int digits) {
    WString s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n);
    while (s.size() < static_cast<size_t>(digits)) s.insert(s.begin(), u'0');
    return s;
}

// n in upper-case hexadecimal, `digits` digits.
WString Hex(uint64_t n, int digits) {
    WString s(static_cast<size_t>(digits), u'0');
    for (int i = digits - 1; i >= 0; --i, n >>= 4)
        s[static_cast<size_t>(i)] = u"0123456789ABCDEF"[n & 0xF];
    return s;
}

bool Fits(const WString& path) {
    return path.size() < static_cast<size_t>(kMaxPath);
}

WString SpoolFolder(const PdevContext* pdev) {
    return WString(pdev->spoolFolder);
}
WString JobStem(const PdevContext* pdev) {
    return SpoolFolder(pdev) + u"ZUQ" + Decimal(pdev->jobNumber, 5);
}
WString PageFolder(const PdevContext* pdev) {
    return JobStem(pdev);
}
WString PagePath(const PdevContext* pdev, DWORD page) {
    return JobStem(pdev) + u"\\EMF" + Decimal(page, 5) + u".DAT";
}
WString FontListPath(const PdevContext* pdev) {
    return JobStem(pdev) + u".FON";
}
constexpr SpoolFontKeys kFontKeys = SpoolFontKeysFor(drv::kBuildTarget);
static_assert(kFontKeys.keyBytes == sizeof(ULONG_PTR) &&
                  kFontKeys.hexDigits == 2 * sizeof(ULONG_PTR),
              "a key is the engine's font id, named by all its digits");

WString FontPath(const PdevContext* pdev, uint64_t key) {
    return JobStem(pdev) + u"\\" + SpoolFontFileName(drv::kBuildTarget, key);
}

// One checked write to the job file; nothing goes to a closed one.
BOOL JobWrite(PdevContext* pdev, const void* bytes, DWORD length) {
    if (!pdev->spoolJobFile) {
        pdev->spoolError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    DWORD written = 0;
    if (WriteFile(pdev->spoolJobFile, bytes, length, &written, nullptr) && written == length)
        return TRUE;
    pdev->spoolError = FailedCallError(ERROR_WRITE_FAULT);
    return FALSE;
}

BOOL JobWriteFrame(PdevContext* pdev, DWORD tag, DWORD size) {
    const DWORD frame[2] = {tag, size};
    return JobWrite(pdev, frame, sizeof frame);
}

void CloseJobFile(PdevContext* pdev) {
    if (pdev->spoolJobFile) CloseHandle(pdev->spoolJobFile);
    pdev->spoolJobFile = nullptr;
}

// GetPrinterW level 2 after a size probe; *sized tells whether the size
// could be learnt and the block allocated.
PRINTER_INFO_2W* ReadPrinterInfo(HANDLE printer, bool* sized) {
    *sized = false;
    DWORD needed = 0;
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || needed < sizeof(PRINTER_INFO_2W))
        return nullptr;
    auto* info = static_cast<PRINTER_INFO_2W*>(GlobalAlloc(GPTR, needed));
    if (!info) return nullptr;
    *sized = true;
    if (GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) return info;
    GlobalFree(info);
    return nullptr;
}

// The context's data file image, or one read for the call.
class ImageForCall {
  public:
    explicit ImageForCall(PdevContext* pdev)
        : image_(pdev->modelSpecFile),
          owned_(image_ ? nullptr : ReadDriverDataFile(pdev->printer)) {
        if (owned_) image_ = owned_;
    }
    ~ImageForCall() {
        if (owned_) GlobalFree(owned_);
    }
    ImageForCall(const ImageForCall&) = delete;
    ImageForCall& operator=(const ImageForCall&) = delete;
    ModelSpecFile* get() const { return image_; }

  private:
    ModelSpecFile* image_;
    ModelSpecFile* owned_;
};

// One text of the model (maker, family or model name) in ANSI.
std::string ModelText(PFN_mdGetMyPrinterInfo query, const ModelSpecFile* image, WORD id) {
    DWORD size = 0, count = 0;
    if (query(image, id, 0, 1, nullptr, &size, &count) != 0 || size == 0 || size > 0x10000)
        return {};
    std::string text(size + 1, '\0');
    if (query(image, id, 0, 1, text.data(), &size, &count) != 0) return {};
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The value name: "EMF_" + maker + "_" + family + "_" + model, blanks as
// "_", an empty text and its "_" left out.
WString RunOnceValueName(PFN_mdGetMyPrinterInfo query, const ModelSpecFile* image) {
    std::string name = "EMF_";
    const std::string maker = ModelText(query, image, MI_MAKER_NAME);
    const std::string family = ModelText(query, image, MI_FAMILY_NAME);
    const std::string model = ModelText(query, image, MI_MODEL_NAME);
    if (!maker.empty()) name += maker + "_";
    if (!family.empty()) name += family + "_";
    name += model;
    for (char& c : name)
        if (c == ' ') c = '_';
    WString wide(name.size() + 1, u'\0');
    ToWide(wide.data(), name.c_str(), static_cast<int>(wide.size()));
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

// Names compared as the profile functions and file system do: letters
// without regard to case.
bool SameName(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x = static_cast<WCHAR>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<WCHAR>(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

bool HoldsQuote(const WString& s) {
    return s.find(u'"') != WString::npos;
}

// Built-in texts for a printer interface library that cannot be loaded or
// lacks a string.
const WCHAR* BuiltInText(UINT id) {
    switch (id) {
        case 100:
            return u"Error";
        case 102:
            return u"There are not enough space in system drive.\nIncrease the disk space on the "
                   u"system drive (to remove unnecessary files) and try again.";
        case 104:
            return u"Not enough memory. Close some application and retry printing again.";
        default:
            return u"Failed to print a document.";
    }
}

}  // namespace

BOOL CreateDirectoryTree(const WCHAR* path) {
    if (!path) return FALSE;
    WString copy(path);
    if (copy.size() > static_cast<size_t>(kMaxPath - 1)) copy.resize(kMaxPath - 1);
    if (copy.empty()) return FALSE;
    if (CreateDirectoryW(copy.c_str(), nullptr)) return TRUE;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return TRUE;
    if (error != ERROR_PATH_NOT_FOUND) return FALSE;
    const size_t cut = copy.find_last_of(u'\\');
    if (cut == WString::npos || cut == 0) return FALSE;
    WString parent = copy.substr(0, cut);
    if (parent.size() < 4) return FALSE;
    if (!CreateDirectoryTree(parent.c_str())) return FALSE;
    if (CreateDirectoryW(copy.c_str(), nullptr)) return TRUE;
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

BOOL GetModelDataFolder(PdevContext* pdev, WCHAR* folder) {
    folder[0] = 0;
    ImageForCall image(pdev);
    if (!image.get()) return FALSE;
    HMODULE model = LoadDriverModule(pdev->printer, image.get(), kModelLibrary);
    if (!model) return FALSE;
    BOOL ok = FALSE;
    if (auto query =
            reinterpret_cast<PFN_mdGetMyPrinterInfo>(GetProcAddress(model, "mdGetMyPrinterInfo")))
        ok = BuildUserDataFolder(query, image.get(), folder);
    FreeLibrary(model);
    return ok;
}

void ShowPrintError(PdevContext* pdev, DWORD error) {
    if (error == 0) return;
    UINT id = 103;
    DWORD* shown = &pdev->errorShownOther;
    if (error == ERROR_NOT_ENOUGH_MEMORY) {
        id = 104;
        shown = &pdev->errorShownMemory;
    } else if (error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_FULL) {
        id = 102;
        shown = &pdev->errorShownDisk;
    }
    if (*shown) return;
    *shown = 1;
    HMODULE texts = nullptr;
    WCHAR folder[kMaxPath] = {};
    if (GetPrinterDriverFolder(pdev->printer, folder, kMaxPath)) {
        const WString path = WString(folder) + PrintErrorLibraryFor(drv::kBuildTarget);
        if (Fits(path)) texts = LoadLibraryW(path.c_str());
    }
    WCHAR caption[256] = {}, text[256] = {};
    // A string the library lacks takes the built-in text, so that the box
    // still says what happened.
    if (!texts || LoadStringW(texts, 100, caption, 256) <= 0)
        std::char_traits<char16_t>::copy(caption, BuiltInText(100),
                                         std::char_traits<char16_t>::length(BuiltInText(100)));
    if (!texts || LoadStringW(texts, id, text, 256) <= 0) {
        const WCHAR* builtIn = BuiltInText(id);
        std::char_traits<char16_t>::copy(
            text, builtIn, std::min<size_t>(255, std::char_traits<char16_t>::length(builtIn)));
    }
    if (caption[0] && text[0])
        MessageBoxW(nullptr, text, caption, MB_ICONHAND | MB_SERVICE_NOTIFICATION);
    if (texts) FreeLibrary(texts);
}

BOOL RegisterSpoolCleanup(PdevContext* pdev, const WCHAR* spoolFolder) {
    if (!spoolFolder) return FALSE;
    ImageForCall image(pdev);
    if (!image.get()) return FALSE;
    HMODULE model = LoadDriverModule(pdev->printer, image.get(), kModelLibrary);
    if (!model) return FALSE;
    WString name, program;
    if (auto query =
            reinterpret_cast<PFN_mdGetMyPrinterInfo>(GetProcAddress(model, "mdGetMyPrinterInfo")))
        name = RunOnceValueName(query, image.get());
    FreeLibrary(model);
    WCHAR folder[kMaxPath] = {};
    HANDLE heap = HeapCreate(0, 4096, 0);
    if (heap) {
        // Only a bare file name comes back: the program lies in the driver
        // folder and nowhere else.
        WCHAR* file = GetModuleNameOfKind(image.get(), heap, MODULE_RUNONCE_PROGRAM);
        if (file && GetPrinterDriverFolder(pdev->printer, folder, kMaxPath))
            program = WString(folder) + file;
        HeapDestroy(heap);
    }
    if (name.empty() || program.empty()) return FALSE;
    const WString spool(spoolFolder);
    // A quote inside either path would end its quoted part early and make
    // the rest of the line arguments of the program's choosing.
    if (HoldsQuote(program) || HoldsQuote(spool)) return FALSE;
    const WString data = u"\"" + program + u"\" \"" + spool + u"\"";
    HKEY key = nullptr;
    const WCHAR* path = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    // With its terminating zero, as the readers of REG_SZ values expect.
    const LONG set =
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

BOOL WriteSpoolDevmodeRecord(PdevContext* pdev) {
    auto* a = static_cast<DriverDevmodeA*>(GlobalAlloc(GPTR, sizeof(DriverDevmode)));
    if (!a) {
        pdev->spoolError = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    const DEVMODEW& w = pdev->devmode.dm;
    WideCharToMultiByte(CP_ACP, 0, w.dmDeviceName, CCHDEVICENAME,
                        reinterpret_cast<LPSTR>(a->dm.dmDeviceName), CCHDEVICENAME, nullptr,
                        nullptr);
    std::memcpy(&a->dm.dmSpecVersion, &w.dmSpecVersion,
                offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
    WideCharToMultiByte(CP_ACP, 0, w.dmFormName, CCHFORMNAME,
                        reinterpret_cast<LPSTR>(a->dm.dmFormName), CCHFORMNAME, nullptr, nullptr);
    std::memcpy(&a->dm.dmLogPixels, &w.dmLogPixels,
                sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels));
    a->dm.dmSize = sizeof(DEVMODEA);
    const DWORD extra = std::min<DWORD>(w.dmDriverExtra, sizeof(PrivateDevmode));
    a->dm.dmDriverExtra = static_cast<WORD>(extra);
    std::memcpy(&a->priv, &pdev->devmode.priv, extra);
    const DWORD body = sizeof(DEVMODEA) + extra;
    const BOOL ok = JobWriteFrame(pdev, kSpoolTagDevmode, 8 + body) && JobWrite(pdev, a, body);
    GlobalFree(a);
    return ok;
}

BOOL CreateSpoolJobFile(PdevContext* pdev, const PRINTER_INFO_2W* info) {
    if (!info || !info->pPrinterName) return FALSE;
    pdev->jobNumber += kSpoolJobNumberBase;
    bool madeFolder = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (;;) {
        const WString path = JobStem(pdev) + u".SPL";
        if (!Fits(path)) {
            pdev->spoolError = ERROR_FILENAME_EXCED_RANGE;
            return FALSE;
        }
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
        const DWORD error = FailedCallError(ERROR_OPEN_FAILED);
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            ++pdev->jobNumber;
            continue;
        }
        if (error == ERROR_PATH_NOT_FOUND && !madeFolder) {
            madeFolder = true;
            if (CreateDirectoryTree(pdev->spoolFolder)) continue;
            pdev->spoolError = FailedCallError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        pdev->spoolError = error;
        return FALSE;
    }
    pdev->spoolJobFile = file;

    char printer[kMaxPath] = {}, document[kMaxPath] = {};
    ToAnsi(printer, info->pPrinterName, kMaxPath);
    ToAnsi(document, pdev->documentName, kMaxPath);
    const DWORD printerLength = static_cast<DWORD>(std::strlen(printer));
    const DWORD documentLength = static_cast<DWORD>(std::strlen(document));
    const DWORD documentAt = 20 + printerLength + 1;
    const DWORD end = documentAt + documentLength + 1;
    const DWORD header[2] = {0, 0};
    const DWORD names[5] = {kSpoolTagNames, end + 1, 20, documentAt, end};
    static constexpr char kZeros[2] = {};
    const bool ok = JobWrite(pdev, header, sizeof header) && WriteSpoolDevmodeRecord(pdev) &&
                    JobWrite(pdev, names, sizeof names) &&
                    JobWrite(pdev, printer, printerLength + 1) &&
                    JobWrite(pdev, document, documentLength) && JobWrite(pdev, kZeros, 2);
    if (!ok) {
        CloseJobFile(pdev);
        return FALSE;
    }
    if (!CreateDirectoryTree(PageFolder(pdev).c_str())) {
        pdev->spoolError = FailedCallError(ERROR_PATH_NOT_FOUND);
        CloseJobFile(pdev);
        return FALSE;
    }
    return TRUE;
}

BOOL WriteSpoolPageRecord(PdevContext* pdev) {
    char path[kMaxPath] = {};
    ToAnsi(path, pdev->emfPagePath, kMaxPath);
    const DWORD length = static_cast<DWORD>(std::strlen(path));
    return JobWriteFrame(pdev, kSpoolTagPage, length + 9) && JobWrite(pdev, path, length + 1) &&
           JobWriteFrame(pdev, kSpoolTagPageEnd, 8);
}

BOOL WriteSpoolEndRecord(PdevContext* pdev) {
    if (!pdev->spoolJobFile) {
        pdev->spoolError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    const DWORD count = FirstPageOnly(pdev) ? 1 : pdev->pageCount;
    BOOL ok = JobWriteFrame(pdev, kSpoolTagEnd, 8);
    if (ok && SetFilePointer(pdev->spoolJobFile, 0, nullptr, FILE_BEGIN) != 0) {
        pdev->spoolError = FailedCallError(ERROR_SEEK);
        ok = FALSE;
    }
    ok = ok && JobWrite(pdev, &count, sizeof count);
    CloseJobFile(pdev);
    return ok;
}

void AbandonSpoolJob(PdevContext* pdev) {
    if (pdev->spoolFolder[0]) RemoveDirectoryW(PageFolder(pdev).c_str());
    CloseJobFile(pdev);
}

BOOL DeleteSpoolSet(PdevContext* pdev) {
    if (!pdev->spoolFolder[0]) return TRUE;
    const WString list = FontListPath(pdev);
    HANDLE keys = CreateFileW(list.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (keys != INVALID_HANDLE_VALUE) {
        ULONG_PTR key = 0;
        DWORD got = 0;
        while (ReadFile(keys, &key, kFontKeys.keyBytes, &got, nullptr) && got == kFontKeys.keyBytes)
            DeleteFileW(FontPath(pdev, key).c_str());
        CloseHandle(keys);
        DeleteFileW(list.c_str());
    }
    DeleteFileW((JobStem(pdev) + u".SPL").c_str());
    for (DWORD page = 1; page <= pdev->pageCount; ++page) DeleteFileW(PagePath(pdev, page).c_str());
    RemoveDirectoryW(PageFolder(pdev).c_str());
    return TRUE;
}

std::u16string SpoolFontFileName(drv::Target target, uint64_t key) {
    const SpoolFontKeys keys = SpoolFontKeysFor(target);
    if (keys.keyBytes < 8) key &= (uint64_t{1} << (8 * keys.keyBytes)) - 1;
    return u"F_" + Hex(key, keys.hexDigits) + u".TMP";
}

BOOL SaveSpoolFont(PdevContext* pdev, FONTOBJ* font) {
    if (!font || font->iTTUniq == 0 || !pdev->spoolFolder[0]) return FALSE;
    ULONG size = 0;
    const void* image = FONTOBJ_pvTrueTypeFontFile(font, &size);
    if (!image || size == 0) return FALSE;
    const ULONG_PTR key = font->iTTUniq;
    HANDLE list = CreateFileW(FontListPath(pdev).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (list == INVALID_HANDLE_VALUE) return FALSE;
    ULONG_PTR held = 0;
    DWORD got = 0;
    while (ReadFile(list, &held, sizeof held, &got, nullptr) && got == sizeof held) {
        if (held == key) {
            CloseHandle(list);
            return FALSE;
        }
    }
    BOOL ok = CreateDirectoryTree(PageFolder(pdev).c_str());
    if (ok) {
        HANDLE file = CreateFileW(FontPath(pdev, key).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = file != INVALID_HANDLE_VALUE;
        if (ok) {
            DWORD written = 0;
            ok = WriteFile(file, image, size, &written, nullptr) && written == size;
            CloseHandle(file);
            // A font file cut short is not listed, so no page counts on it.
            if (!ok) DeleteFileW(FontPath(pdev, key).c_str());
        }
    }
    if (ok) {
        DWORD written = 0;
        // A short key left by an earlier failure is overwritten: keys stay
        // aligned to their size.
        const LONG at = static_cast<LONG>(GetFileSize(list, nullptr) / sizeof key * sizeof key);
        ok = SetFilePointer(list, at, nullptr, FILE_BEGIN) == static_cast<DWORD>(at) &&
             WriteFile(list, &key, sizeof key, &written, nullptr) && written == sizeof key;
    }
    CloseHandle(list);
    return ok;
}

BOOL AddOutFileEntry(PdevContext* pdev) {
    if (pdev->printToFile != 1 || !pdev->outputFileName || !pdev->spoolFolder[0]) return FALSE;
    const WString file = SpoolFolder(pdev) + u"OutFile.INI";
    if (!Fits(file)) return FALSE;
    const WString value = Hex(pdev->jobNumber, 8);
    for (int i = 0; i < kOutFileEntries; ++i) {
        const WString index = Hex(static_cast<DWORD>(i), 8);
        WCHAR held[kMaxPath] = {};
        GetPrivateProfileStringW(kOutFileSection, (u"JobID_" + index).c_str(), u"", held, kMaxPath,
                                 file.c_str());
        if (held[0]) continue;
        if (!WritePrivateProfileStringW(kOutFileSection, (u"JobID_" + index).c_str(), value.c_str(),
                                        file.c_str()))
            return FALSE;
        WritePrivateProfileStringW(kOutFileSection, (u"Source_" + index).c_str(), nullptr,
                                   file.c_str());
        return WritePrivateProfileStringW(kOutFileSection, (u"Dest_" + index).c_str(),
                                          pdev->outputFileName, file.c_str());
    }
    return FALSE;
}

BOOL CompleteOutFileEntry(PdevContext* pdev) {
    if (!pdev->printToFile || !(pdev->jobModeFlags & kModeComposedSheet) || !pdev->outputFileName)
        return FALSE;
    WCHAR folder[kMaxPath] = {};
    if (!GetModelDataFolder(pdev, folder)) return FALSE;
    const WString file = WString(folder) + u"spool\\OutFile.INI";
    if (!Fits(file)) return FALSE;
    const WString value = Hex(pdev->jobNumber, 8);
    for (int i = 0; i < kOutFileEntries; ++i) {
        const WString index = Hex(static_cast<DWORD>(i), 8);
        WCHAR held[kMaxPath] = {};
        GetPrivateProfileStringW(kOutFileSection, (u"JobID_" + index).c_str(), u"", held, kMaxPath,
                                 file.c_str());
        if (!held[0]) return FALSE;
        if (!SameName(held, value.c_str())) continue;
        WCHAR source[kMaxPath] = {};
        GetPrivateProfileStringW(kOutFileSection, (u"Source_" + index).c_str(), u"", source,
                                 kMaxPath, file.c_str());
        if (!SameName(source, pdev->outputFileName)) continue;
        WCHAR dest[kMaxPath] = {};
        GetPrivateProfileStringW(kOutFileSection, (u"Dest_" + index).c_str(), u"", dest, kMaxPath,
                                 file.c_str());
        BOOL result = FALSE;
        // The list lies in a folder low-integrity programs may write: the
        // destination must still be what the first page would have taken
        // for a print-to-file target.
        if (dest[0] && OutputNamesDiskFile(dest) && CopyFileW(pdev->outputFileName, dest, FALSE)) {
            result = TRUE;
            DeleteFileW(pdev->outputFileName);
        }
        for (const char16_t* key : {u"Source_", u"Dest_", u"JobID_"})
            WritePrivateProfileStringW(kOutFileSection, (key + index).c_str(), nullptr,
                                       file.c_str());
        return result;
    }
    return FALSE;
}

BOOL BeginSpoolPage(PdevContext* pdev) {
    const DWORD lastError = GetLastError();
    WCHAR folder[kMaxPath] = {};
    // Without the model data folder no spool folder is known: the page stops
    // here, before any file is touched.
    if (!GetModelDataFolder(pdev, folder)) {
        ShowPrintError(pdev, FailedCallError(ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    WString spool = WString(folder) + u"spool";
    if (!Fits(spool + u"\\")) {
        ShowPrintError(pdev, ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    CreateDirectoryTree(spool.c_str());
    const bool first = pdev->pageCount == 1;
    if (first) {
        RegisterSpoolCleanup(pdev, spool.c_str());
        CaptureLayoutSnapshot(pdev);
    }
    ComputeLayoutScale(pdev);
    spool += u"\\";
    std::memset(pdev->spoolFolder, 0, sizeof pdev->spoolFolder);
    std::memcpy(pdev->spoolFolder, spool.data(), spool.size() * sizeof(WCHAR));

    bool sized = false;
    PRINTER_INFO_2W* info = ReadPrinterInfo(pdev->printer, &sized);
    if (!info) {
        // Sized but unreadable stops the page too: a page that no job file
        // lists would leave a set the replay cannot read.
        ShowPrintError(pdev, FailedCallError(sized ? ERROR_INVALID_DATA : ERROR_NOT_ENOUGH_MEMORY));
        return FALSE;
    }
    if (first && pdev->osVersion >= kFirstWindows2000 && !CreateSpoolJobFile(pdev, info)) {
        ShowPrintError(pdev, pdev->spoolError ? pdev->spoolError : GetLastError());
        GlobalFree(info);
        return FALSE;
    }
    GlobalFree(info);
    if (!pdev->spoolJobFile) {
        // The step that closed it has shown its error already.
        if (!pdev->spoolError) ShowPrintError(pdev, ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (std::memcmp(&pdev->devmode, pdev->lastSpooledDevmode, sizeof pdev->lastSpooledDevmode)) {
        if (!WriteSpoolDevmodeRecord(pdev)) {
            AbandonSpoolJob(pdev);
            ShowPrintError(pdev, pdev->spoolError);
            return FALSE;
        }
        std::memcpy(pdev->lastSpooledDevmode, &pdev->devmode, sizeof pdev->lastSpooledDevmode);
    }
    pdev->emfPageOpen = 0;
    const WString page = PagePath(pdev, pdev->pageCount);
    std::memset(pdev->emfPagePath, 0, sizeof pdev->emfPagePath);
    BOOL created = FALSE;
    if (Fits(page)) {
        std::memcpy(pdev->emfPagePath, page.data(), page.size() * sizeof(WCHAR));
        created = CreateEmfPageFile(pdev);
    } else {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
    if (created) {
        pdev->emfPageOpen = 1;
        RecordEmfClipRect(pdev, nullptr);
        SetLastError(lastError);
        return TRUE;
    }
    const DWORD error = FailedCallError(ERROR_OPEN_FAILED);
    WriteSpoolEndRecord(pdev);
    DeleteSpoolSet(pdev);
    ShowPrintError(pdev, error);
    return FALSE;
}

BOOL EndSpoolPage(PdevContext* pdev) {
    const DWORD lastError = GetLastError();
    if (pdev->emfPageOpen) {
        CloseEmfPageFile(pdev);
        pdev->emfPageOpen = 0;
    }
    // A job file closed by an earlier failure takes no more records; that
    // failure has been shown.
    if (!pdev->spoolJobFile) return FALSE;
    if (WriteSpoolPageRecord(pdev)) {
        pdev->jobFlags &= ~kJobPageOpen;
        SetLastError(lastError);
        return TRUE;
    }
    AbandonSpoolJob(pdev);
    ShowPrintError(pdev, pdev->spoolError);
    return FALSE;
}

}  // namespace pclscript
