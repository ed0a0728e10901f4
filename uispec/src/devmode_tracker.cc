/*
 * Compares an edited DEVMODE with a snapshot of its earlier state and carries over the media type,
 * source, duplex type and text settings that the model links to the difference. Snapshot has to
 * run before the edit; the two Apply methods compare against its fields and leave them as they
 * are, so a further edit needs a new Snapshot to be compared with the latest state. The links come
 * from the model's paper, size-limit and media records, read through ReadRecord. Each change is
 * followed by Resolve, so later steps work on a DEVMODE the constraint list, if there is one, has
 * already adjusted.
 */
#include "uispec/src/devmode_tracker.h"

#include <functional>

#include "uispec/src/model_query.h"
#include "uispec/src/paper_queries.h"

namespace uispec {

namespace {

constexpr DWORD kLinkMedia = 0x2;   // the linked media type is taken over
constexpr DWORD kLinkSource = 0x4;  // the linked source is taken over

DriverDevmode* Whole(DEVMODEW* dm) {
    return reinterpret_cast<DriverDevmode*>(dm);
}
const DriverDevmode* Whole(const DEVMODEW* dm) {
    return reinterpret_cast<const DriverDevmode*>(dm);
}

// What a paper or media type asks for when it is chosen.
struct Link {
    int media = 0;
    int source = 0;
    DWORD mediaGroup = 0;
    DWORD sourceGroup = 0;
    DWORD flags = 0;
};

// Reads fields of a record of `size` bytes at the start of an answer; false
// when the answer does not hold it whole.
bool ReadRecord(const ModelBinding* model, WORD infoId, WORD index, DWORD selector, DWORD size,
                const std::function<void(drv::LeReader&)>& read) {
    ModelSpecQuery query(model, infoId, index, selector);
    drv::LeReader r = query.Reader();
    // A failed or short answer returns before `read` runs, so the caller's Link keeps its zeros
    // and asks for nothing.
    if (query.lastError() != 0 || !r.Has(0, size)) return false;
    read(r);
    return true;
}

SHORT EffectivePaper(const DriverDevmode* dm) {
    return dm->priv.outputPaperSize ? static_cast<SHORT>(dm->priv.outputPaperSize)
                                    : dm->dm.dmPaperSize;
}

bool IsModelPaper(const ModelBinding* model, SHORT paper) {
    if (paper <= 0) return false;  // index 0 would ask for every paper
    return ReadRecord(model, MI_PAPER_SIZES, static_cast<WORD>(paper), 3, 4, [](drv::LeReader&) {});
}

Link PaperLink(const ModelBinding* model, SHORT paper, SHORT width, SHORT length) {
    Link link;
    if (IsModelPaper(model, paper)) {
        ReadRecord(model, MI_PAPER_SIZES, static_cast<WORD>(paper), 10, 20, [&](drv::LeReader& r) {
            link = {static_cast<SHORT>(r.U16(2)), static_cast<SHORT>(r.U16(4)), r.U32(8), r.U32(12),
                    r.U32(16)};
        });
        return link;
    }
    // A user paper asks what its size class asks.
    const bool isLong = IsLongPaperSize(model, width / 10.0, length / 10.0, TRUE);
    ReadRecord(model, isLong ? MI_LONG_PAPER_LIMITS : MI_CUSTOM_SIZE_LIMITS, 0, 6, 16,
               [&](drv::LeReader& r) {
                   link = {static_cast<SHORT>(r.U16(0)), static_cast<SHORT>(r.U16(2)), r.U32(4),
                           r.U32(8), r.U32(12)};
               });
    return link;
}

// The source a media type asks for and the source group it belongs to.
Link MediaLink(const ModelBinding* model, DWORD media) {
    Link link;
    // The query index is a WORD: without the upper check media 0x10005 would be asked as 5.
    if (media == 0 || media > 0xFFFF) return link;
    ReadRecord(model, MI_MEDIA_TYPES, static_cast<WORD>(media), 7, 20, [&](drv::LeReader& r) {
        link.source = static_cast<SHORT>(r.U16(4));
        link.sourceGroup = r.U32(12);
        link.flags = r.U32(16);
    });
    return link;
}

}  // namespace

void CTrackDM::Snapshot(const DEVMODEW* devmode) {
    if (!devmode) return;
    const DriverDevmode* dm = Whole(devmode);
    paper = EffectivePaper(dm);
    paperWidth = paperLength = 0;
    // A size that can't be read counts as 0 x 0 here and in ApplyDependentChanges, so two failed
    // reads compare as equal.
    if (!GetOutputPaperSize(model, dm, &paperWidth, &paperLength)) paperWidth = paperLength = 0;
    defaultSource = dm->dm.dmDefaultSource;
    duplex = dm->dm.dmDuplex;
    mediaType = dm->dm.dmMediaType;
    modelFeatures5 = dm->priv.modelFeatures5;
    processingFlags = dm->priv.processingFlags;
    layoutMode = dm->priv.layoutMode;
    overlayFlags = dm->priv.overlayFlags;
    watermarkFlags = dm->priv.watermarkFlags;
    frontCoverMedia = dm->priv.frontCoverMedia;
    frontCoverSource = dm->priv.frontCoverSource;
    backCoverMedia = dm->priv.backCoverMedia;
    backCoverSource = dm->priv.backCoverSource;
    halftone = dm->priv.halftone;
    snapshotValid = 1;
}

void CTrackDM::Resolve(DEVMODEW* devmode) {
    if (constraints) constraints->ResolveConstraints(devmode, FALSE);
}

// Gives the value that trigger 205 uses in the constraint rules: a model paper's own number, or
// 457 for a long and 456 for another user size.
int CTrackDM::PaperClass(SHORT paperId, SHORT width, SHORT length) {
    if (IsModelPaper(model, paperId)) return paperId;
    return IsLongPaperSize(model, width / 10.0, length / 10.0, TRUE) ? 457 : 456;
}

bool CTrackDM::RestoreAutoDuplex(DriverDevmode* dm, SHORT trigger, int oldValue, int newValue) {
    if (!constraints || !checker || dm->priv.duplexType == 0) return false;
    // Acts only on a prohibition that this very change lifted: automatic duplex (feature 21, value
    // 0) was forbidden under the old value and isn't under the new one. Two or more remaining
    // blockers, or a checker that denies automatic duplex, leave the type alone.
    if (!constraints->IsForbiddenWhen(21, 0, trigger, oldValue)) return false;
    if (constraints->IsForbiddenWhen(21, 0, trigger, newValue)) return false;
    if (constraints->GetBlockingTriggers(21, 0, nullptr, 0) > 1) return false;
    if (!checker->CanAutoDuplex()) return false;
    dm->priv.duplexType = 0;
    Resolve(&dm->dm);
    return true;
}

BOOL CTrackDM::ApplyDependentChanges(DEVMODEW* devmode) {
    if (!snapshotValid || !devmode) return FALSE;
    DriverDevmode* dm = Whole(devmode);
    bool changed = false;

    SHORT width = 0, length = 0;
    if (!GetOutputPaperSize(model, dm, &width, &length)) width = length = 0;
    const SHORT newPaper = EffectivePaper(dm);
    // The size is compared too, since one user paper number can stand for another size after the
    // edit.
    if (newPaper != paper || width != paperWidth || length != paperLength) {
        const Link before = PaperLink(model, paper, paperWidth, paperLength);
        const Link after = PaperLink(model, newPaper, width, length);
        // The media type moves only when the group differs, so a choice within the group survives:
        // from group 1 to group 1 nothing happens, from 1 to 2 the new paper's media type is set
        // if bit 0x2 is on.
        if (after.media && after.mediaGroup != before.mediaGroup && (after.flags & kLinkMedia) &&
            dm->dm.dmMediaType != static_cast<DWORD>(after.media)) {
            dm->dm.dmMediaType = static_cast<DWORD>(after.media);
            Resolve(devmode);
            changed = true;
        }
        if (after.source && after.sourceGroup != before.sourceGroup &&
            (after.flags & kLinkSource) && dm->dm.dmDefaultSource != after.source) {
            dm->dm.dmDefaultSource = static_cast<SHORT>(after.source);
            Resolve(devmode);
            changed = true;
        }
        changed |= RestoreAutoDuplex(dm, 205, PaperClass(paper, paperWidth, paperLength),
                                     PaperClass(newPaper, width, length));
    }

    // This compares with the snapshot, so a media type set by the paper step above counts as a
    // change too, and its own link can then replace the source the paper asked for.
    if (dm->dm.dmMediaType != mediaType) {
        const Link before = MediaLink(model, mediaType);
        const Link after = MediaLink(model, dm->dm.dmMediaType);
        if (after.source && after.sourceGroup != before.sourceGroup &&
            (after.flags & kLinkSource) && dm->dm.dmDefaultSource != after.source) {
            dm->dm.dmDefaultSource = static_cast<SHORT>(after.source);
            Resolve(devmode);
            changed = true;
        }
        changed |= RestoreAutoDuplex(dm, 208, static_cast<int>(mediaType),
                                     static_cast<int>(dm->dm.dmMediaType));
    }

    if (dm->dm.dmDefaultSource != defaultSource)
        changed |= RestoreAutoDuplex(dm, 209, defaultSource, dm->dm.dmDefaultSource);

    // The booklet rules limit duplex to a two-sided value, so on leaving the layout the page goes
    // back to simplex; bit 0 of duplexMarginOn goes with it and the other bits stay.
    if (layoutMode == LAYOUT_BOOKLET && dm->priv.layoutMode != LAYOUT_BOOKLET) {
        dm->dm.dmDuplex = DMDUP_SIMPLEX;
        dm->priv.duplexMarginOn &= ~DWORD{0x1};
        Resolve(devmode);
        changed = true;
    }

    // When the old halftone ruled out value 0 of feature 41 and the new one allows it, text as
    // black is switched back off.
    if (dm->priv.halftone != halftone && constraints &&
        constraints->IsForbiddenWhen(41, 0, 239, halftone) &&
        !constraints->IsForbiddenWhen(41, 0, 239, dm->priv.halftone)) {
        dm->priv.textAsBlack = 0;
        Resolve(devmode);
        changed = true;
    }
    return changed ? TRUE : FALSE;
}

BOOL CTrackDM::ApplyCoverMediaChange(DEVMODEW* devmode, const CKinsokuItem* sources, BOOL front) {
    if (!snapshotValid || !devmode || !sources) return FALSE;
    DriverDevmode* dm = Whole(devmode);
    const DWORD oldMedia = front ? frontCoverMedia : backCoverMedia;
    const DWORD newMedia = front ? dm->priv.frontCoverMedia : dm->priv.backCoverMedia;
    if (newMedia == oldMedia) return FALSE;
    // The group test uses the old and new media types; the cover's present source plays no part in
    // it.
    const Link before = MediaLink(model, oldMedia);
    const Link after = MediaLink(model, newMedia);
    if (!after.source || after.sourceGroup == before.sourceGroup || !(after.flags & kLinkSource))
        return FALSE;
    // In the list and blocked by nothing.
    if (sources->IsValueForbidden(after.source)) return FALSE;
    (front ? dm->priv.frontCoverSource : dm->priv.backCoverSource) =
        static_cast<WORD>(after.source);
    Resolve(devmode);
    return TRUE;
}

}  // namespace uispec
