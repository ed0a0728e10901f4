/*
 * Answers each capability question by reading fields of the model's records through the bounded
 * Answer reader and, for optional units, the installed state in the option table. A unit flagged
 * as an option counts only when the table has it installed, while a built-in unit counts by its
 * flag alone. Feature predicates first test the model's own flag for the feature, then pass the
 * record's requirement mask to MeetsRequirements, which comes back to the unit predicates.
 * InstallFinisher writes to the table, so it changes what later calls answer.
 */
#include "uispec/src/capabilities.h"

#include "uispec/src/model_query.h"

namespace uispec {

namespace {

constexpr BYTE kUnitOption = 0x01;   // an installable option: present only when installed
constexpr BYTE kUnitBuiltIn = 0x02;  // built in
constexpr SHORT kNoFinisher = 99;    // the "none" record of the finisher list

// Reads fields of one model answer within the bytes it has.
class Answer {
  public:
    Answer(const ModelBinding* model, WORD infoId, WORD index, DWORD selector)
        : query_(model, infoId, index, selector), reader_(query_.Reader()) {}
    bool ok() const { return query_.lastError() == 0; }
    bool Has(uint64_t off, uint64_t n) const { return ok() && reader_.Has(off, n); }
    // A field beyond the end of the answer, or of a failed query, reads as 0, so callers can test
    // flags and masks without checking the length first.
    BYTE U8(uint64_t off) { return Has(off, 1) ? reader_.U8(off) : 0; }
    WORD U16(uint64_t off) { return Has(off, 2) ? reader_.U16(off) : 0; }
    DWORD U32(uint64_t off) { return Has(off, 4) ? reader_.U32(off) : 0; }
    SHORT I16(uint64_t off) { return static_cast<SHORT>(U16(off)); }
    size_t size() const { return ok() ? reader_.size() : 0; }

