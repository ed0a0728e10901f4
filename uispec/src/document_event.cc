/*
 * Prepares the DEVMODE for creating or resetting a printer DC and cleans up once the DC call is
 * done. HandleDocumentEvent sends the two events before the call to BeforeDc, which revises a
 * driver DEVMODE in place or has MakeDriverBlock build a new one from a foreign DEVMODE. A new
 * block is marked with kAllocatedHere in its eventFlags, and AfterDc frees it by that mark after
 * the call. At a reset, TakeOverRunningJob first asks the DC for the running job's state and keeps
 * settings that the job has already fixed.
 */
#include "uispec/src/document_event.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "mdlspec/devmode.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/query_print.h"

namespace uispec {
namespace {

constexpr ULONG kEscapeGetDevmode = 32762;
constexpr ULONG kEscapeGetJobState = 32764;
constexpr DWORD kAllocatedHere = 0x1;
// Shares eventFlags with kAllocatedHere: 0xE covers bits 1 to 3 and leaves bit 0 alone.
constexpr DWORD kJobStateBits = 0xE;
constexpr SHORT kAutomaticSource = 7;
constexpr DWORD kModelFlagResetTakesQuality = 0x800;
constexpr size_t kBlockSize = sizeof(DriverDevmode);  // 1,280 bytes

// The driver's own DEVMODE: its sizes and the signature of its private part.
bool IsDriverDevmode(const DEVMODEW* dm) {
    // The sizes are compared first, so the signature is read only where the DEVMODE claims a
    // private part.
    return dm->dmSize == sizeof(DEVMODEW) && dm->dmDriverExtra == sizeof(PrivateDevmode) &&
           std::memcmp(reinterpret_cast<const BYTE*>(dm) + sizeof(DEVMODEW),
                       kPrivateDevmodeSignature, 4) == 0;
}

// At a reset during a job: what the running job keeps.
void TakeOverRunningJob(HANDLE printer, HDC hdc, DriverDevmode* dm) {
    DWORD state = 0;
    if (!hdc || ExtEscape(hdc, kEscapeGetJobState, 0, nullptr, sizeof state,
                          reinterpret_cast<LPSTR>(&state)) <= 0)
        state = 0;
    // A DC that doesn't answer gives state 0, which clears the three bits and ends the take-over.
    dm->priv.eventFlags = (dm->priv.eventFlags & ~kJobStateBits) | (state & kJobStateBits);
    if (!(state & DRIVER_JOB_STARTED)) return;
    DriverDevmode running{};
    if (ExtEscape(hdc, kEscapeGetDevmode, 0, nullptr, sizeof running,
                  reinterpret_cast<LPSTR>(&running)) <= 0 ||
        !IsDriverDevmode(&running.dm))
        return;
    PrivateDevmode& to = dm->priv;
    const PrivateDevmode& from = running.priv;
    if (!(state & DRIVER_JOB_PAGES_SENT)) {
        to.graphicsMode = from.graphicsMode;
        return;
    }
    bool flagged = false;
    if (ModelSpecFile* image = pclscript::ReadDriverDataFile(printer)) {
        if (HMODULE library =
                pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary)) {
            ModelBinding model{library, image};
            ModelAnswer flags(&model, MI_MODEL_FLAGS, 0, 1);
            // The flag is copied out while the library is still loaded; if the file or library
            // can't be had, it stays false and only a different graphics mode triggers the copying
            // below.
            flagged = (flags.U32(0) & kModelFlagResetTakesQuality) != 0;
            FreeLibrary(library);
        }
        GlobalFree(image);
    }
    if (from.graphicsMode == to.graphicsMode && !flagged) return;
    to.graphicsMode = from.graphicsMode;
    to.colorMode = from.colorMode;
    to.colorReserved = from.colorReserved;
    to.colorManagement = from.colorManagement;
    to.colorGrayFlag = from.colorGrayFlag;
    std::memcpy(&to.colorAdjustment, &from.colorAdjustment, sizeof to.colorAdjustment);
    to.printQualityMode = from.printQualityMode;
    dm->dm.dmPrintQuality = running.dm.dmPrintQuality;
    to.density = from.density;
    dm->dm.dmYResolution = running.dm.dmYResolution;
    to.tonerSave = from.tonerSave;
    to.textAsBlack = from.textAsBlack;
    to.halftone = from.halftone;
    to.fineMode = from.fineMode;
    to.contrast = from.contrast;
    to.trueTypeMode = from.trueTypeMode;
}

// Another driver's or an application's DEVMODE: a new 1,280-byte block,
// read within the sizes the caller's DEVMODE gives.
DriverDevmode* MakeDriverBlock(HANDLE printer, const DEVMODEW* caller) {
    auto* block = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kBlockSize));
    if (!block) return nullptr;
    // A caller with a 148-byte public part gives 148 bytes; the other 72 stay zero from GPTR.
    const size_t publicBytes = std::min<size_t>(caller->dmSize, sizeof(DEVMODEW));
    std::memcpy(&block->dm, caller, publicBytes);
    const auto* callerBytes = reinterpret_cast<const BYTE*>(caller);
    const bool ownPrivate =
        caller->dmDriverExtra >= 4 &&
        std::memcmp(callerBytes + caller->dmSize, kPrivateDevmodeSignature, 4) == 0;
    if (ownPrivate)
        std::memcpy(&block->priv, callerBytes + caller->dmSize,
                    std::min<size_t>(caller->dmDriverExtra, sizeof(PrivateDevmode)));
    // The copy above brought the caller's versions and sizes along, so they are set to the layout
    // of the new block.
    block->dm.dmSpecVersion = 0x401;
    block->dm.dmDriverVersion = 0x500;
    block->dm.dmSize = sizeof(DEVMODEW);
    block->dm.dmDriverExtra = sizeof(PrivateDevmode);
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    if (!image) return block;  // handed out without revision
    // There are two passes: the first works on the block without an input to get a base state; the
    // second revises the caller's settings, saved here before the first pass writes over them.
    DriverDevmode input = *block;
    ReviseDevmodeForPrinter(printer, image, nullptr, &block->dm, 1);
    // A foreign DEVMODE has no private settings of this driver, so it takes those of the first
    // pass.
    if (!ownPrivate) input.priv = block->priv;
    if (std::memcmp(input.priv.signature, kPrivateDevmodeSignature, 4) != 0) {
        std::memcpy(input.priv.signature, kPrivateDevmodeSignature, 4);
        input.priv.modelFeatures1 = block->priv.modelFeatures1;
        input.priv.modelFeatures2 = block->priv.modelFeatures2;
        input.priv.modelFeatures3 = block->priv.modelFeatures3;
        input.priv.modelFeatures4 = block->priv.modelFeatures4;
    }
    ReviseDevmodeForPrinter(printer, image, &input.dm, &block->dm, 2);
    GlobalFree(image);
    return block;
}

