/*
 * Calls the model's status monitor library for the sheet's printer and turns its failure codes
 * into message boxes. The launcher checks the port information, loads the library, finds its entry
 * point and fills a fixed-size ANSI request from the port, the model's answers and the printer's
 * record. The messages pass through one helper that lets the model put another string in their
 * place. The library is loaded for the one call and freed on each path that loaded it.
 */
#include "status_monitor.h"

#include <cstring>
#include <string>
#include <vector>

#include "afxwin.h"
#include "localize.h"
#include "platform/outside/status/status_protocol.h"
#include "uispec/src/device_config.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/model_query.h"

namespace uispec {
namespace {

constexpr UINT kCaptionId = 3000;
constexpr UINT kFailedId = 3010;
constexpr UINT kFailedToRunId = 3011;
constexpr UINT kNotInstalledId = 3012;
constexpr UINT kInitializingId = 3013;

// A message the model may replace: id 70 at index (id - 3000) names the
// string to show instead.
UINT MessageId(const ModelBinding* model, UINT id) {
    // For 3012 the model is asked at index 12. A non-zero 16-bit value at offset 2 of the answer
    // becomes the string id; a short answer or a zero keeps 3012.
    ModelAnswer replaced(model, MI_RESOURCE_IDS, static_cast<WORD>(id - 3000), 1);
    const WORD other = replaced.U16(2);
    return replaced.Has(2, 2) && other ? other : id;
}

void Report(HWND owner, CLocalize& strings, const ModelBinding* model, UINT id, UINT icon) {
    LString caption, text;
    // The caption is loaded by its fixed id; only the message text can be replaced by the model.
    strings.LoadString(kCaptionId, caption);
    strings.LoadString(MessageId(model, id), text);
    MessageBoxW(owner, text.c_str(), caption.c_str(), icon);
}

// Wide to ANSI into a fixed field; the field may end without a NUL only where
// the request allows it (the address).
void PutAnsi(char* field, size_t size, const WCHAR* text) {
    if (!text) return;
    // The zeroed buffer is one byte larger than the field, so the copy below can take the full
    // `size` bytes and pads short text with zeros.
    std::vector<char> narrow(size + 1, 0);
    ToNarrow(narrow.data(), text, static_cast<int>(narrow.size()));
    std::memcpy(field, narrow.data(), size);
}

// Returns an empty vector without a printer or when a call fails. The record's strings point into
// this buffer, so it must stay alive while they are read.
std::vector<BYTE> PrinterInfo2(HANDLE printer) {
    DWORD needed = 0;
    if (!printer) return {};
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
    return buffer;
}

// Renumbers the port kinds for the request: 1, 2 and 3 become 2, 3 and 1, and other values become
// 0.
DWORD ConnectionKind(int portKind) {
    switch (portKind) {
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 1;
        default:
            return 0;
    }
}

void FillRequest(outside::StatusMonitorRequest* r, UiSessionContext* c, const WCHAR* portName) {
    // The fields below rely on this zeroing: text is copied without a terminator, and what is not
    // filled reads as empty.
    std::memset(r, 0, sizeof *r);
    // The address is sent as its first 16 bytes, with no room for an end.
    std::memcpy(r->printerAddress, c->portInfo.address,
                strnlen(c->portInfo.address, sizeof r->printerAddress));
    ModelAnswer maker(&c->modelBinding, MI_MAKER_NAME, 0, 1);
    // Cut one byte short of the field so that a zero remains at its end.
    const std::string makerName = maker.Text().substr(0, sizeof r->makerName - 1);
    std::memcpy(r->makerName, makerName.data(), makerName.size());
    const std::vector<BYTE> info = PrinterInfo2(c->printer);
    const auto* p2 = info.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    if (p2 && p2->pDriverName) {
        char model[sizeof r->modelName + 1] = {};
        ToNarrow(model, p2->pDriverName, sizeof r->modelName);
        // The model is the driver's name up to its second blank.
        char* blank = std::strchr(model, ' ');
        // "Maker M100 PCL" becomes "Maker M100"; a name with a single blank stays whole.
        if (blank) blank = std::strchr(blank + 1, ' ');
        if (blank) *blank = 0;
        std::memcpy(r->modelName, model, strnlen(model, sizeof r->modelName));
        PutAnsi(r->driverName, sizeof r->driverName - 1, p2->pDriverName);
    } else if (!p2) {
        // Reached only when the printer's record could not be read. The name is then joined from
        // maker and family, and stays empty if either is missing; driverName stays empty too.
        ModelAnswer family(&c->modelBinding, MI_FAMILY_NAME, 0, 1);
        const std::string f = family.Text();
        if (!makerName.empty() && !f.empty()) {
            const std::string m = (makerName + " " + f).substr(0, sizeof r->modelName - 1);
            std::memcpy(r->modelName, m.data(), m.size());
        }
    }
    PutAnsi(r->portName, sizeof r->portName - 1, portName);
    r->connectionKind = ConnectionKind(c->portInfo.kind);
}

}  // namespace

void LaunchStatusMonitor(HWND owner, UiSessionContext* context, const WCHAR* portName) {
    if (!context) return;
    CLocalize strings(AfxGetResourceHandle());
    const ModelBinding* model = &context->modelBinding;
    // Checked before anything is loaded, so this exit has no library to free.
    if (!context->portInfo.block) {
        Report(owner, strings, model, kFailedId, MB_ICONERROR);
        return;
    }
    WCHAR file[MAX_PATH];
    HMODULE library = nullptr;
    if (GetModelModuleName(file, model, MODULE_STATUS_MONITOR_LIBRARY))
        library = LoadLibraryBesideModule(model->library, file);
    if (!library) {
        Report(owner, strings, model, kFailedId, MB_ICONERROR);
        return;
    }
    auto call = reinterpret_cast<outside::PFN_CallStatusmonitor>(
        GetProcAddress(library, "CallStatusmonitor"));
    if (!call) {
        Report(owner, strings, model, kFailedId, MB_ICONERROR);
        FreeLibrary(library);
        return;
    }
    // The request lives on this function's stack, so it is valid only during the call.
    outside::StatusMonitorRequest request;
    FillRequest(&request, context, portName);
    // Codes not listed here, 0 among them, show no message.
    switch (call(&request)) {
        case -7:
            Report(owner, strings, model, kInitializingId, MB_ICONINFORMATION);
            break;
        case -6:
            Report(owner, strings, model, kNotInstalledId, MB_ICONERROR);
            break;
        case -3:
            Report(owner, strings, model, kFailedToRunId, MB_ICONERROR);
            break;
        case -1:
        case -2:
            Report(owner, strings, model, kFailedId, MB_ICONERROR);
            break;
        default:
            break;
    }
    FreeLibrary(library);
}

}  // namespace uispec