  private:
    // Declared before reader_, because members are initialised in declaration order and the reader
    // is taken from the query.
    ModelSpecQuery query_;
    drv::LeReader reader_;
};

// Clamps instead of wrapping: a sum of 0x100000010 cut to 32 bits would be 16 and would fail a
// minimum it really meets.
DWORD SaturatedSum(uint64_t sum) {
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(sum);
}

}  // namespace

BOOL CapabilityChecker::AnyInstalled(SHORT type) const {
    if (!options_) return FALSE;
    for (DWORD i = 0; i < options_->count; ++i)
        if (options_->entries[i].optionType == type && options_->entries[i].installed) return TRUE;
    return FALSE;
}

BOOL CapabilityChecker::EntryInstalled(SHORT type, SHORT id) const {
    if (!options_) return FALSE;
    const InstalledOptionEntry* e = options_->FindEntry(type, id);
    return e && e->installed;
}

BYTE CapabilityChecker::DuplexFlags() const {
    Answer a(&model_, MI_DUPLEX_UNIT, 0, 1);
    return a.U8(0);
}

// The option bit wins over the built-in bits: flags 0x03 with no installed duplex entry give
// FALSE.
BOOL CapabilityChecker::HasDuplexUnit() const {
    const BYTE flags = DuplexFlags();
    if (flags & kUnitOption) return AnyInstalled(kOptionDuplex);
    // The model library also takes bit 6 as a built-in automatic duplex unit.
    return (flags & (kUnitBuiltIn | 0x40)) != 0;
}

// Walks 24-byte records with the id at 0 and the flags at 8. An optional finisher must be
// installed under its own id; a shorter remainder at the end is ignored.
BOOL CapabilityChecker::HasFinisher() const {
    Answer a(&model_, MI_FINISHERS, 0, 1);
    for (uint64_t off = 0; a.Has(off, 24); off += 24) {
        const SHORT key = a.I16(off);
        if (key == kNoFinisher) continue;
        const BYTE flags = a.U8(off + 8);
        if (flags & kUnitOption) {
            if (EntryInstalled(kOptionFinisher, key)) return TRUE;
        } else if (flags & kUnitBuiltIn) {
            return TRUE;
        }
    }
    return FALSE;
}

// The info id also serves as the option type in the table. An installed entry of that type is
// enough here, whereas UnitSize matches the id of each record.
BOOL CapabilityChecker::UnitPresent(WORD infoId) const {
    Answer a(&model_, infoId, 0, 2);
    for (uint64_t off = 0; a.Has(off, 16); off += 16) {
        const BYTE flags = a.U8(off + 8);
        if (flags & kUnitOption) {
            if (AnyInstalled(static_cast<SHORT>(infoId))) return TRUE;
        } else if (flags & kUnitBuiltIn) {
            return TRUE;
        }
    }
    return FALSE;
}

// Adds the base size and the sizes of the records that count. With a base of 64, a built-in 32 and
// an installed option of 128, installedOnly gives 224 and otherwise 96. A record with both flag
// bits set is treated as an option in either mode.
DWORD CapabilityChecker::UnitSize(WORD infoId, bool installedOnly) const {
    uint64_t sum = 0;
    {
        Answer base(&model_, infoId, 0, 1);
        sum = base.U32(0);
    }
    Answer a(&model_, infoId, 0, 2);
    for (uint64_t off = 0; a.Has(off, 16); off += 16) {
        const BYTE flags = a.U8(off + 8);
        bool counts;
        if (!installedOnly)
            counts = (flags & 0x03) == kUnitBuiltIn;
        else if (flags & kUnitOption)
            counts = EntryInstalled(static_cast<SHORT>(infoId), a.I16(off));
        else
            counts = (flags & kUnitBuiltIn) != 0;
        if (counts) sum += a.U32(off + 4);
    }
    return SaturatedSum(sum);
}

BOOL CapabilityChecker::HasHddUnit() const {
    return UnitPresent(MI_HDD_UNIT);
}
BOOL CapabilityChecker::HasMemoryModule() const {
    return UnitPresent(MI_MEMORY);
}
DWORD CapabilityChecker::GetHddSize() const {
    return UnitSize(MI_HDD_UNIT, true);
}
DWORD CapabilityChecker::GetStandardMemorySize() const {
    return UnitSize(MI_MEMORY, false);
}
DWORD CapabilityChecker::GetInstalledMemorySize() const {
    return UnitSize(MI_MEMORY, true);
}

// The set mask bits must all be met; a mask of 0 is met at once. A minimum is compared only when
// its bit in `given` is set, otherwise the unit's presence is enough. With mask 0x2, a minimum of
// 128 and 96 installed, the answer is FALSE.
BOOL CapabilityChecker::MeetsRequirements(DWORD mask, const OptionRequirement* r) const {
    if ((mask & kNeedsDuplex) && !HasDuplexUnit()) return FALSE;
    if (mask & kNeedsHdd) {
        const BOOL ok = r && (r->given & 1) ? GetHddSize() >= r->minHdd : HasHddUnit();
        if (!ok) return FALSE;
    }
    if (mask & kNeedsMemory) {
        const BOOL ok =
            r && (r->given & 2) ? GetInstalledMemorySize() >= r->minMemory : HasMemoryModule();
        if (!ok) return FALSE;
    }
    if ((mask & kNeedsFinisher) && !HasFinisher()) return FALSE;
    return TRUE;
}

BOOL CapabilityChecker::HasManualDuplexMode() const {
    return (DuplexFlags() & 0x0C) != 0;
}

// Tells what the model knows, not what is installed: an optional unit counts even while absent.
// CanAutoDuplex leaves that question to the requirement mask.
BOOL CapabilityChecker::HasAutoDuplexMode() const {
    return (DuplexFlags() & (0x03 | 0x40)) != 0;
}

BOOL CapabilityChecker::CanManualDuplex() const {
    if (!HasManualDuplexMode()) return FALSE;
    Answer a(&model_, MI_DUPLEX_UNIT, 0, 1);
    // The initialiser order is given, minMemory, minHdd, so 2 marks only the memory minimum as
    // given. Manual mode has its mask at 8 and its minimum at 16, automatic mode at 4 and 12.
    const OptionRequirement r{2, a.U32(16), 0};
    return MeetsRequirements(a.U32(8), &r);
}

BOOL CapabilityChecker::CanAutoDuplex() const {
    if (!HasAutoDuplexMode()) return FALSE;
    Answer a(&model_, MI_DUPLEX_UNIT, 0, 1);
    const OptionRequirement r{2, a.U32(12), 0};
    return MeetsRequirements(a.U32(4), &r);
}

BOOL CapabilityChecker::CanPrintBooklet() const {
    Answer a(&model_, MI_BOOKLET, 0, 1);
    if (!(a.U16(0) & 1)) return FALSE;
    const WORD needs = a.U16(8);
    // Either bit asks for two-sided printing, and the automatic or the manual way satisfies it.
    if ((needs & 0x3) && !CanAutoDuplex() && !CanManualDuplex()) return FALSE;
    if (needs & 0x4) {
        Answer nup(&model_, MI_NUP, 0, 1);
        if (!(nup.U8(0) & 1)) return FALSE;
    }
    return MeetsRequirements(a.U32(12), nullptr);
}

BOOL CapabilityChecker::CanPrinterControlCopies() const {
    Answer a(&model_, MI_COPY_CONTROL, 0, 1);
    return (a.U8(0) & 1) && MeetsRequirements(a.U32(4), nullptr);
}

BOOL CapabilityChecker::JobTypeOffered(WORD infoId) const {
    Answer a(&model_, infoId, 0, 1);
    return (a.U8(0) & 1) && MeetsRequirements(a.U32(4), nullptr);
}

BOOL CapabilityChecker::CanCheckThenPrint() const {
    return JobTypeOffered(MI_JOB_CHECK_THEN_PRINT);
}
BOOL CapabilityChecker::CanMailbox() const {
    return JobTypeOffered(MI_JOB_MAILBOX);
}
BOOL CapabilityChecker::CanSecureMailbox() const {
    return JobTypeOffered(MI_JOB_SECURE_MAILBOX);
}
BOOL CapabilityChecker::CanMemoryPrint() const {
    return JobTypeOffered(MI_JOB_MEMORY_PRINT);
}
BOOL CapabilityChecker::CanConfidentialPrint() const {
    return JobTypeOffered(MI_JOB_CONFIDENTIAL_PRINT);
}

// The type selects the family through the query's index. A family with built-in records only is
// not installable.
BOOL CapabilityChecker::IsOptionTypeInstallable(SHORT type) const {
    if (type <= 0) return FALSE;  // index 0 would ask for every family
    Answer a(&model_, MI_INSTALLABLE_OPTIONS, static_cast<WORD>(type), 2);
    for (uint64_t off = 0; a.Has(off, 16); off += 16)
        if (a.U8(off + 8) & kUnitOption) return TRUE;
    return FALSE;
}

BOOL CapabilityChecker::IsSourceAvailable(SHORT source) const {
    {
        Answer a(&model_, MI_PAPER_SOURCES, 0, 1);
        for (uint64_t off = 0; a.Has(off, 4); off += 4)
            if (a.I16(off) == source) return TRUE;
    }
    return EntryInstalled(kOptionTrayUnit, source);
}

BOOL CapabilityChecker::HasDuplexNotice() const {
    return (DuplexFlags() & 0x10) != 0;
}

// The default is reversed here: without an answer the media type stays selectable, and only a set
// bit 0 turns it off.
BOOL CapabilityChecker::IsMediaTypeSelectable() const {
    Answer a(&model_, MI_MEDIA_TYPES, 0, 8);
    return !a.Has(0, 1) || !(a.U8(0) & 1);
}

BOOL CapabilityChecker::HasDuplexMargin() const {
    Answer a(&model_, MI_DUPLEX_UNIT, 0, 1);
    return (a.U16(0) & 0x100) != 0;
}

BOOL CapabilityChecker::HasJobInformation() const {
    Answer a(&model_, MI_MODEL_FLAGS, 0, 1);
    return (a.U8(0) & 0x07) != 0;
}

BOOL CapabilityChecker::InstallFinisher(SHORT finisherId, BOOL punch, BOOL staple) {
    InstalledOptionEntry* e = options_ ? options_->FindEntry(kOptionFinisher, finisherId) : nullptr;
    if (!e) return FALSE;
    // Assigning 1 also drops earlier punch and staple bits. The entry stays installed even when a
    // later check returns FALSE.
    e->installed = 1;
    if (finisherId <= 0) return FALSE;
    Answer a(&model_, MI_FINISHERS, static_cast<WORD>(finisherId), 3);
    if (!a.Has(0, 52)) return FALSE;
    // 1 always present, -1 never, anything else as the caller asks.
    auto present = [](SHORT rule, BOOL asked) { return rule == 1 || (rule != -1 && asked); };
    // With `punch` TRUE, a rule of 0 sets the punch bit and a rule of -1 does not; a rule of 1
    // sets it whatever was asked.
    if (present(a.I16(48), punch)) e->installed |= kFinisherPunch;
    if (present(a.I16(50), staple)) e->installed |= kFinisherStaple;
    return TRUE;
}

BOOL CapabilityChecker::HasFrontCoverItem(DWORD mask) const {
    Answer a(&model_, MI_COVER_PAGES, 0, 2);
    return (a.U32(8) & mask) != 0;
}

BOOL CapabilityChecker::HasBackCoverItem(DWORD mask) const {
    Answer a(&model_, MI_COVER_PAGES, 0, 2);
    return (a.U32(16) & mask) != 0;
}

BOOL CapabilityChecker::HasManualFeedSource() const {
    Answer a(&model_, MI_PAPER_SOURCES, 0, 1);
    for (uint64_t off = 0; a.Has(off, 4); off += 4)
        if (a.I16(off) == 4) return TRUE;
    return FALSE;
}

}  // namespace uispec
