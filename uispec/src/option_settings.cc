// Aligning a DEVMODE with the printer's installed options: the defaults that
// depend on them, and the settings they no longer support.
#include "mdlspec/devmode.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_query.h"
#include "uispec/src/paper_queries.h"

namespace uispec {

namespace {

// The caller's block must hold a whole DriverDevmode with the DEVMODEW at its start, because the
// private part is read and written through this pointer.
DriverDevmode* Whole(DEVMODEW* dm) {
    return reinterpret_cast<DriverDevmode*>(dm);
}

// The type word at `typeAt` of every record of a finisher's answer, each read
// only when the record lies whole in the answer.
bool AnyRecordMaps(const ModelBinding* model, SHORT finisherId, DWORD selector, DWORD stride,
                   DWORD typeAt, WORD (*map)(WORD), WORD code) {
    // Index 0 would ask for the records of all finishers, so an id of 0 or less must not reach the
    // query.
    if (finisherId <= 0) return false;
    ModelSpecQuery query(model, MI_FINISHERS, static_cast<WORD>(finisherId), selector);
    drv::LeReader r = query.Reader();
    if (query.lastError() != 0) return false;
    for (uint64_t off = 0; r.Has(off, stride); off += stride)
        if (map(r.U16(off + typeAt)) == code) return true;
    return false;
}

// Counts entries and does not add up their installed values, which can be flags. A null table
// counts 0. any tells a type without entries from one whose entries are all off, and
// SyncDeptCounter depends on that difference.
int CountInstalled(const InstalledOptionTable* options, SHORT type, bool* any = nullptr) {
    int n = 0;
    if (any) *any = false;
    for (DWORD i = 0; options && i < options->count; ++i) {
        if (options->entries[i].optionType != type) continue;
        if (any) *any = true;
        if (options->entries[i].installed) ++n;
    }
    return n;
}

// Bit 0 of the department-counter flags follows the counter's entries; a
// model without such entries keeps the bit.
void SyncDeptCounter(const InstalledOptionTable* options, PrivateDevmode& p) {
    bool any;
    const int installed = CountInstalled(options, kOptionDeptCounter, &any);
    if (!any) return;
    if (installed)
        p.deptCounterFlags |= 0x1;
    else
        p.deptCounterFlags &= static_cast<WORD>(~0x1);
}

}  // namespace

// Overwrites the fields whatever they held. duplexType and driverCopies become 0 when the printer
// can do the work and 1 when it cannot. The tray comes from the word at byte 56, the same one
// BuildOutputBinOptions takes as default; if it cannot be read, outputTray stays.
BOOL CapabilityChecker::ApplyOptionDefaults(DEVMODEW* devmode) {
    if (!options_ || !devmode) return FALSE;
    PrivateDevmode& p = Whole(devmode)->priv;
    if (p.modelFeatures1 & 0x200) p.duplexType = CanAutoDuplex() ? 0 : 1;
    if (p.modelFeatures1 & 0x8000) p.driverCopies = CanPrinterControlCopies() ? 0 : 1;
    SyncDeptCounter(options_, p);
    if (const InstalledOptionEntry* finisher = options_->FindInstalledFinisher(kOptionFinisher, 0);
        finisher && finisher->optionId > 0) {
        ModelSpecQuery record(&model_, MI_FINISHERS, static_cast<WORD>(finisher->optionId), 3);
        drv::LeReader r = record.Reader();
        if (record.lastError() == 0 && r.Has(56, 2)) p.outputTray = MapOutputBinCode(r.U16(56));
    }
    return TRUE;
}

// Corrects the settings in place. TRUE means only that a devmode was given, not that something
// changed.
BOOL CapabilityChecker::ValidateOptionSettings(void*, DEVMODEW* devmode) {
    if (!devmode) return FALSE;
    DriverDevmode* dm = Whole(devmode);
    PrivateDevmode& p = dm->priv;
    DEVMODEW& m = dm->dm;
    const DWORD mf1 = p.modelFeatures1, mf2 = p.modelFeatures2;

    if (mf1 & 0x200) {
        // A duplex unit installed since the last look turns manual duplex
        // into automatic once; a later manual choice stays.
        const bool autoDuplex = CanAutoDuplex();
        // duplexUnit still holds the previously stored count, so it must be tested before it is
        // updated below. With duplexType 1, duplexUnit 0 and one unit installed, the type becomes
        // 0 and the count 1; if manual is chosen again, that 1 prevents another switch.
        if (p.duplexType && autoDuplex && p.duplexUnit == 0 && AnyInstalled(kOptionDuplex))
            p.duplexType = 0;
        else if (!p.duplexType && !autoDuplex)
            p.duplexType = 1;
        p.duplexUnit = static_cast<WORD>(CountInstalled(options_, kOptionDuplex));
    }
    if ((m.dmFields & DM_DUPLEX) && !CanAutoDuplex() && !CanManualDuplex()) {
        m.dmDuplex = DMDUP_SIMPLEX;
        p.duplexMarginOn &= ~DWORD{0x1};
    }
    if ((mf2 & 0x4) && (p.layoutMode & LAYOUT_BOOKLET) && !CanPrintBooklet()) {
        p.layoutMode &= static_cast<WORD>(~LAYOUT_BOOKLET);
        // Comes after the bit is cleared, so that it works on the new layoutMode.
        SyncFitToPaperLayout(dm);
    }
    constexpr SHORT kAutoSelect = 7;
    if ((m.dmFields & DM_DEFAULTSOURCE) && !IsSourceAvailable(m.dmDefaultSource))
        m.dmDefaultSource = kAutoSelect;
    if ((mf1 & 0x400000) && !IsSourceAvailable(static_cast<SHORT>(p.frontCoverSource)))
        p.frontCoverSource = kAutoSelect;
    if ((mf1 & 0x800000) && !IsSourceAvailable(static_cast<SHORT>(p.backCoverSource)))
        p.backCoverSource = kAutoSelect;

    struct JobRule {
        WORD type;
        DWORD feature;
        BOOL (CapabilityChecker::*possible)() const;
    };
    // A job type falls back to none only if the model's feature bit is set and the check fails.
    // Types without a row, or with the bit clear, are left alone.
    static constexpr JobRule kJobRules[] = {
        {JOB_TYPE_MAILBOX, 0x2000000, &CapabilityChecker::CanMailbox},
        {JOB_TYPE_SECURE_MAILBOX, 0x4000000, &CapabilityChecker::CanSecureMailbox},
        {JOB_TYPE_CHECK_THEN_PRINT, 0x1000000, &CapabilityChecker::CanCheckThenPrint},
        {JOB_TYPE_MEMORY_PRINT, 0x10000000, &CapabilityChecker::CanMemoryPrint},
        {JOB_TYPE_CONFIDENTIAL_PRINT, 0x20000000, &CapabilityChecker::CanConfidentialPrint},
    };
    for (const JobRule& rule : kJobRules)
        if (p.jobType == rule.type && (mf1 & rule.feature) && !(this->*rule.possible)())
            p.jobType = JOB_TYPE_NONE;

    SyncDeptCounter(options_, p);

    {
        ModelSpecQuery copy(&model_, MI_COPY_CONTROL, 0, 1);
        drv::LeReader r = copy.Reader();
        // A failed or empty answer counts as false, so the two fields below are then brought up to
        // date. This function only lowers driverCopies to 0.
        const bool keeps = copy.lastError() == 0 && r.Has(0, 1) && (r.U8(0) & 0x4);
        if (!keeps) {
            if (CanPrinterControlCopies() && p.driverCopies) p.driverCopies = 0;
            p.hddCapacity = GetHddSize();
        }
    }

    const InstalledOptionEntry* finisher =
        options_ ? options_->FindInstalledFinisher(kOptionFinisher, 0) : nullptr;
    const SHORT fid = finisher ? finisher->optionId : 0;
    // Punch and staple survive only if the installed finisher has that unit and one of its records
    // maps to the same code. The output tray has no such flag, so its records alone decide.
    // Without a finisher all three become 0.
    if (p.punch && !(finisher && (finisher->installed & kFinisherPunch) &&
                     AnyRecordMaps(&model_, fid, 4, 24, 2, MapPunchCode, p.punch)))
        p.punch = 0;
    if (p.staple && !(finisher && (finisher->installed & kFinisherStaple) &&
                      AnyRecordMaps(&model_, fid, 5, 24, 2, MapStapleCode, p.staple)))
        p.staple = 0;
    if (p.outputTray &&
        !(finisher && AnyRecordMaps(&model_, fid, 6, 192, 4, MapOutputBinCode, p.outputTray)))
        p.outputTray = 0;

    p.trayCount = static_cast<WORD>(CountInstalled(options_, kOptionTrayUnit));
    p.finisherIndex = finisher ? static_cast<WORD>(finisher->optionId) : kNoFinisher;
    if ((mf2 & 0x8000000) && options_)
        p.changePaperTray = static_cast<WORD>(options_->changePaperTray);
    return TRUE;
}

}  // namespace uispec
