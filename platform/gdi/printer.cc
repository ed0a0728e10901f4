// Printer DCs: the printer's graphics driver, found through the spooler, is
// driven through the engine's device; documents and pages go to the spooler's
// job as well.
#include <algorithm>
#include <cstring>
#include <utility>

#include "internal/modules.h"
#include "internal/sandbox.h"
#include "internal.h"
#include "winplat/winddiui.h"

using namespace winplat::gdi;

namespace {

std::u16string Wide(LPCSTR s) {
    std::u16string out;
    for (; s && *s; ++s) out.push_back(static_cast<unsigned char>(*s));
    return out;
}

std::vector<uint8_t> WideDevmode(const DEVMODEA* a) {
    if (!a || a->dmSize < offsetof(DEVMODEA, dmFormName)) return {};
    size_t asize = std::min<size_t>(a->dmSize, sizeof(DEVMODEA));
    std::vector<uint8_t> w(sizeof(DEVMODEW) + a->dmDriverExtra, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(w.data());
    const auto* src = reinterpret_cast<const BYTE*>(a);
    for (int i = 0; i < CCHDEVICENAME; ++i)
        dm->dmDeviceName[i] = static_cast<unsigned char>(a->dmDeviceName[i]);
    std::memcpy(
        reinterpret_cast<BYTE*>(dm) + offsetof(DEVMODEW, dmSpecVersion),
        src + offsetof(DEVMODEA, dmSpecVersion),
        std::min(asize, offsetof(DEVMODEA, dmFormName)) - offsetof(DEVMODEA, dmSpecVersion));
    if (asize > offsetof(DEVMODEA, dmFormName)) {
        for (int i = 0; i < CCHFORMNAME && offsetof(DEVMODEA, dmFormName) + i < asize; ++i)
            dm->dmFormName[i] = static_cast<unsigned char>(a->dmFormName[i]);
    }
    if (asize > offsetof(DEVMODEA, dmLogPixels))
        std::memcpy(reinterpret_cast<BYTE*>(dm) + offsetof(DEVMODEW, dmLogPixels),
                    src + offsetof(DEVMODEA, dmLogPixels), asize - offsetof(DEVMODEA, dmLogPixels));
    dm->dmSize = static_cast<WORD>(offsetof(DEVMODEW, dmLogPixels) +
                                   (asize - offsetof(DEVMODEA, dmLogPixels)));
    if (asize <= offsetof(DEVMODEA, dmLogPixels)) dm->dmSize = offsetof(DEVMODEW, dmLogPixels);
    if (a->dmDriverExtra) std::memcpy(w.data() + dm->dmSize, src + a->dmSize, a->dmDriverExtra);
    w.resize(dm->dmSize + a->dmDriverExtra);
    return w;
}

void TakeDeviceSizes(DCObj& dc) {
    const GDIINFO& gi = dc.device->gdiInfo();
    dc.width = static_cast<LONG>(gi.ulHorzRes);
    dc.height = static_cast<LONG>(gi.ulVertRes);
    dc.dpiX = static_cast<int>(std::max<ULONG>(1, gi.ulLogPixelsX));
    dc.dpiY = static_cast<int>(std::max<ULONG>(1, gi.ulLogPixelsY));
    dc.bpp = static_cast<int>(std::max<ULONG>(1, gi.cBitsPixel * std::max<ULONG>(1, gi.cPlanes)));
    dc.physOffset = gi.ptlPhysOffset;
    dc.physSize = gi.szlPhysSize;
}

// A DEVMODE's bytes (dmSize + dmDriverExtra), with room for the driver's
// whole block behind them; empty for none or one without its header.
std::vector<uint8_t> DevmodeCopy(const DEVMODEW* dm) {
    constexpr size_t kHeader = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    constexpr size_t kDriverBlock = 1280;
    if (!dm || dm->dmSize < kHeader) return {};
    const size_t n = static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra;
    std::vector<uint8_t> out(std::max(n, kDriverBlock), 0);
    std::memcpy(out.data(), dm, n);
    return out;
}

void EndOfPage(DCObj& dc) {
    for (auto& f : dc.pageCleanup) f();
    dc.pageCleanup.clear();
}

}  // namespace

INT winplat::gdi::SendDocumentEvent(DCObj& dc, HDC hdc, INT event, ULONG cbIn, PVOID pvIn,
                                    ULONG cbOut, PVOID pvOut) {
    if (!dc.documentEvent || !dc.spool) return DOCUMENTEVENT_UNSUPPORTED;
    return dc.documentEvent(dc.spool, hdc, event, cbIn, pvIn, cbOut, pvOut);
}

void winplat::gdi::ClosePrinterDC(DCObj& dc, HDC hdc) {
    if (dc.device && dc.inDoc) AbortDoc(hdc);
    SendDocumentEvent(dc, hdc, DOCUMENTEVENT_DELETEDC);
    ReleasePrinterFonts(dc);
    dc.device.reset();
    EndOfPage(dc);
    if (dc.spool) ClosePrinter(dc.spool);
    dc.spool = nullptr;
    dc.documentEvent = nullptr;
    if (dc.configLibrary) FreeLibrary(dc.configLibrary);
    dc.configLibrary = nullptr;
}

void winplat::gdi::ReleasePrinterFonts(DCObj& dc) {
    // Deleting a font tells the device that drew with it (DrvDestroyFont):
    // the device must still be there.
    for (auto& entry : dc.printerFonts) engine::DeleteFont(entry.second);
    dc.printerFonts.clear();
}

namespace {

std::shared_ptr<DCObj> PrinterDC(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc || dc->type != DCObj::Type::Printer || !dc->device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc;
}

}  // namespace

WINPLAT_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR /*port*/,
                          const DEVMODEW* devmode) {
    if (!device) {
        auto dc = std::make_shared<DCObj>();
        dc->type = DCObj::Type::Info;
        dc->width = 1920;
        dc->height = 1080;
        SelectDefaults(*dc);
        return static_cast<HDC>(Insert(dc));
    }
    std::u16string name(device);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &printer, nullptr)) return nullptr;
    DWORD need = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &need);
    std::vector<uint64_t> buf((need + 7) / 8 + 1);
    if (!need || !GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(buf.data()), need,
                                    &need)) {
        ClosePrinter(printer);
        return nullptr;
    }
    auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    winplat::sandbox::HostPath hp;
    if (!di->pDriverPath || winplat::sandbox::Resolve(di->pDriverPath, hp) || !hp.exists) {
        ClosePrinter(printer);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The printer's own DEVMODE when the caller gives none.
    std::vector<uint64_t> pbuf;
    if (!devmode) {
        DWORD pn = 0;
        GetPrinterW(printer, 2, nullptr, 0, &pn);
        pbuf.resize((pn + 7) / 8 + 1);
        if (pn && GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(pbuf.data()), pn, &pn))
            devmode = reinterpret_cast<PRINTER_INFO_2W*>(pbuf.data())->pDevMode;
    }
    auto dc = std::make_shared<DCObj>();
    dc->type = DCObj::Type::Printer;
    FARPROC entry = nullptr;
    dc->configLibrary = winplat::LoadConfigEntry(printer, "DrvDocumentEvent", &entry);
    dc->documentEvent = reinterpret_cast<PFN_DrvDocumentEvent>(entry);
    // The configuration library is handed a copy: it may revise the DEVMODE
    // in place, and the caller's stays as it was given.
    std::vector<uint8_t> given = DevmodeCopy(devmode);
    std::u16string driverName = driver ? driver : u"";
    DOCEVENT_CREATEDCPRE pre{driver ? reinterpret_cast<LPWSTR>(driverName.data()) : nullptr,
                             reinterpret_cast<LPWSTR>(name.data()),
                             given.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(given.data()),
                             FALSE};
    DEVMODEW* handedOut = nullptr;
    dc->spool = printer;
    if (SendDocumentEvent(*dc, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre,
                          sizeof handedOut, &handedOut) == DOCUMENTEVENT_FAILURE) {
        dc->spool = nullptr;
        if (dc->configLibrary) FreeLibrary(dc->configLibrary);
        ClosePrinter(printer);
        return nullptr;
    }
    // The DEVMODE the library handed out enables the device; the DC keeps a
    // copy of it, for the library may free its own at CREATEDCPOST.
    dc->devmode = handedOut ? DevmodeCopy(handedOut) : given;
    const DEVMODEW* dcDevmode =
        dc->devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dc->devmode.data());
    // The DC's spooler handle carries the DC's DEVMODE into its jobs.
    HANDLE spool = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, const_cast<DEVMODEW*>(dcDevmode), PRINTER_ACCESS_USE};
    std::unique_ptr<winplat::engine::Device> dev;
    if (OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &spool, &defaults)) {
        winplat::engine::DeviceOptions opt;
        opt.deviceName = name;
        opt.printer = spool;
        std::string err;
        dev = winplat::engine::Device::Open(reinterpret_cast<const char16_t*>(di->pDriverPath),
                                            dcDevmode, opt, &err);
    }
    HDC hdc = nullptr;
    if (dev) {
        dc->device = std::move(dev);
        dc->printerName = name;
        dc->driverLibrary = hp.host;
        TakeDeviceSizes(*dc);
        SelectDefaults(*dc);
        hdc = static_cast<HDC>(Insert(dc));
    }
    // The library hears of the end in any case, with no DC when it failed.
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof handedOut, &handedOut);
    ClosePrinter(printer);
    dc->spool = spool;
    if (!hdc) {
        if (spool) ClosePrinter(spool);
        dc->spool = nullptr;
        if (dc->configLibrary) FreeLibrary(dc->configLibrary);
        dc->configLibrary = nullptr;
        SetLastError(ERROR_INVALID_PRINTER_NAME);
    }
    return hdc;
}