INT BeforeDc(HANDLE printer, HDC hdc, bool reset, ULONG cbIn, PVOID pvIn, ULONG cbOut,
             PVOID pvOut) {
    DEVMODEW* caller = nullptr;
    if (!reset && pvIn && cbIn >= sizeof(DOCEVENT_CREATEDCPRE))
        caller = static_cast<DOCEVENT_CREATEDCPRE*>(pvIn)->pdm;
    else if (reset && pvIn && cbIn >= sizeof(DEVMODEW*))
        caller = *static_cast<DEVMODEW**>(pvIn);
    if (cbOut < sizeof(DEVMODEW*) || !pvOut || !caller) return 0;
    // A DEVMODE too short for its own size fields is none.
    if (caller->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return 0;

    // Noted before the revision, which writes over a driver DEVMODE in place; 0 stands for no
    // request.
    SHORT requested = 0;
    if ((caller->dmFields & DM_DEFAULTSOURCE) &&
        caller->dmSize >= offsetof(DEVMODEW, dmDefaultSource) + sizeof(SHORT) &&
        IsRequestedSourceInstalled(printer, caller->dmDefaultSource))
        requested = caller->dmDefaultSource;
    DriverDevmode* result = nullptr;
    if (IsDriverDevmode(caller)) {
        auto* own = reinterpret_cast<DriverDevmode*>(caller);
        own->priv.eventFlags &= ~kJobStateBits;
        if (reset) TakeOverRunningJob(printer, hdc, own);
        if (ModelSpecFile* image = pclscript::ReadDriverDataFile(printer)) {
            // The input is a copy because the result is written to the same block.
            const DriverDevmode input = *own;
            ReviseDevmodeForPrinter(printer, image, &input.dm, &own->dm, 2);
            GlobalFree(image);
        }
        // An application may pass a copy of a block handed out earlier, with the mark still in it;
        // clearing it keeps AfterDc from freeing the caller's memory.
        own->priv.eventFlags &= ~kAllocatedHere;
        result = own;
    } else {
        result = MakeDriverBlock(printer, caller);
        if (!result) return 0;
        result->priv.eventFlags |= kAllocatedHere;
    }
    // The application's source comes back only where the revision ended on automatic; another
    // source chosen by it stands.
    if (requested && result->dm.dmDefaultSource == kAutomaticSource)
        result->dm.dmDefaultSource = requested;
    *static_cast<DEVMODEW**>(pvOut) = &result->dm;
    return 1;
}

// Only a block this library handed out goes: its size and its flag say so.
INT AfterDc(ULONG cbIn, PVOID pvIn) {
    if (!pvIn || cbIn < sizeof(DEVMODEW*)) return 1;
    DEVMODEW* dm = *static_cast<DEVMODEW**>(pvIn);
    // The size is checked before eventFlags is read, since a smaller block might not reach that
    // far.
    if (!dm || GlobalSize(dm) != kBlockSize) return 1;
    auto* block = reinterpret_cast<DriverDevmode*>(dm);
    if (block->priv.eventFlags & kAllocatedHere) GlobalFree(dm);
    return 1;
}

}  // namespace

INT HandleDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                        PVOID pvOut) {
    switch (event) {
        case DOCUMENTEVENT_CREATEDCPRE:
            return BeforeDc(printer, hdc, false, cbIn, pvIn, cbOut, pvOut);
        case DOCUMENTEVENT_RESETDCPRE:
            return BeforeDc(printer, hdc, true, cbIn, pvIn, cbOut, pvOut);
        case DOCUMENTEVENT_CREATEDCPOST:
        case DOCUMENTEVENT_RESETDCPOST:
            return AfterDc(cbIn, pvIn);
        // Other events are answered with 0 and leave pvOut untouched.
        default:
            return 0;
    }
}

}  // namespace uispec
