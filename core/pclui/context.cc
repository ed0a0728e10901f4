/*
 * Prepares the DEVMODE that describes a print job, and keeps it in a per-printer context together
 * with the printer's model data and its loaded UI and model libraries. A context starts from the
 * UI library's defaults, which are revised first with the printer's stored DEVMODE and then with
 * the caller's, before the paper is matched with the spooler's forms. Results go back through
 * copies cut to the sizes the caller states. Contexts in use are listed in a mutex-guarded set, so
 * a pointer can be checked before it is read. Separate checks look for the driver's files.
 */
#include "pclui/context.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/numeric.h"

namespace pclui {

// Module whose string resources supply the caption and text of the missing-files message.
HINSTANCE g_module = nullptr;

namespace {

std::mutex g_liveMu;
// Guarded by g_liveMu. A context is listed from the end of its creation to the start of its
// release.
std::set<const PrinterInterfaceContext*> g_live;

using pclscript::DriverBuild;
using pclscript::kThisBuild;

// Bytes in one paper record: the id is at offset 0, the width at 130 and the length at 132.
constexpr DWORD kPaperRecordSize = 154;
constexpr WORD kEnumPaperSizes = 1;
constexpr LONG kFormTolerance = 1000;  // micrometres
constexpr SHORT kSourceAutomatic = 7;

FARPROC Bind(HMODULE module, const char* name) {
    return module ? GetProcAddress(module, name) : nullptr;
}

bool FileExists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sizes of the known DEVMODE layouts decide the version; with another size the structure's own
// version stands, and CopyDevmodeForSize refuses it if that is 0.
WORD SpecVersionForSize(WORD size, WORD own) {
    switch (size) {
        case kDevmodeSize320:
            return 0x320;
        case kDevmodeSize400:
            return 0x400;
        case kDevmodeSize401:
            return 0x401;
        default:
            return own;
    }
}

// Folds only a to z, so the result does not depend on the locale and accented letters must match
// exactly. A shorter string fails at its terminator, which differs from the other's next
// character.
bool EqualNoCase(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x = static_cast<WCHAR>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<WCHAR>(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

// The printer's form list (level 1), in a global block; null without forms.
FORM_INFO_1W* EnumForms(HANDLE printer, DWORD* count) {
    *count = 0;
    DWORD needed = 0, returned = 0;
    // The call without a buffer is meant to fail and report the size needed; success here means
    // that there are no forms to fetch.
    if (EnumFormsW(printer, 1, nullptr, 0, &needed, &returned) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return nullptr;
    auto* forms = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
    if (!forms) return nullptr;
    if (!EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(forms), needed, &needed, &returned) ||
        returned == 0) {
        GlobalFree(forms);
        return nullptr;
    }
    *count = returned;
    return forms;
}

void TakeForm(DEVMODEW* dm, const FORM_INFO_1W& form, DWORD position, FORM_INFO_1W* out) {
    // Form sizes are in thousandths of a millimetre and DEVMODE sizes in tenths, so a width of
    // 210000 becomes 2100. The paper number is the form's place in the list counted from 1. If
    // DM_PAPERSIZE is already set, the DEVMODE stays as it is and only out is filled.
    if (!(dm->dmFields & DM_PAPERSIZE)) {
        dm->dmPaperWidth = static_cast<SHORT>(form.Size.cx / 100);
        dm->dmPaperLength = static_cast<SHORT>(form.Size.cy / 100);
        dm->dmFields |= DM_FORMNAME;
        dm->dmPaperSize = static_cast<SHORT>(position + 1);
        pclscript::CopyWideBounded(dm->dmFormName, form.pName ? form.pName : u"", CCHFORMNAME);
    }
    if (out) *out = form;
}

// The status-library entries of the module list (id 7 through the model
// library): every one with a name must be in the driver folder. FALSE when
// the list cannot be read.
BOOL StatusLibrariesPresent(PFN_mdGetMyPrinterInfo query, const ModelSpecFile* image,
                            const std::u16string& folder, DriverBuild build) {
    DWORD size = 0, count = 0;
    // A size of 0 means that there is no list to check, which counts as success; a failed query
    // that still reports a size does not.
    if (query(image, MI_MODULE_LIST, 0, 1, nullptr, &size, &count) != 0 || size == 0)
        return size == 0 ? TRUE : FALSE;
    auto* records = static_cast<ModuleListRecord*>(GlobalAlloc(GPTR, size));
    if (!records) return FALSE;
    BOOL ok = query(image, MI_MODULE_LIST, 0, 1, records, &size, &count) == 0;
    // The count is capped by what the block can hold, so a count too large for the data cannot
    // lead the loop past its end.
    const DWORD n = std::min<DWORD>(count, size / sizeof(ModuleListRecord));
    const auto& names = pclscript::FileNamesOf(build);
    for (DWORD i = 0; ok && i < n; ++i) {
        const ModuleListRecord& r = records[i];
        if (r.kind != names.statusKinds[0] && r.kind != names.statusKinds[1] &&
            r.kind != names.statusKinds[2])
            continue;
        // The stored name may fill all 16 bytes without a terminator; the seventeenth byte
        // supplies it.
        char stored[17] = {};
        std::memcpy(stored, r.name, 16);
        if (!stored[0]) continue;
        WCHAR wide[17] = {};
        pclscript::ToWide(wide, stored, 17);
        std::u16string name(wide);
        // The suffix takes the place of "%s" in the name: "ab%s.dll" becomes "abA6.dll" or
        // "ab36.dll". Other codes leave the name unchanged here.
        const char16_t* suffix = r.suffixCode == kModuleSuffixA6   ? u"A6"
                                 : r.suffixCode == kModuleSuffix36 ? u"36"
                                                                   : nullptr;
        if (suffix) {
            const size_t at = name.find(u"%s");
            if (at != std::u16string::npos) name.replace(at, 2, suffix);
        }
        if (build == DriverBuild::kX86 && r.suffixCode == 2) name += u"2k.Dll";
        // A name with a separator or colon could point outside the driver folder, so it counts as
        // missing. The folder and name are joined directly, so the folder must bring its own
        // trailing separator.
        if (name.find_first_of(u"\\/:") != std::u16string::npos || !FileExists(folder + name))
            ok = FALSE;
    }
    GlobalFree(records);
    return ok;
}

// Whether the model's platform record for the build asks for the outside
// replay program.
bool WantsReplayProgram(PFN_mdGetMyPrinterInfo query, const ModelSpecFile* image, DWORD key) {
    DWORD size = 0, count = 0;
    if (query(image, MI_PLATFORM_FLAGS, static_cast<WORD>(key), 1, nullptr, &size, &count) != 0 ||
        size < 8)
        return false;
    auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!data) return false;
    bool wants = false;
    if (query(image, MI_PLATFORM_FLAGS, static_cast<WORD>(key), 1, data, &size, &count) == 0) {
        // Each record is a 4-byte key followed by 4 bytes of flags, and a shorter remainder is
        // ignored: a size of 20 gives records at 0 and 8. Only the low 16 bits of the keys are
        // compared, the same part that goes into the query. The first match decides.
        for (DWORD off = 0; off + 8 <= size; off += 8) {
            DWORD k, flags;
            std::memcpy(&k, data + off, 4);
            std::memcpy(&flags, data + off + 4, 4);
            if ((k & 0xFFFF) == (key & 0xFFFF)) {
                wants = (flags & 0x08) != 0;
                break;
            }
        }
    }
    GlobalFree(data);
    return wants;
}

}  // namespace

// Each stage runs only while ok still holds, and the first failure skips the rest. Cleanup comes
// after all of them, so whatever was acquired is released on either outcome before the message is
// shown.
BOOL CheckDriverFilesFor(HANDLE printer, int purpose, DriverBuild build) {
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    WCHAR folderBuf[pclscript::kMaxPath];
    HANDLE heap = nullptr;
    BOOL ok = image && pclscript::GetPrinterDriverFolder(printer, folderBuf, pclscript::kMaxPath);
    if (ok) heap = HeapCreate(0, 8192, 0);
    ok = ok && heap;
    const std::u16string folder = ok ? std::u16string(folderBuf) : std::u16string();
    const auto& names = pclscript::FileNamesOf(build);
    HMODULE model = nullptr;
    if (ok) {
        WCHAR found[pclscript::kMaxPath];
        ok = SearchPathW(folder.c_str(), names.graphicsDriver, nullptr, pclscript::kMaxPath, found,
                         nullptr) != 0;
    }
    if (ok) {
        // A model that names no library passes this step with model left null. The fuller check
        // below then fails for want of the query function.
        if (WCHAR* name =
                pclscript::GetDriverModuleFileName(image, heap, pclscript::kModelLibrary, build)) {
            model = LoadLibraryW((folder + name).c_str());
            ok = model != nullptr;
        }
    }
    for (int selector : {pclscript::kUiLibrary, pclscript::kResourceLibrary}) {
        if (!ok) break;
        if (WCHAR* name = pclscript::GetDriverModuleFileName(image, heap, selector, build))
            ok = FileExists(folder + name);
    }
    // These two purposes need only the driver and its libraries; the others also need the replay
    // files and the status libraries.
    if (ok && purpose != kCheckConvert351 && purpose != kCheckDefaults) {
        ok = FileExists(folder + names.replayLibrary);
        auto query = reinterpret_cast<PFN_mdGetMyPrinterInfo>(Bind(model, kMdGetMyPrinterInfoName));
        if (ok && !query) ok = FALSE;
        if (ok && WantsReplayProgram(query, image, names.platformKey))
            ok = FileExists(folder + names.replayProgram);
        if (ok) ok = StatusLibrariesPresent(query, image, folder, build);
    }
    // The query pointer leads into this library, so it is unloaded only after the last query.
    if (model) FreeLibrary(model);
    if (heap) HeapDestroy(heap);
    if (image) GlobalFree(image);
    if (!ok) {
        WCHAR caption[256] = {}, text[256] = {};
        LoadStringW(g_module, kIdsErrorCaption, caption, 256);
        LoadStringW(g_module, kIdsMissingFiles, text, 256);
        // MB_SERVICE_NOTIFICATION lets a service show the box on the active desktop, and it
        // requires a null owner window.
        MessageBoxW(nullptr, text, caption, MB_SERVICE_NOTIFICATION | MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

BOOL CheckDriverFiles(HANDLE printer, int purpose) {
    return CheckDriverFilesFor(printer, purpose, kThisBuild);
}

// The caller owns the returned module and must free it. The model data serves only to find the
// library and is released here.
HMODULE LoadUiLibraryForPrinter(HANDLE printer) {
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    if (!image) return nullptr;
    HMODULE ui = pclscript::LoadDriverModule(printer, image, pclscript::kUiLibrary);
    GlobalFree(image);
    return ui;
}

// The out block must hold kWorkingDevmodeSize bytes, since all of them are cleared. The sizes set
// next matter later: CopyDevmodeForSize takes its limits from them.
BOOL MakeDefaultDevmode(HANDLE printer, ModelSpecFile* image, DEVMODEW* out,
                        const WCHAR* deviceName) {
    if (!out) return FALSE;
    std::memset(out, 0, kWorkingDevmodeSize);
    out->dmSpecVersion = 0x401;
    out->dmDriverVersion = 0x500;
    out->dmSize = sizeof(DEVMODEW);
    out->dmDriverExtra = sizeof(PrivateDevmode);
    if (deviceName) pclscript::CopyWideBounded(out->dmDeviceName, deviceName, CCHDEVICENAME);
    ModelSpecFile* own = nullptr;
    // Only data read here is kept in own and freed at the end; an image passed in stays with the
    // caller.
    if (!image) image = own = pclscript::ReadDriverDataFile(printer);
    HMODULE ui =
        image ? pclscript::LoadDriverModule(printer, image, pclscript::kUiLibrary) : nullptr;
    BOOL ok = FALSE;
    if (!ui) {
        // Without a UI library the result is still FALSE, but the structure is left with 600 dpi
        // and 100 percent scale.
        out->dmPrintQuality = 600;
        out->dmScale = 100;
    } else {
        if (auto revise = reinterpret_cast<ReviseDevmodeFn>(Bind(ui, "uiReviseDevmodeEx")))
            ok = revise(printer, image, nullptr, out, 1) == 0;
        FreeLibrary(ui);
    }
    if (own) GlobalFree(own);
    return ok;
}

// Lays the input over a copy of the working DEVMODE and lets the UI library revise the working one
// from that copy. Fields beyond the input's size thus keep their working values. No input means
// nothing to do and returns TRUE.
BOOL ReviseDevmodeWith(ModelSpecFile* image, DEVMODEW* working, const DEVMODEW* input,
                       HANDLE printer) {
    if (!input) return TRUE;
    if (!working) return FALSE;
    auto* temp = static_cast<DEVMODEW*>(GlobalAlloc(GPTR, kWorkingDevmodeSize));
    if (!temp) return FALSE;
    std::memcpy(temp, working, kWorkingDevmodeSize);
    BOOL ok = FALSE;
    if (CopyDevmodeForSize(input, temp) >= 0) {
        ModelSpecFile* own = nullptr;
        if (!image) image = own = pclscript::ReadDriverDataFile(printer);
        HMODULE ui =
            image ? pclscript::LoadDriverModule(printer, image, pclscript::kUiLibrary) : nullptr;
        if (!ui) {
            // With no library to judge the input, none of it is taken over; only the working
            // quality and scale are put right, and the result is FALSE.
            if (working->dmPrintQuality <= 0) working->dmPrintQuality = 600;
            if (working->dmScale != 100) working->dmScale = 100;
        } else {
            if (auto revise = reinterpret_cast<ReviseDevmodeFn>(Bind(ui, "uiReviseDevmodeEx")))
                ok = revise(printer, image, temp, working, 2) == 0;
            FreeLibrary(ui);
        }
        if (own) GlobalFree(own);
    }
    GlobalFree(temp);
    return ok;
}

BOOL GetStandardPaperSize(HANDLE printer, SHORT paperId, SHORT* width, SHORT* length) {
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    HMODULE ui =
        image ? pclscript::LoadDriverModule(printer, image, pclscript::kUiLibrary) : nullptr;
    BOOL found = FALSE;
    DWORD size = 0, count = 0;
    // The UI library also stands in for the model library, which QueryEnumLevel only tests for
    // null and does not call.
    if (void* records = FetchEnumLevel(printer, ui, ui, image, kEnumPaperSizes, &size, &count)) {
        const auto* bytes = static_cast<const BYTE*>(records);
        for (DWORD off = 0; !found && off + kPaperRecordSize <= size; off += kPaperRecordSize) {
            SHORT id;
            std::memcpy(&id, bytes + off, 2);
            if (id != paperId) continue;
            if (width) std::memcpy(width, bytes + off + 130, 2);
            if (length) std::memcpy(length, bytes + off + 132, 2);
            found = TRUE;
        }
        GlobalFree(records);
    }
    if (ui) FreeLibrary(ui);
    if (image) GlobalFree(image);
    return found;
}

// Returns 0 when the paper was settled, 1 when an explicit size fits no form, and 2 when there is
// nothing to match or the lookup fails. An explicit size comes before a paper number, and that
// before a form name. Without a form list even a paper number is not looked up.
int MatchSpoolerForm(HANDLE printer, DEVMODEW* dm, FORM_INFO_1W* out) {
    if (!dm) return 2;
    DWORD count = 0;
    FORM_INFO_1W* forms = EnumForms(printer, &count);
    if (!forms) return 2;
    int result = 2;
    if ((dm->dmFields & DM_PAPERLENGTH) && (dm->dmFields & DM_PAPERWIDTH) &&
        dm->dmPaperLength > 0 && dm->dmPaperWidth > 0) {
        // Tenths of a millimetre become thousandths, widened to LONG first because 2100 times 100
        // does not fit a SHORT. A width of 210000 then accepts forms from 209000 to 211000, and
        // the first form that fits in both directions wins.
        const LONG w = LONG(dm->dmPaperWidth) * 100, l = LONG(dm->dmPaperLength) * 100;
        result = 1;
        for (DWORD i = 0; i < count; ++i) {
            if (std::abs(forms[i].Size.cx - w) <= kFormTolerance &&
                std::abs(forms[i].Size.cy - l) <= kFormTolerance) {
                TakeForm(dm, forms[i], i, out);
                result = 0;
                break;
            }
        }
    } else if (dm->dmFields & DM_PAPERSIZE) {
        SHORT w = 0, l = 0;
        if (dm->dmPaperSize >= 1 && dm->dmPaperSize <= 118 &&
            GetStandardPaperSize(printer, dm->dmPaperSize, &w, &l) && w > 0 && l > 0) {
            dm->dmPaperWidth = w;
            dm->dmPaperLength = l;
            result = 0;
        }
    } else if (dm->dmFields & DM_FORMNAME) {
        // The field may be full and unterminated; the extra zeroed element ends the string for the
        // comparison.
        WCHAR name[CCHFORMNAME + 1] = {};
        std::memcpy(name, dm->dmFormName, sizeof dm->dmFormName);
        for (DWORD i = 0; i < count; ++i) {
            if (forms[i].pName && EqualNoCase(forms[i].pName, name)) {
                TakeForm(dm, forms[i], i, out);
                result = 0;
                break;
            }
        }
    }
    GlobalFree(forms);
    return result;
}

// Copies as much of the public and private parts as both sides have room for and returns the byte
// count, or -1 on refusal. The target's dmSize and dmDriverExtra must be set beforehand, as they
// state its room. From 220 plus 1000 bytes to 188 plus 600, it copies 188 and 600 and returns 788.
int CopyDevmodeForSize(const DEVMODEW* from, DEVMODEW* to) {
    if (!from || !to) return -1;
    const WORD fromSize = from->dmSize, toSize = to->dmSize;
    if (fromSize < kDevmodeHeaderSize || toSize < kDevmodeHeaderSize) return -1;
    if (fromSize != kDevmodeSize320 && fromSize != kDevmodeSize400 && fromSize != kDevmodeSize401 &&
        from->dmSpecVersion == 0)
        return -1;
    const WORD toVersion = SpecVersionForSize(toSize, to->dmSpecVersion);
    if (toVersion == 0) return -1;
    // Saved first, because the copy below overwrites the target's header with the source's.
    const WORD toDriverVersion = to->dmDriverVersion, toExtra = to->dmDriverExtra;
    const WORD publicBytes = std::min(fromSize, toSize);
    std::memmove(to, from, publicBytes);
    to->dmSpecVersion = toVersion;
    to->dmDriverVersion = toDriverVersion;
    to->dmSize = toSize;
    to->dmDriverExtra = toExtra;
    const WORD privateBytes = std::min(from->dmDriverExtra, toExtra);
    // Private data starts right after each structure's own dmSize, so the two offsets differ when
    // the public sizes do.
    std::memmove(reinterpret_cast<BYTE*>(to) + toSize,
                 reinterpret_cast<const BYTE*>(from) + fromSize, privateBytes);
    return publicBytes + privateBytes;
}

// Without an input the whole working DEVMODE is copied, so output must have room for it. Otherwise
// the input's sizes set the limit; they are passed by value, so output may be the same buffer as
// input.
BOOL ReturnDevmodeToCaller(const DEVMODEW* working, const DEVMODEW* input, DEVMODEW* output) {
    if (!working || !output) return FALSE;
    if (!input) {
        std::memmove(output, working, size_t(working->dmSize) + working->dmDriverExtra);
        return TRUE;
    }
    return ReturnDevmodeSized(working, input->dmSize, input->dmSpecVersion, input->dmDriverExtra,
                              input->dmDriverVersion, output);
}

DWORD ReturnedDevmodeBytes(const DEVMODEW* working, const DEVMODEW* input, WORD inputExtra) {
    if (!input) return DWORD(working->dmSize) + working->dmDriverExtra;
    return DWORD(std::min(working->dmSize, input->dmSize)) +
           std::min(working->dmDriverExtra, inputExtra);
}

// Each part gets the smaller of the two sizes, along with the version that belongs to that size.
// The header must be written before the copy, which reads its limits from there.
BOOL ReturnDevmodeSized(const DEVMODEW* working, WORD inSize, WORD inSpec, WORD inExtra,
                        WORD inDriverVersion, DEVMODEW* output) {
    if (working->dmSize <= inSize) {
        output->dmSize = working->dmSize;
        output->dmSpecVersion = working->dmSpecVersion;
    } else {
        output->dmSize = inSize;
        output->dmSpecVersion = inSpec;
    }
    if (working->dmDriverExtra <= inExtra) {
        output->dmDriverExtra = working->dmDriverExtra;
        output->dmDriverVersion = working->dmDriverVersion;
    } else {
        output->dmDriverExtra = inExtra;
        output->dmDriverVersion = inDriverVersion;
    }
    return CopyDevmodeForSize(working, output) > 0;
}

// The caller frees the block with GlobalFree. The strings and the DEVMODE it points to lie inside
// it, so they must not be used after that.
PRINTER_INFO_2W* GetPrinterInfo2(HANDLE printer) {
    DWORD needed = 0;
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return nullptr;
    auto* info = static_cast<PRINTER_INFO_2W*>(GlobalAlloc(GPTR, needed));
    if (!info) return nullptr;
    if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
        GlobalFree(info);
        return nullptr;
    }
    return info;
}

// Returns 6 when an argument is missing, -1 when the library lacks the export, and otherwise the
// library's own result, where 0 is success. A null buffer asks for the size.
DWORD QueryEnumLevel(HANDLE printer, HMODULE uiLibrary, HMODULE modelLibrary, ModelSpecFile* image,
                     WORD level, void* buffer, DWORD* cbBuffer, DWORD* count) {
    if (!uiLibrary || !modelLibrary || !image || !cbBuffer || !count) return 6;
    auto fn = reinterpret_cast<EnumPrinterInfoFn>(Bind(uiLibrary, "uiEnumMyPrinterInfo"));
    if (!fn) return static_cast<DWORD>(-1);
    return fn(printer, image, level, buffer, cbBuffer, count);
}

// Asks for the size, then for the data. The caller frees the block with GlobalFree; the two
// outputs are written only on success.
void* FetchEnumLevel(HANDLE printer, HMODULE uiLibrary, HMODULE modelLibrary, ModelSpecFile* image,
                     WORD level, DWORD* cbBuffer, DWORD* count) {
    DWORD size = 0, n = 0;
    if (QueryEnumLevel(printer, uiLibrary, modelLibrary, image, level, nullptr, &size, &n) != 0 ||
        size == 0)
        return nullptr;
    void* block = GlobalAlloc(GPTR, size);
    if (!block) return nullptr;
    if (QueryEnumLevel(printer, uiLibrary, modelLibrary, image, level, block, &size, &n) != 0) {
        GlobalFree(block);
        return nullptr;
    }
    if (cbBuffer) *cbBuffer = size;
    if (count) *count = n;
    return block;
}

namespace {

// A part that cannot be loaded leaves its field null, and creation goes on without it.
void LoadModelModules(HANDLE printer, PrinterInterfaceContext* c) {
    c->image = pclscript::ReadDriverDataFile(printer);
    if (!c->image) return;
    c->uiLibrary = pclscript::LoadDriverModule(printer, c->image, pclscript::kUiLibrary);
    c->modelLibrary = pclscript::LoadDriverModule(printer, c->image, pclscript::kModelLibrary);
}

void FreeModelModules(PrinterInterfaceContext* c) {
    if (c->uiLibrary) FreeLibrary(c->uiLibrary);
    if (c->modelLibrary) FreeLibrary(c->modelLibrary);
    if (c->image) GlobalFree(c->image);
    c->uiLibrary = c->modelLibrary = nullptr;
    c->image = nullptr;
}

}  // namespace

PrinterInterfaceContext* CreatePrinterInterfaceContext(HANDLE printer, const DEVMODEW* input,
                                                       PROPSHEETUI_INFO*, DOCUMENTPROPERTYHEADER*) {
    HANDLE heap = HeapCreate(0, 8192, 0);
    if (!heap) return nullptr;
    // The context lies inside its own private heap, so destroying that heap frees the context too.
    auto* c = static_cast<PrinterInterfaceContext*>(
        HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PrinterInterfaceContext)));
    if (!c) {
        HeapDestroy(heap);
        return nullptr;
    }
    c->self = c->selfEnd = c;
    c->printer = printer;
    c->heap = heap;
    LoadModelModules(printer, c);
    PRINTER_INFO_2W* info = GetPrinterInfo2(printer);
    if (!info) {
        FreeModelModules(c);
        HeapDestroy(heap);
        return nullptr;
    }
    DEVMODEW* working = &c->devmode.dm;
    // Later layers build on earlier ones, so the order matters. The results are not tested: a
    // layer that fails does not stop the context from being made.
    MakeDefaultDevmode(printer, c->image, working, info->pDriverName);
    ReviseDevmodeWith(c->image, working, info->pDevMode, printer);
    ReviseDevmodeWith(c->image, working, input, printer);
    // The caller's source is read only where its DEVMODE claims to hold it.
    const bool inputHasSource =
        input && input->dmSize >= offsetof(DEVMODEW, dmDefaultSource) + sizeof(short);
    // Puts the caller's paper source back where the working DEVMODE says automatic after the
    // revisions.
    if (inputHasSource && (input->dmFields & DM_DEFAULTSOURCE) &&
        input->dmDefaultSource != working->dmDefaultSource &&
        working->dmDefaultSource == kSourceAutomatic)
        working->dmDefaultSource = input->dmDefaultSource;
    // Waits until here because pDriverName and pDevMode point into this block.
    GlobalFree(info);
    MatchSpoolerForm(printer, working, nullptr);
    // Registered last, so IsValidContext does not accept a context that is still being built.
    std::lock_guard lock(g_liveMu);
    g_live.insert(c);
    return c;
}

void ReleasePrinterInterfaceContext(PrinterInterfaceContext* c) {
    if (!c) return;
    {
        std::lock_guard lock(g_liveMu);
        // Leaves the list before anything is torn down, so later checks refuse the pointer.
        g_live.erase(c);
    }
    FreeModelModules(c);
    c->self = c->selfEnd = nullptr;
    // This frees the memory c itself lies in; nothing may read c afterwards.
    HeapDestroy(c->heap);
}

bool IsValidContext(const PrinterInterfaceContext* c) {
    // The spooler hands the pointer back; one this library never made is
    // not read at all.
    {
        std::lock_guard lock(g_liveMu);
        // Only the pointer's value is looked up, so an unknown one is refused without touching its
        // memory.
        if (!c || !g_live.count(c)) return false;
    }
    return c->self == c && c->selfEnd == c;
}

}  // namespace pclui