WINPLAT_API HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* devmode) {
    std::u16string d = Wide(driver), n = Wide(device), p = Wide(port);
    std::vector<uint8_t> w = WideDevmode(devmode);
    return CreateDCW(driver ? d.c_str() : nullptr, device ? n.c_str() : nullptr,
                     port ? p.c_str() : nullptr,
                     w.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(w.data()));
}

WINPLAT_API int StartDocW(HDC hdc, const DOCINFOW* di) {
    auto dc = PrinterDC(hdc);
    if (!dc || dc->inDoc) return SP_ERROR;
    std::u16string name = di && di->lpszDocName ? di->lpszDocName : u"";
    std::u16string output = di && di->lpszOutput ? di->lpszOutput : u"";
    // The library sees a whole DOCINFOW whatever size the caller's claims.
    DOCINFOW event{sizeof(DOCINFOW), name.c_str(), output.empty() ? nullptr : output.c_str(),
                   nullptr, 0};
    if (SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof event, &event) ==
        DOCUMENTEVENT_FAILURE)
        return SP_ERROR;
    DOC_INFO_1W info{reinterpret_cast<LPWSTR>(name.data()),
                     output.empty() ? nullptr : reinterpret_cast<LPWSTR>(output.data()), nullptr};
    DWORD job = StartDocPrinterW(dc->spool, 1, reinterpret_cast<LPBYTE>(&info));
    if (!job) return SP_ERROR;
    dc->jobLeftOpen = false;
    if (!dc->device->StartDoc(name, job)) {
        AbortPrinter(dc->spool);
        return SP_ERROR;
    }
    dc->inDoc = true;
    dc->docName = name;
    dc->jobId = job;
    LONG jobId = static_cast<LONG>(job);
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId);
    return static_cast<int>(job);
}

