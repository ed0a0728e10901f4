// The list cursor: where each id keeps its entry count and first entry, and how
// long each entry is. Every length is computed in 64 bits and checked against
// the image, so a walk never leaves it.
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

// Walks over the variable pieces of one entry. Any piece past the image makes
// the walker bad; positions are 64-bit so stored counts cannot wrap them.
class EntryWalker {
  public:
    // The walk starts at the offset of the entry or list to be measured. Nothing is read until
    // U32At runs, so an offset outside the image shows up in ok() or at the first read.
    EntryWalker(const SpecView& view, uint64_t start) : view_(view), pos_(start) {}

    // A position equal to the image size passes, because the last piece may end exactly there. The
    // test on pos_ is needed besides ok_, since Skip can run past the end without marking the
    // walker bad.
    bool ok() const { return ok_ && pos_ <= view_.size(); }
    uint64_t pos() const { return pos_; }

    // Moves without a check; the overrun is caught by the next ok() or by Finish.
    void Skip(uint64_t n) { pos_ += n; }

    // Reads without moving the position. After one failed read every later read gives 0 and ok_
    // stays false, so a caller can make several reads and test once at the end.
    uint32_t U32At(uint64_t off) {
        uint32_t v = 0;
        if (!ok_ || !view_.U32(off, &v)) ok_ = false;
        return v;
    }

    // {u32 n; element[n]}
    void SkipCounted(uint64_t elementSize) {
        uint32_t n = U32At(pos_);
        if (!ok_) return;
        // The 4 bytes of the count come first: with n = 3 and elements of 8 bytes the position
        // moves by 4 + 24 = 28. The product is taken in 64 bits, so a huge stored n lands past the
        // image instead of wrapping back into it.
        pos_ += 4 + uint64_t(n) * elementSize;
        if (pos_ > view_.size()) ok_ = false;
    }

    // The shared tail of paper, media and source entries: list A, X, list B.
    void SkipListsAXB() {
        // The least this tail can take is 12 bytes: two empty lists of 4 bytes each and the 4
        // bytes of X between them.
        SkipCounted(4);
        Skip(4);
        SkipCounted(4);
    }

  private:
    SpecView view_;
    uint64_t pos_;
    bool ok_ = true;
};

// A paper source entry (id 24, and the sources of the tray units of id 26).
void SkipSourceEntry(EntryWalker& w, uint16_t fv, uint64_t fixedFields) {
    // The pieces after the lists were added by later format versions and lie in this order, so the
    // tests must stay in it. The shortest entry is 36 fixed bytes plus the 12 of the empty tail,
    // 48 in all.
    w.Skip(fixedFields);
    w.SkipListsAXB();
    if (fv >= kFmtNameBlocks) w.Skip(kNameBlockShortSize);
    if (fv >= kFmtModesNotAllowed) w.SkipCounted(4);
    if (fv >= kFmtLinkValues) w.Skip(12);
    if (fv >= kFmtCoverTexts) w.Skip(64);
}

// The one place where a length is accepted. An entry may end exactly at the image size, and
// *length is written only together with kEntry, so callers must not read it after another answer.
Step Finish(const SpecView& view, uint64_t start, uint64_t end, bool ok, uint64_t* length) {
    if (!ok || end < start || end > view.size()) return Step::kBadData;
    *length = end - start;
    return Step::kEntry;
}

Step Fixed(const SpecView& view, uint64_t start, uint64_t n, uint64_t* length) {
    return Finish(view, start, start + n, true, length);
}

// Opens a list whose count (signed) lies at countAt and first entry at firstAt.
DWORD OpenList(const SpecView& view, InfoCursor* c, uint64_t countAt, uint64_t firstAt,
               bool emptyIsValid) {
    int32_t count;
    if (!view.I32(c->section + countAt, &count)) return kBadData;
    // A negative count is treated like an empty list. Where empty is valid the answer is kOk with
    // hasCurrent still false, which the walking functions take as the end.
    if (count <= 0) return emptyIsValid ? kOk : kNotSupported;
    uint64_t first = c->section + firstAt;
    // Checks only that the first entry starts inside the image; whether the whole entry fits is
    // left to EntryLength.
    if (first >= view.size()) return kBadData;
    c->current = static_cast<uint32_t>(first);
    c->hasCurrent = true;
    // remaining counts the entries after the current one: a stored count of 3 gives remaining 2
    // and storedCount 3.
    c->remaining = count - 1;
    c->storedCount = count;
    return kOk;
}

