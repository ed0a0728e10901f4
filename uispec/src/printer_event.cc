/*
 * Reacts to two spooler events, printer initialisation and configuration update, and ignores the
 * others. Both handlers work through an EventPrinter, which opens the printer, loads the model's
 * data file and library, and releases them when the handler ends. Initialisation settles and saves
 * the installed options first, then writes the module names, merges the shipped profiles and
 * finally revises the global DEVMODE, which the profile step may just have replaced. A
 * configuration update touches only the installed options. Failures inside end a step or a handler
 * quietly, because the event entry answers TRUE on every path.
 */
#include "uispec/src/printer_event.h"

#include <cstring>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/device_config.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/jobinfo_store.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/printer_access.h"
#include "uispec/src/printer_info.h"
#include "uispec/src/profile_file.h"

namespace uispec {
namespace {

constexpr DWORD kPrinterApiFlag = 0x400;

// The name is copied because SetPrinterDataW takes a writable string pointer, which a literal
// cannot supply. The result is dropped, so a refused write leaves the old value in place.
void SetDword(HANDLE printer, const char16_t* name, DWORD value) {
    std::u16string n(name);
    SetPrinterDataW(printer, n.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value);
}

// The interface modules' file names. Readers of REG_SZ values expect the
// terminating zero, so it is stored with the name.
void WriteApiModuleNames(HANDLE printer, const ModelBinding* binding) {
    ModelAnswer flags(binding, MI_MODEL_FLAGS, 0, 1);
    const DWORD api = (flags.U32(0) & kPrinterApiFlag) ? 1 : 0;
    SetDword(printer, u"{1BE9A268-B64B-439C-A97D-34414F19A758}#PrinterAPI", api);
    // Without the flag only the zero above is written; name values already stored for the printer
    // stay as they are.
    if (!api) return;
    for (const ApiModuleValue& v : ApiModuleValues(drv::kBuildTarget)) {
        WCHAR name[MAX_PATH];
        // A module the model does not name gets no value at all, rather than an empty one.
        if (!GetModelModuleName(name, binding, v.moduleIndex) || !name[0]) continue;
        // The size is in bytes and includes the terminator: a 10-character name is stored as (10 +
        // 1) * 2 = 22 bytes.
        const DWORD bytes =
            static_cast<DWORD>((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
        std::u16string value(v.valueName);
        SetPrinterDataW(printer, value.data(), REG_SZ, reinterpret_cast<LPBYTE>(name), bytes);
    }
}

// Owns the printer handle, the data file block and the model library for one event. The binding
// passed to other functions is only valid while this object lives.
struct EventPrinter {
    HANDLE printer = nullptr;
    ModelBinding binding{};
    WCHAR port[256] = {};

    bool Open(const WCHAR* printerName) {
        // Full access is requested because the handlers write printer data and the global DEVMODE,
        // which a handle opened with default rights may not allow.
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        std::u16string n(printerName);
        if (!OpenPrinterW(n.data(), &printer, &all)) {
            printer = nullptr;
            return false;
        }
        // A missing data file or library does not make Open fail. The binding then holds nulls,
        // and a caller that cannot work without the image has to test for it.
        binding.image = pclscript::ReadDriverDataFile(printer);
        if (binding.image)
            binding.library =
                pclscript::LoadDriverModule(printer, binding.image, pclscript::kModelLibrary);
        if (!GetPrinterPortName(printer, port, 256)) port[0] = 0;
        return true;
    }
    // Releases in the reverse order of acquisition and skips what was not acquired, so it also
    // cleans up after an Open that stopped half way.
    ~EventPrinter() {
        if (binding.library) FreeLibrary(binding.library);
        if (binding.image) GlobalFree(binding.image);
        if (printer) ClosePrinter(printer);
    }
};

void InitializePrinter(const WCHAR* printerName, const PrinterEventHooks& hooks) {
    EventPrinter p;
    if (!p.Open(printerName)) return;
    {
        InstalledOptionTable table(p.printer, &p.binding);
        // What the printer data said before does not count: the options come
        // from the device or the installer afresh.
        table.ResetToModelDefaults();
        if (hooks.isVistaOrLater && hooks.isVistaOrLater() && hooks.readBidiConfiguration)
            hooks.readBidiConfiguration(&p.binding, printerName, &table, p.port);
        // The installer's values are only a fallback, read when the device query did not finish
        // with an answer.
        if (QueryDeviceConfiguration(&p.binding, &table, p.port) != kDeviceConfigDone)
            ReadInstallerValues(&p.binding, &table);
        // Must follow the read above. Once deleted, the installer's values cannot override the
        // options at a later initialisation.
        DeleteInstallerValues(&p.binding);
        if (table.entries) SaveInstalledOptions(p.printer, table.entries, table.count);
    }
    WriteApiModuleNames(p.printer, &p.binding);
    SetUpShippedProfiles(p.printer, &p.binding);
    BYTE devmode[kPrinterDevmodeSize];
    // Read after the profiles are set up, so that the job fields are cleared in the DEVMODE that
    // step left behind and not in an older one.
    if (ReadPrinterDevmode(p.printer, devmode)) {
        ClearJobInfoFields(reinterpret_cast<DEVMODEW*>(devmode), 3, 0);
        WritePrinterDevmode(p.printer, reinterpret_cast<DEVMODEW*>(devmode));
    }
    SetDword(p.printer, u"MetricCountry", IsMetricCountry() ? 1 : 0);
}

void UpdateConfiguration(const WCHAR* printerName, LPARAM lParam, const PrinterEventHooks& hooks) {
    if (!hooks.isVistaOrLater || !hooks.isVistaOrLater()) return;
    EventPrinter p;
    // Unlike initialisation, this needs the model image, and it does not reset the table to the
    // model defaults before the change is applied.
    if (!p.Open(printerName) || !p.binding.image) return;
    InstalledOptionTable table(p.printer, &p.binding);
    if (hooks.applyBidiConfigurationChange)
        hooks.applyBidiConfigurationChange(lParam, &p.binding, printerName, &table, p.port);
    if (table.entries) SaveInstalledOptions(p.printer, table.entries, table.count);
}

// The printer's global DEVMODE when it is a whole driver DEVMODE inside the
// spooler's answer; else the model's default.
bool ReadGlobalDevmode(HANDLE printer, const ModelBinding* binding, DriverDevmode* out) {
    DWORD needed = 0;
    // The first call passes no buffer and is expected to fail; it only reports the size needed.
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_8W)) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterW(printer, 8, buffer.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data());
            const BYTE* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
            const BYTE* begin = buffer.data();
            const BYTE* end = begin + buffer.size();
            // Before any size field is read, the pointer must lie inside the buffer with room up
            // to the end of dmDriverExtra: offset 70 plus 2, so 72 bytes.
            if (dm && dm >= begin && dm <= end &&
                static_cast<size_t>(end - dm) >= offsetof(DEVMODEW, dmDriverExtra) + 2) {
                const auto* w = reinterpret_cast<const DEVMODEW*>(dm);
                // A DEVMODE with other sizes ends the search with false. The model's default below
                // is reached only when the spooler gave no readable DEVMODE.
                if (w->dmSize != sizeof(DEVMODEW) || w->dmDriverExtra != kPrivateDevmodeSize)
                    return false;
                if (static_cast<size_t>(end - dm) < sizeof(DriverDevmode)) return false;
                std::memcpy(out, dm, sizeof *out);
                return true;
            }
        }
    }
    return binding->image && BuildDefaultDevmode(printer, binding->image, &out->dm) &&
           out->dm.dmSize == sizeof(DEVMODEW) && out->dm.dmDriverExtra == kPrivateDevmodeSize;
}

}  // namespace