WINPLAT_API int StartDocA(HDC hdc, const DOCINFOA* di) {
    std::u16string name = Wide(di ? di->lpszDocName : nullptr),
                   out = Wide(di ? di->lpszOutput : nullptr);
    DOCINFOW w{sizeof(DOCINFOW), name.c_str(), di && di->lpszOutput ? out.c_str() : nullptr,
               nullptr, 0};
    return StartDocW(hdc, &w);
}

WINPLAT_API int StartPage(HDC hdc) {
    auto dc = PrinterDC(hdc);
    if (!dc || !dc->inDoc || dc->inPage) return SP_ERROR;
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_STARTPAGE);
    StartPagePrinter(dc->spool);
    if (!dc->device->StartPage()) return SP_ERROR;
    dc->inPage = true;
    return 1;
}

WINPLAT_API int EndPage(HDC hdc) {
    auto dc = PrinterDC(hdc);
    if (!dc || !dc->inPage) return SP_ERROR;
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_ENDPAGE);
    BOOL ok = dc->device->EndPage();
    EndOfPage(*dc);
    dc->inPage = false;
    EndPagePrinter(dc->spool);
    return ok ? 1 : SP_ERROR;
}

WINPLAT_API int EndDoc(HDC hdc) {
    auto dc = PrinterDC(hdc);
    if (!dc || !dc->inDoc) return SP_ERROR;
    if (dc->inPage) EndPage(hdc);
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_ENDDOCPRE);
    BOOL ok = dc->device->EndDoc(false);
    // What the driver said went wrong is what the application sees.
    const DWORD error = GetLastError();
    // The document's fonts go with it, once nothing of its pages uses them.
    EndOfPage(*dc);
    ReleasePrinterFonts(*dc);
    dc->inDoc = false;
    // A job the spooler did not end is not printed: the caller hears of it.
    const BOOL ended = EndDocPrinter(dc->spool);
    const DWORD spoolError = ended ? 0 : GetLastError();
    dc->jobLeftOpen = !ended;
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_ENDDOCPOST);
    if (!ok) {
        SetLastError(error);
    } else if (!ended) {
        SetLastError(spoolError);
    }
    return ok && ended ? 1 : SP_ERROR;
}