// A counted text {u32 length; char text[length]} at off; the whole text must
// lie inside the image.
DWORD OpenCountedText(const SpecView& view, InfoCursor* c, uint64_t off) {
    uint32_t length;
    if (!view.U32(off, &length)) return kBadData;
    if (length == 0) return kNotSupported;
    if (!view.Has(off + 4, length)) return kBadData;
    // current points at the characters, behind the length word. remaining stays 0 from the reset
    // in BeginInfoList, so the text is a single item with nothing to step to.
    c->current = static_cast<uint32_t>(off + 4);
    c->hasCurrent = true;
    c->textLength = length;
    return kOk;
}

// Ids for which BeginInfoList only locates the section. They open with kOk but without a current
// entry, so walking them ends at once.
bool IsBlockId(WORD id) {
    switch (id) {
        case 21:
        case 23:
        case 75:
        case 28:
        case 29:
        case 30:
        case 31:
        case 38:
        case 40:
        case 44:
        case 45:
        case 48:
        case 49:
        case 50:
        case 52:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
        case 66:
        case 73:
        case 74:
        case 78:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The caller sets cursor->selector beforehand; it is the only field read from the cursor, and all
// others are reset. After a failure hasCurrent is false, so the cursor walks nowhere.
DWORD BeginInfoList(const ModelSpecFile* image, WORD infoId, InfoCursor* cursor) {
    const uint16_t selector = cursor->selector;
    *cursor = InfoCursor{};
    cursor->selector = selector;

    uint32_t section;
    if (DWORD r = FindInfoSection(image, infoId, &section)) return r;
    const SpecView view = ViewOf(image);
    const uint16_t fv = image->formatVersion;
    // Packs the revision into the low half and the format version into the high half: revision 2
    // and format 44 give 0x002C0002.
    cursor->versionStamp = uint32_t(image->revision) | uint32_t(image->formatVersion) << 16;
    cursor->infoId = infoId;
    cursor->section = section;

    switch (infoId) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            // The section itself is the current entry and remaining is 0; EntryLength gives no
            // length for these ids.
            cursor->current = section;
            cursor->hasCurrent = true;
            return kOk;
        case 10:
        case 11:
        case 15:
        case 16:
        case 17:
            return OpenCountedText(view, cursor, section);
        case 14: {
            if (selector == 0 || selector == 1) return OpenCountedText(view, cursor, section);
            if (selector != 2) return kOk;  // no text: an empty answer
            if (fv < kFmtPjlItemList) return kNotSupported;
            uint32_t length1;
            if (!view.U32(section, &length1)) return kBadData;
            if (!view.Has(uint64_t(section) + 4, length1)) return kBadData;
            // The second text starts right behind the first, without padding: a section at 100
            // with a first length of 10 puts the second length word at 114.
            return OpenCountedText(view, cursor, uint64_t(section) + 4 + length1);
        }
        case 7:
        case 18:
        case 26:
        case 27:
        case 32:
        case 33:
        case 37:
        case 43:
        case 69:
        case 70:
        case 76:
            return OpenList(view, cursor, 0, 4, false);
        case 20:
            return OpenList(view, cursor, 0, 20, false);
        case 22:
        case 24:
        case 34:
        case 42:
            return OpenList(view, cursor, 0, 8, false);
        case 41:
            return OpenList(view, cursor, 0, 12, false);
        case 47:
            // From kFmtContrast on, the list header is 4 bytes longer, which moves the first
            // entry.
            return OpenList(view, cursor, 0, fv < kFmtContrast ? 8 : 12, false);
        case 39:
            return OpenList(view, cursor, 8, 12, false);
        case 25:
            // For this id and for 35, 46 and 36 a count of zero is a proper answer, not a sign
            // that the model lacks the feature.
            return OpenList(view, cursor, 24, 28, true);
        case 35:
        case 46:
            return OpenList(view, cursor, 4, 8, true);
        case 36:
            return OpenList(view, cursor, 20, 24, true);
        case 51:
            // Older formats have no list in this block, so the open succeeds with no entries; 53
            // and 65 work alike.
            return fv >= kFmtDeviceQueryList ? OpenList(view, cursor, 8, 12, false) : kOk;
        case 53:
            return fv >= kFmtNamedSettingList ? OpenList(view, cursor, 8, 12, false) : kOk;
        case 65:
            return fv >= kFmtPjlItemList ? OpenList(view, cursor, 8, 12, false) : kOk;
        case 71: {
            if (fv < kFmtPriorCheck) return kOk;
            // The block holds two counts, at 8 and 12, and the selector-1 entries begin at 16.
            if (selector == 1) return OpenList(view, cursor, 8, 16, false);
            if (selector != 2) return kOk;
            // The selector-2 entries follow the selector-1 entries.
            int32_t count1;
            if (!view.I32(uint64_t(section) + 8, &count1)) return kBadData;
            EntryWalker w(view, uint64_t(section) + 16);
            // A count of zero or less skips the loop, and the second list then begins at 16 as
            // well. A count that is too large stops at the image end, since each round moves at
            // least 16 bytes.
            for (int32_t i = 0; i < count1 && w.ok(); ++i) {
                int32_t pairs = static_cast<int32_t>(w.U32At(w.pos() + 12));
                if (pairs < 0) return kBadData;
                w.Skip(16 + 8 * uint64_t(pairs));
            }
            if (!w.ok()) return kBadData;
            // OpenList adds the section offset itself, so the absolute walker position is made
            // relative first.
            return OpenList(view, cursor, 12, w.pos() - section, false);
        }
        default:
            if (infoId >= 80 && infoId <= 95) return OpenList(view, cursor, 0, 4, false);
            if (IsBlockId(infoId)) return kOk;
            return kNotSupported;
    }
}

// Measures the current entry without changing the cursor. kEnd means there is no current entry or
// its layout is not measured here; kBadData means the entry does not fit the image.
Step EntryLength(const ModelSpecFile* image, const InfoCursor& cursor, uint64_t* length) {
    if (!image || !cursor.hasCurrent) return Step::kEnd;
    const SpecView view = ViewOf(image);
    const uint16_t fv = image->formatVersion;
    const uint64_t e = cursor.current;
    EntryWalker w(view, e);

    switch (cursor.infoId) {
        case 7:
            return Fixed(view, e, 24, length);
        case 18: {
            // The byte count at +4 is not rounded up: n = 5 gives an entry of 13 bytes.
            uint32_t n = w.U32At(e + 4);
            return Finish(view, e, e + 8 + uint64_t(n), w.ok(), length);
        }
        case 20:
            w.Skip(88);
            w.SkipListsAXB();
            // The name block grew from 40 to 72 bytes when a second name was added, so the newer
            // version is tested inside the older test.
            if (fv >= kFmtNameBlocks) w.Skip(fv >= kFmtPaperName2 ? 72 : 40);
            if (fv >= kFmtPaperPairs) w.SkipCounted(8);
            if (fv >= kFmtModesNotAllowed) w.SkipCounted(4);
            if (fv >= kFmtLinkValues) w.Skip(12);
            return Finish(view, e, w.pos(), w.ok(), length);
        case 22:
            w.Skip(36);
            w.SkipListsAXB();
            if (fv >= kFmtNameBlocks) w.Skip(fv >= kFmtMediaName2 ? 72 : 40);
            if (fv >= kFmtModesNotAllowed) w.SkipCounted(4);
            if (fv >= kFmtLinkValues) w.Skip(12);
            return Finish(view, e, w.pos(), w.ok(), length);
        case 24:
            SkipSourceEntry(w, fv, 36);
            return Finish(view, e, w.pos(), w.ok(), length);
        case 25:
            if (fv < kFmtPaperPairs) return Step::kEnd;
            return Fixed(view, e,
                         fv < kFmtReverseFlags    ? 80
                         : fv < kFmtTrailingFlags ? 84
                                                  : 88,
                         length);
        case 26: {
            w.Skip(fv >= kFmtTrayNames ? 32 : 16);
            w.SkipCounted(4);
            // U32At leaves the position alone, so the count word has to be skipped separately
            // before the source entries begin.
            uint32_t k = w.U32At(w.pos());
            w.Skip(4);
            // Each source entry takes at least 48 bytes, so the loop ends within the image.
            for (uint32_t i = 0; i < k && w.ok(); ++i)
                SkipSourceEntry(w, fv, fv >= kFmtUnitNameBlocks ? 40 : 36);
            return Finish(view, e, w.pos(), w.ok(), length);
        }
        case 27: {
            if (fv >= kFmtFinisherItemLists)
                return Step::kEnd;  // item-list layout: the finisher reader walks it
            int32_t items = static_cast<int32_t>(w.U32At(e + 16));
            // The count is read as signed, so a value with the top bit set is refused instead of
            // being multiplied.
            if (items < 0) return Step::kBadData;
            return Finish(view, e, e + 20 + 16 * uint64_t(items), w.ok(), length);
        }
        case 32:
        case 33:
        case 35:
        case 36:
        case 51:
            return Fixed(view, e, 16, length);
        case 34:
            if (fv >= kFmtFinisherItemLists)
                return Step::kEnd;  // bin layout: the output tray reader walks it
            return Fixed(view, e, 20, length);
        case 37: {
            uint32_t n = w.U32At(e);
            return Finish(view, e, e + 4 + 4 * uint64_t(n), w.ok(), length);
        }
        case 39:
            return Fixed(view, e, fv >= kFmtUserPapers ? 168 : 104, length);
        case 41:
            return Fixed(view, e, 12, length);
        case 42:
            if (fv < kFmtPrintModeDpi) return Fixed(view, e, 28, length);
            if (fv < kFmtPrintModeV36) return Fixed(view, e, 36, length);
            // Exactly one version uses 40 bytes; the versions after it, up to kFmtPrintModeV44,
            // use 44. The order of these tests matters.
            if (fv == kFmtPrintModeV36) return Fixed(view, e, 40, length);
            if (fv < kFmtPrintModeV44) return Fixed(view, e, 44, length);
            w.Skip(52);
            if (fv >= kFmtModesNotAllowed) {
                w.SkipCounted(4);
                w.SkipCounted(4);
                w.SkipCounted(4);
            }
            return Finish(view, e, w.pos(), w.ok(), length);
        case 43: {
            // One byte per cell, rounded up to a multiple of 4: 5 by 3 cells are 15 bytes, stored
            // as 16, so the entry is 32 long. The product of two 32-bit values fits in 64 bits,
            // with room for the additions.
            uint64_t cells = uint64_t(w.U32At(e + 4)) * w.U32At(e + 8);
            return Finish(view, e, e + 16 + ((cells + 3) & ~uint64_t(3)), w.ok(), length);
        }
        case 46:
            return Fixed(view, e, 4, length);
        case 47:
            return Fixed(view, e,
                         fv < kFmtHalftoneMatrix      ? 4
                         : fv < kFmtHalftoneModeFlags ? 12
                         : fv < kFmtHalftoneV16       ? 16
                                                      : 20,
                         length);
        case 53:
            return Fixed(view, e, 48, length);
        case 65: {
            uint32_t k = w.U32At(e + 16);
            w.Skip(20);
            // Each text takes at least 8 bytes, so the loop ends within the image.
            for (uint32_t i = 0; i < k && w.ok(); ++i) {
                uint32_t n = w.U32At(w.pos() + 4);
                w.Skip(8 + uint64_t(n));
            }
            return Finish(view, e, w.pos(), w.ok(), length);
        }
        case 69:
            return Fixed(view, e, 264, length);
        case 70:
        case 76:
            return Fixed(view, e, 8, length);
        case 71: {
            if (cursor.selector != 1 && cursor.selector != 2) return Step::kEnd;
            int32_t pairs = static_cast<int32_t>(w.U32At(e + 12));
            if (pairs < 0) return Step::kBadData;
            return Finish(view, e, e + 16 + 8 * uint64_t(pairs), w.ok(), length);
        }
        case 95: {
            uint32_t n = w.U32At(e + 4);
            // The count excludes the two leading words: n = 3 gives 4 * 5 = 20 bytes.
            return Finish(view, e, e + 4 * (uint64_t(n) + 2), w.ok(), length);
        }
        default:
            if (cursor.infoId >= 80 && cursor.infoId <= 94) return Fixed(view, e, 4, length);
            return Step::kEnd;
    }
}

// Steps to the following entry and answers kEntry when current has moved. On the last entry it
// clears hasCurrent without measuring that entry.
Step NextInfoEntry(const ModelSpecFile* image, InfoCursor* cursor) {
    if (!cursor) return Step::kEnd;
    if (!image || !cursor->hasCurrent || cursor->remaining <= 0) {
        cursor->hasCurrent = false;
        return Step::kEnd;
    }
    uint64_t length;
    Step s = EntryLength(image, *cursor, &length);
    if (s == Step::kEnd) return s;  // the walk of this id ends here; nothing changes
    if (s == Step::kBadData) {
        cursor->hasCurrent = false;
        return s;
    }
    // The entry lies inside the image, so the next offset still fits in 32 bits.
    cursor->current = static_cast<uint32_t>(cursor->current + length);
    cursor->remaining -= 1;
    return Step::kEntry;
}

// Walks a copy, so the caller's cursor stays on its first entry. EntryLength is called here as
// well because NextInfoEntry never measures the last entry, which could otherwise run past the
// image unnoticed.
DWORD ValidateListWalk(const ModelSpecFile* image, const InfoCursor& opened) {
    InfoCursor c = opened;
    while (c.hasCurrent) {
        uint64_t length;
        Step s = EntryLength(image, c, &length);
        if (s == Step::kBadData) return kBadData;
        // An id whose entries are not measured here counts as valid, since there is nothing to
        // step through.
        if (s == Step::kEnd || c.remaining <= 0) return kOk;
        if (NextInfoEntry(image, &c) == Step::kBadData) return kBadData;
    }
    return kOk;
}

}  // namespace mdlspec