PrinterEventHooks DefaultPrinterEventHooks() {
    return PrinterEventHooks{IsVistaOrLater, ReadBidiConfiguration, ApplyBidiConfigurationChange};
}

std::vector<ApiModuleValue> ApiModuleValues(drv::Target target) {
    std::vector<ApiModuleValue> v = {
        {MODULE_API_DEVMODE_32, u"{1BE9A268-B64B-439C-A97D-34414F19A758}#API_DevmodeInterface32"},
        {MODULE_API_DRIVER_32, u"{1BE9A268-B64B-439C-A97D-34414F19A758}#API_DriverInterface32"},
    };
    // An x64 target keeps the two 32-bit values and adds two, four in all; other targets write
    // just the first two.
    if (target == drv::Target::kX64) {
        v.push_back({MODULE_API_DEVMODE_64,
                     u"{1BE9A268-B64B-439C-A97D-34414F19A758}#API_DevmodeInterface64"});
        v.push_back({MODULE_API_DRIVER_64,
                     u"{1BE9A268-B64B-439C-A97D-34414F19A758}#API_DriverInterface64"});
    }
    return v;
}

BOOL HandlePrinterEvent(const WCHAR* printerName, INT event, LPARAM lParam,
                        const PrinterEventHooks& hooks) {
    if (!printerName) return TRUE;
    if (event == PRINTER_EVENT_INITIALIZE)
        InitializePrinter(printerName, hooks);
    else if (event == PRINTER_EVENT_CONFIGURATION_UPDATE)
        UpdateConfiguration(printerName, lParam, hooks);
    return TRUE;
}

int SetUpShippedProfiles(HANDLE printer, const ModelBinding* binding) {
    if (!binding) return 0;
    WCHAR folder[MAX_PATH];
    if (!binding->GetLibraryFolder(folder)) return 0;
    // A missing name gives an empty path, on which every file operation fails.
    auto path = [&](WORD index) {
        WCHAR name[MAX_PATH];
        if (!GetModelModuleName(name, binding, index)) return std::u16string();
        return std::u16string(folder) + name;
    };
    ProfileFile a(binding, path(MODULE_PROFILE_DATA).c_str());
    a.printer = printer;
    ProfileFile b(binding, path(MODULE_PROFILE_DATA_2).c_str(), true);
    // The existing entries are revised before the import, so the pass does not run over the
    // entries merged in below.
    a.ReviseAllEntries();
    ProfileEntry* entries = nullptr;
    DWORD count = 0;
    b.GetEntries(&entries, &count);
    // The pointer and count start as null and 0, so a file that yields nothing gives an empty
    // list. The copy keeps the list independent of the file object, which is used again as the
    // import source.
    const std::vector<ProfileEntry> shipped(entries, entries + count);
    for (const ProfileEntry& e : shipped) a.ImportEntry(&b, &e, nullptr, TRUE);
    if (shipped.empty()) return 1;
    DriverDevmode dm{};
    if (ReadGlobalDevmode(printer, binding, &dm)) {
        // ApplyProfileToDevmode takes a writable entry, so it gets a copy and the list stays
        // unchanged.
        ProfileEntry first = shipped.front();
        if (b.ApplyProfileToDevmode(&dm, &first)) {
            // Level 8 is the printer's global default, shared by its users. The structure holds
            // only a pointer, so dm must outlive the SetPrinterW call.
            PRINTER_INFO_8W info{&dm.dm};
            SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&info), 0);
        }
    }
    return 1;
}

}  // namespace uispec