WINPLAT_API int AbortDoc(HDC hdc) {
    auto dc = PrinterDC(hdc);
    if (!dc) return SP_ERROR;
    // After an end the spooler refused the driver's part is over; only the
    // job is left to drop.
    if (!dc->inDoc && std::exchange(dc->jobLeftOpen, false))
        return AbortPrinter(dc->spool) ? 1 : SP_ERROR;
    if (!dc->inDoc) return SP_ERROR;
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_ABORTDOC);
    dc->device->SetAbort(true);
    dc->device->EndDoc(true);
    EndOfPage(*dc);
    ReleasePrinterFonts(*dc);
    dc->inDoc = dc->inPage = false;
    AbortPrinter(dc->spool);
    return 1;
}

WINPLAT_API HDC ResetDCW(HDC hdc, const DEVMODEW* devmode) {
    auto dc = PrinterDC(hdc);
    if (!dc || !devmode || dc->inPage) return nullptr;
    // As at creation: the library sees a copy and may hand out the DEVMODE
    // the device is reset to.
    std::vector<uint8_t> given = DevmodeCopy(devmode);
    if (given.empty()) return nullptr;
    DEVMODEW* givenDm = reinterpret_cast<DEVMODEW*>(given.data());
    DEVMODEW* handedOut = nullptr;
    if (SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof givenDm, &givenDm,
                          sizeof handedOut, &handedOut) == DOCUMENTEVENT_FAILURE)
        return nullptr;
    std::vector<uint8_t> next = handedOut ? DevmodeCopy(handedOut) : given;
    const bool reset =
        !next.empty() && dc->device->Reset(reinterpret_cast<const DEVMODEW*>(next.data()));
    SendDocumentEvent(*dc, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof handedOut, &handedOut);
    if (!reset) return nullptr;
    dc->devmode = std::move(next);
    // Later jobs of the DC carry its new DEVMODE.
    PRINTER_DEFAULTSW defaults{nullptr, reinterpret_cast<DEVMODEW*>(dc->devmode.data()), 0};
    ResetPrinterW(dc->spool, &defaults);
    TakeDeviceSizes(*dc);
    // Inside a document the new context hears of it, as on Windows; a
    // context that took the running job over goes on with it.
    if (dc->inDoc) dc->device->StartDoc(dc->docName, dc->jobId);
    return hdc;
}

WINPLAT_API HDC ResetDCA(HDC hdc, const DEVMODEA* devmode) {
    std::vector<uint8_t> w = WideDevmode(devmode);
    if (w.empty()) return nullptr;
    return ResetDCW(hdc, reinterpret_cast<const DEVMODEW*>(w.data()));
}

WINPLAT_API int ExtEscape(HDC hdc, int escape, int cbIn, LPCSTR in, int cbOut, LPSTR out) {
    auto dc = PrinterDC(hdc);
    if (!dc || cbIn < 0 || cbOut < 0 || (cbIn && !in) || (cbOut && !out)) return 0;
    return static_cast<int>(dc->device->Escape(static_cast<ULONG>(escape), static_cast<ULONG>(cbIn),
                                               const_cast<char*>(in), static_cast<ULONG>(cbOut),
                                               out));
}
