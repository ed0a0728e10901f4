// PJL header and trailer lines from the model's item list and format texts.
#include "pclscript/job/pjl.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/format.h"
#include "pclscript/common/numeric.h"
#include "pclscript/ddi/target.h"
#include "pclscript/job/output.h"
#include "pclscript/model/modelinfo.h"
#include "winplat/windows.h"
#include "winplat/winsock.h"

namespace pclscript {
namespace {

constexpr size_t kLineSize = 1024;
constexpr int kExpandedFormatMax = 63;

// Resolved at compile time, so the version text, the version file's list index and the
// architecture suffix all belong to the same build target.
constexpr PjlTargetTexts kTargetTexts = PjlTextsFor(drv::kBuildTarget);

// The parameter is unsigned so that bytes from 0x80 up, which double-byte text needs, do not turn
// negative and count as control bytes.
bool Unsafe(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '"';
}

// The scan stops at the first null or at `size`, so a fixed field that fills its whole array
// without a terminator can be passed.
bool HasUnsafeByte(const char* text, size_t size) {
    for (size_t i = 0; i < size && text[i]; ++i)
        if (Unsafe(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

DriverDevmode& Dm(PdevContext* pdev) {
    return pdev->devmode;
}

bool Has(DWORD bits, DWORD mask) {
    return (bits & mask) != 0;
}

// A model record's text as text1: cleaned, bounded by the answer's size.
bool ModelText(PdevContext* pdev, WORD id, WORD index, DWORD selector, size_t textOffset,
               bool needFlag, PjlItemValue* v, int slot = 0) {
    ModelAnswer a(pdev->modelSpecFile, pdev->printer, id, index, selector);
    // With needFlag set, a record counts only when bit 0x4 of its first 32-bit value is on. A
    // false return leaves the slot as it was, which is empty when the caller zeroed the value. A
    // true return can still bring an empty text, so callers that need one go through text1.
    if (!a || (needFlag && !(a.U32(0) & 0x4)) || !a.Has(textOffset, 1)) return false;
    const char* text = reinterpret_cast<const char*>(a.data() + textOffset);
    FitAndSanitizeAnsi(0, 0, text, a.size() - textOffset, v->text[slot]);
    return true;
}

// Copies a DEVMODE text field (fixed size, maybe unterminated) into a value.
void FieldText(const char* field, size_t size, PjlItemValue* v) {
    // The item's own length rule applies here, unlike in ModelText and RecordText, which pass no
    // limit flags and so get the general maximum.
    FitAndSanitizeAnsi(v->textFlags, static_cast<int>(v->maxLength), field, size, v->text[0]);
}

// A text field of one record in a model answer, cleaned; read no further
// than the field or the answer, whichever ends first.
bool RecordText(const ModelAnswer& a, size_t offset, size_t fieldSize, char* target) {
    if (!a.Has(offset, 1)) return false;
    const size_t rest = a.size() - offset;
    FitAndSanitizeAnsi(0, 0, reinterpret_cast<const char*>(a.data() + offset),
                       rest < fieldSize ? rest : fieldSize, target);
    return true;
}

constexpr size_t kRecordTextSize = 32;
constexpr WORD kNoFinisher = 99;

// The finisher list of a selector. A missing list at the asked index is asked
// again at `retryIndex`.
std::unique_ptr<ModelAnswer> FinisherList(PdevContext* pdev, WORD index, WORD retryIndex,
                                          DWORD selector) {
    // The pointer returned is never null, but the answer behind it may still be a failed one;
    // callers just loop over its count. Passing the same value for both indexes means that no
    // other finisher's list is tried.
    auto a = std::make_unique<ModelAnswer>(pdev->modelSpecFile, pdev->printer, 27, index, selector);
    if (!*a)
        a = std::make_unique<ModelAnswer>(pdev->modelSpecFile, pdev->printer, 27, retryIndex,
                                          selector);
    return a;
}

// The blank cover's source text (front at +8, back at +40) of a paper
// source, from the source records or, when the source has none, the optional
// tray records.
void CoverSourceText(PdevContext* pdev, WORD source, size_t offset, char* target) {
    // The first record found settles the matter: if it exists but does not reach the offset, the
    // optional tray is not asked. When neither gives a text, the target keeps its old content, so
    // it must start out empty.
    ModelAnswer a(pdev->modelSpecFile, pdev->printer, 24, source, 7);
    if (a) {
        RecordText(a, offset, kRecordTextSize, target);
        return;
    }
    ModelAnswer b(pdev->modelSpecFile, pdev->printer, 26, source, 7);
    RecordText(b, offset, kRecordTextSize, target);
}

void PrintModeRecords(PdevContext* pdev, WORD* mode) {
    // Qualities 1, 3 and 4 have records under their own number; every other value, zero included,
    // reads the records of mode 2.
    const WORD q = Priv(pdev).printQualityMode;
    *mode = (q == 1 || q == 3 || q == 4) ? q : 2;
}

// Expands the two characters backslash and 'n' into the line end; at most 63
// characters are kept.
void ExpandFormat(const char* format, size_t formatSize, const char* lineEnd, char* out) {
    // `out` must hold 64 bytes, 63 characters and the null. A line end goes in whole or not at
    // all: with 62 characters written, a CR LF pair would make 64 and is dropped, so that no lone
    // CR is left at the cut.
    size_t n = 0;
    const size_t endLen = std::strlen(lineEnd);
    for (size_t i = 0; i < formatSize && format[i] && n < kExpandedFormatMax; ++i) {
        if (format[i] == '\\' && i + 1 < formatSize && format[i + 1] == 'n') {
            if (n + endLen <= kExpandedFormatMax) {
                std::memcpy(out + n, lineEnd, endLen);
                n += endLen;
            }
            ++i;
        } else {
            out[n++] = format[i];
        }
    }
    out[n] = 0;
}

// The format text of an item and variant, expanded; empty when none.
void FindFormat(const ModelAnswer& formats, DWORD item, int variant, const char* lineEnd,
                char* out) {
    // Records hold the item number at +0, the variant at +4 and 56 bytes of text at +8. The first
    // match wins, and a record that is not wholly inside the answer ends the search. An empty
    // result tells the callers to write no line for this variant.
    out[0] = 0;
    for (DWORD i = 0; i < formats.count(); ++i) {
        const size_t off = size_t(i) * sizeof(PjlTextRecord);
        if (!formats.Has(off, sizeof(PjlTextRecord))) break;
        if (formats.U32(off) != item || formats.U32(off + 4) != static_cast<DWORD>(variant))
            continue;
        ExpandFormat(reinterpret_cast<const char*>(formats.data() + off + 8), 56, lineEnd, out);
        return;
    }
}

void BuildPrefix(PdevContext* pdev, PjlLinePrefix* prefix) {
    std::memset(prefix, 0, sizeof(*prefix));
    std::strcpy(prefix->lead, "@PJL ");
    ModelAnswer flags(pdev->modelSpecFile, pdev->printer, MI_PJL_ITEMS, 0, 1);
    // The same line end serves two uses: it closes each item line and it replaces the \n pairs
    // inside the format texts, so both parts of a header agree.
    std::strcpy(prefix->lineEnd, (flags.U32(0) & kPjlFlagCrLf) ? "\r\n" : "\n");
}

bool DriverMakesCopies(PdevContext* pdev) {
    const DEVMODEW& dm = Dm(pdev).dm;
    // All four conditions must hold: the model has copy control, the settings give the copies to
    // the driver, the copy count is marked as valid, and it is above one. Items 81 to 86 and item
    // 141 depend on this answer.
    return Has(Priv(pdev).modelFeatures1, MF1_COPY_CONTROL) && Priv(pdev).driverCopies == 1 &&
           Has(dm.dmFields, DM_COPIES) && dm.dmCopies > 1;
}

}  // namespace

WORD PjlTrayFromOutputTray(WORD code) {
    return OutputTrayNumber(code);
}

WORD OutputTrayFromPjlTray(WORD value) {
    return OutputTrayFromNumber(value);
}

// Cleans a text and fits it into a limited length. Each unsafe byte becomes one space, so the
// length does not change before the cut. `target` must have room for the limit plus a null; the
// text may lack a terminator because `textSize` bounds the reading.
void FitAndSanitizeAnsi(DWORD textFlags, int maxLength, const char* text, size_t textSize,
                        char* target) {
    char clean[kPjlTextSize + 4] = {};
    size_t n = 0;
    for (; n < textSize && n < 259 && text[n]; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        clean[n] = Unsafe(c) ? ' ' : static_cast<char>(c);
    }
    clean[n] = 0;
    // Under a double-byte code page a lead byte and its trail byte are one
    // character: the text is cut only between characters, and a lead byte
    // whose trail byte is missing is no character at all.
    const UINT codePage = GetACP();
    // Marks the offsets at which a character begins. The end offset is marked as well, so the
    // search forward below has a place to stop, and offset 0 is marked for every text that is long
    // enough to be cut, which stops the search backward.
    bool starts[kPjlTextSize + 4] = {};
    size_t whole = 0;
    for (size_t i = 0; i < n;) {
        const bool lead = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(clean[i]));
        // A lead byte in last place can come from a source field cut in the middle of a character.
        // Leaving the loop keeps `whole` at the end of the last complete character, and the text
        // is shortened to that.
        if (lead && i + 1 >= n) break;
        starts[i] = true;
        i += lead ? 2 : 1;
        whole = i;
    }
    n = whole;
    starts[n] = true;
    size_t limit = kPjlTextSize - 1;
    // The item's limit counts only when its flag is set and the number is positive; it is then
    // held to 255. Otherwise the full value size less the null applies.
    if ((textFlags & kPjlTextLimit) && maxLength > 0)
        limit = maxLength > 255 ? 255 : static_cast<size_t>(maxLength);
    size_t from = 0, to = n;
    // Take "ab" followed by two double-byte characters, 6 bytes with starts at 0, 1, 2, 4 and 6,
    // and a limit of 3. Keeping the end starts at offset 3, moves on to 4 and keeps the last
    // character. Keeping the front cuts at 3, moves back to 2 and keeps "ab". The result may be
    // shorter than the limit but never longer.
    if (n > limit && (textFlags & kPjlTextKeepEnd)) {
        from = n - limit;
        while (!starts[from]) ++from;
    } else if (n > limit) {
        to = limit;
        while (!starts[to]) --to;
    }
    std::memcpy(target, clean + from, to - from);
    target[to - from] = 0;
}

BOOL FitAndSanitizeText(DWORD textFlags, int maxLength, const WCHAR* text, char* target) {
    // The target is emptied before the null test, so a caller that ignores the result still finds
    // a valid, empty text.
    target[0] = 0;
    if (!text) return 0;
    char ansi[260];
    ToAnsi(ansi, text, 260);
    FitAndSanitizeAnsi(textFlags, maxLength, ansi, sizeof(ansi), target);
    return 1;
}

// Looks up this computer's own name through sockets functions loaded at run time. Any failure
// gives 0, which item 15 takes as "no line". The four bytes stay in network order in memory, so
// they must be read byte by byte and not as a number.
DWORD GetLocalIPv4Address() {
    // Called through the sockets library's own function types, so that a
    // checked call sees the types the library was built with.
    typedef PFN_WSAStartup StartupFn;
    typedef PFN_WSACleanup CleanupFn;
    typedef PFN_WSAGetLastError LastErrorFn;
    typedef PFN_gethostbyname HostByNameFn;
    HMODULE lib = LoadLibraryW(u"wsock32.dll");
    if (!lib) return 0;
    auto lastError = reinterpret_cast<LastErrorFn>(GetProcAddress(lib, "WSAGetLastError"));
    auto startup = reinterpret_cast<StartupFn>(GetProcAddress(lib, "WSAStartup"));
    auto cleanup = reinterpret_cast<CleanupFn>(GetProcAddress(lib, "WSACleanup"));
    auto byName = reinterpret_cast<HostByNameFn>(GetProcAddress(lib, "gethostbyname"));
    DWORD address = 0;
    // All the entry points are checked before the first call, so the library is never started
    // without a way to shut it down again.
    if (lastError && startup && cleanup && byName && GetProcAddress(lib, "inet_ntoa")) {
        WCHAR wide[17] = {};
        // `wide` has one element more than the size passed in, so the name is terminated whatever
        // the call writes.
        DWORD size = 16;
        char name[40] = {};
        if (GetComputerNameW(wide, &size)) ToAnsi(name, wide, sizeof(name));
        alignas(8) BYTE data[512] = {};  // larger than the library's start-up record
        if (startup(0x0101, reinterpret_cast<LPWSADATA>(data)) == 0) {
            const WSAHOSTENT* host = byName(name);
            // The host record belongs to the sockets library, so the address is copied out before
            // cleanup runs. The length test keeps the copy within the entry.
            if (host && host->h_addr_list && host->h_addr_list[0] && host->h_length >= 4)
                std::memcpy(&address, host->h_addr_list[0], 4);
            cleanup();
        }
    }
    FreeLibrary(lib);
    return address;
}

BOOL HasPjlItem(PdevContext* pdev, int item) {
    ModelAnswer items(pdev->modelSpecFile, pdev->printer, MI_PJL_ITEMS, kPjlHeaderIndex, 3);
    for (DWORD i = 0; i < items.count(); ++i) {
        // Reads the same header list that WriteJobHeader walks, so an item found here is one that
        // the header would try to write. A missing or cut list ends in FALSE.
        const size_t off = size_t(i) * sizeof(PjlItemRecord);
        if (!items.Has(off, sizeof(PjlItemRecord))) break;
        if (items.U32(off) == static_cast<DWORD>(item)) return TRUE;
    }
    return FALSE;
}

// Turns one item and the current settings into a value for WritePjlLine. `kind` says which
// arguments the format takes: 0 none, 1 to 3 that many texts, 4 to 8 one to five numbers, and
// above that six numbers. `variant` picks the format text. A return of 1 with `present` still 0
// means the item is known but gets no line; 0 means unknown or refused. Callers pass a zeroed
// value, since many cases set only what differs from zero.
BOOL FormatPjlItem(PdevContext* pdev, const PjlItemRecord* record, PjlItemValue* v) {
    v->item = static_cast<int>(record->item);
    v->textFlags = record->textFlags;
    v->maxLength = record->maxLength;
    PrivateDevmode& p = Priv(pdev);
    const DEVMODEW& dm = Dm(pdev).dm;
    const DWORD mf1 = p.modelFeatures1, mf2 = p.modelFeatures2, mf3 = p.modelFeatures3,
                mf5 = p.modelFeatures5;
    const bool copies = Has(dm.dmFields, DM_COPIES) && dm.dmCopies > 1;
    // For items that make sense only with a text: an empty slot 0 leaves `present` at 0, and the
    // line is dropped.
    auto text1 = [&]() {
        v->kind = 1;
        v->present = v->text[0][0] != 0;
    };
    switch (record->item) {
        case 2:
            // Each of the three texts may be missing on its own; its slot is then empty and the
            // line is still written.
            v->kind = 3;
            ModelText(pdev, 15, 0, 1, 0, false, v, 0);
            ModelText(pdev, 11, 0, 1, 0, false, v, 1);
            ModelText(pdev, 14, 0, 1, 0, false, v, 2);
            v->present = 1;
            return 1;
        case 3:
        case 54:
            v->present = 1;
            return 1;
        case 4:
            v->kind = 2;
            std::strcpy(v->text[0], "2K");
            FitAndSanitizeAnsi(v->textFlags, static_cast<int>(v->maxLength),
                               kTargetTexts.driverVersion,
                               std::strlen(kTargetTexts.driverVersion) + 1, v->text[1]);
            v->present = 1;
            return 1;
        case 11: {
            ENG_TIME_FIELDS t{};
            EngQueryLocalTime(&t);
            // Kind 9 has no case of its own in WritePjlLine and lands in the default branch, which
            // passes all six numbers: year, month, day, hour, minute, second.
            v->kind = 9;
            const WORD n[6] = {t.usYear, t.usMonth, t.usDay, t.usHour, t.usMinute, t.usSecond};
            std::memcpy(v->num, n, sizeof(n));
            v->present = 1;
            return 1;
        }
        case 12:
        case 13:
        case 14: {
            const WCHAR* s = record->item == 12   ? pdev->documentName
                             : record->item == 13 ? pdev->userName
                                                  : pdev->machineName;
            v->kind = 1;
            FitAndSanitizeText(v->textFlags, static_cast<int>(v->maxLength), s, v->text[0]);
            // Unlike the items that end in text1, these lines are written even when the name is
            // missing or empty.
            v->present = 1;
            return 1;
        }
        case 15: {
            const DWORD a = GetLocalIPv4Address();
            if (!a) return 1;
            v->kind = 7;
            const BYTE* b = reinterpret_cast<const BYTE*>(&a);
            // The address is in network order, so the first byte in memory is the first part of
            // the dotted form.
            for (int i = 0; i < 4; ++i) v->num[i] = b[i];
            v->present = 1;
            return 1;
        }
        case 16:
            // A plain job, type 0, keeps variant 0. A special type counts only if the model has
            // the matching feature: type 4 with memory print gives variant 2, while type 4 without
            // it falls to the last test and gets no line.
            if (p.jobType == 1 && Has(mf1, MF1_JOB_CHECK_THEN_PRINT))
                v->variant = 1;
            else if ((p.jobType == 4 && Has(mf1, MF1_JOB_MEMORY_PRINT)) ||
                     (p.jobType == 2 && Has(mf1, MF1_JOB_MAILBOX)))
                v->variant = 2;
            else if ((p.jobType == 5 && Has(mf1, MF1_JOB_CONFIDENTIAL_PRINT)) ||
                     (p.jobType == 3 && Has(mf1, MF1_JOB_SECURE_MAILBOX)))
                v->variant = 3;
            else if (p.jobType != 0)
                return 1;
            v->present = 1;
            return 1;
        case 17:
            // These jobs carry no user ID: the value stays at kind 0 with variant 1, a format
            // without arguments. PjlIdsAcceptable relies on this, as it checks an ID only when the
            // kind is 1.
            if ((p.jobType == 1 && Has(mf1, MF1_JOB_CHECK_THEN_PRINT) &&
                 !Has(mf1, MF1_JOB_MAILBOX | MF1_JOB_SECURE_MAILBOX)) ||
                (p.jobType == 4 && Has(mf1, MF1_JOB_MEMORY_PRINT)) ||
                (p.jobType == 5 && Has(mf1, MF1_JOB_CONFIDENTIAL_PRINT))) {
                v->variant = 1;
                v->present = 1;
                return 1;
            }
            v->kind = 1;
            // Job type 1 uses the user ID only on models that also have a mailbox feature;
            // otherwise the test above has already answered. Type 3 sends the box ID instead.
            if ((p.jobType == 1 && Has(mf1, MF1_JOB_CHECK_THEN_PRINT) &&
                 Has(mf1, MF1_JOB_MAILBOX | MF1_JOB_SECURE_MAILBOX)) ||
                (p.jobType == 2 && Has(mf1, MF1_JOB_MAILBOX))) {
                FieldText(p.jobUserId, sizeof(p.jobUserId), v);
                v->present = 1;
            } else if (p.jobType == 3 && Has(mf1, MF1_JOB_SECURE_MAILBOX)) {
                FieldText(p.secureBoxId, sizeof(p.secureBoxId), v);
                v->present = 1;
            }
            // For other job types `present` is still 0 here, so neither a line nor an ID check
            // follows.
            return 1;
        case 18:
            v->kind = 1;
            if ((p.jobType == 3 && Has(mf1, MF1_JOB_SECURE_MAILBOX)) ||
                (p.jobType == 5 && Has(mf1, MF1_JOB_CONFIDENTIAL_PRINT))) {
                FieldText(p.jobPassword, sizeof(p.jobPassword), v);
                v->present = 1;
            }
            return 1;
        case 57:
            // Without the flag the field is not read, so the text stays empty and text1 drops the
            // line, even if an old name is still stored there.
            if (p.jobInfoFlags & 0x2) FieldText(p.jobName, sizeof(p.jobName), v);
            text1();
            return 1;
        case 58:
            if (p.jobInfoFlags & 0x1) FieldText(p.userName, sizeof(p.userName), v);
            text1();
            return 1;
        case 61:
        case 62:
        case 63: {
            // Items 61 to 63 share two records of the current print mode and exist only on models
            // with this feature. They differ in what they need: 61 the mode record, 62 the
            // resolution record, and 63 neither, since it falls back to variant 0.
            if (!Has(mf2, MF2_ALWAYS_800)) return 1;
            WORD mode = 2;
            PrintModeRecords(pdev, &mode);
            ModelAnswer pm(pdev->modelSpecFile, pdev->printer, 42, mode, 1);
            ModelAnswer res(pdev->modelSpecFile, pdev->printer, 41, mode, 2);
            if (record->item == 61) {
                if (!pm) return 1;
                v->kind = 4;
                v->num[0] = pm.U16(4);
                // When the mode record has bit 0x8 and a resolution record exists, the single
                // number gives way to the pair, and variant 1 selects the format that takes two
                // numbers.
                if ((pm.U8(12) & 0x8) && res) {
                    v->variant = 1;
                    v->kind = 5;
                    v->num[0] = res.U16(4);
                    v->num[1] = res.U16(8);
                }
            } else if (record->item == 62) {
                if (!res) return 1;
                v->kind = 5;
                v->num[0] = res.U16(4);
                v->num[1] = res.U16(8);
            } else if ((pm.U8(12) & 0x2) && res) {
                // Only the variant carries the answer here: 1 when the two resolution values
                // differ, 0 when they are equal.
                v->variant = res.U32(4) != res.U32(8) ? 1 : 0;
            }
            v->present = 1;
            return 1;
        }
        case 71: {
            // A separate output paper size takes precedence over the document's; zero means that
            // none is set.
            const WORD paper = p.outputPaperSize ? p.outputPaperSize : dm.dmPaperSize;
            ModelAnswer a(pdev->modelSpecFile, pdev->printer, 20, paper, 6);
            // The general record is used only when the size has no record at all. A size whose
            // record exists without the text flag ends with an empty text and no line.
            if (a)
                ModelText(pdev, 20, paper, 6, 4, true, v);
            else
                ModelText(pdev, 21, 0, 2, 4, true, v);
            text1();
            return 1;
        }
        case 72:
            if (dm.dmOrientation == 1 || dm.dmOrientation == 2) {
                v->variant = dm.dmOrientation == 2;
                v->present = 1;
            }
            return 1;
        case 73:
        case 74: {
            // The first page's paper and source replace the document's only when the model has
            // both features and the setting is on. Items 73 and 74 share the test, so media and
            // source come from the same page.
            const bool first = Has(mf5, MF5_FIRST_PAGE_PAPER) && Has(mf1, MF1_FIRST_PAGE_MEDIA) &&
                               p.firstPagePaperOn == 1;
            if (record->item == 73) {
                const WORD media = static_cast<WORD>(first ? p.firstPageMediaType : dm.dmMediaType);
                ModelText(pdev, 22, media, 5, 4, true, v);
            } else {
                const WORD src = first ? p.firstPageSource : dm.dmDefaultSource;
                if (!ModelText(pdev, 24, src, 4, 4, true, v)) {
                    // ModelText fails both for a missing record and for one without the flag. The
                    // second query tells them apart: only a source with no record at all is looked
                    // up among the optional trays.
                    ModelAnswer a(pdev->modelSpecFile, pdev->printer, 24, src, 4);
                    if (!a) ModelText(pdev, 26, src, 4, 4, true, v);
                }
            }
            text1();
            return 1;
        }
        case 81:
        case 82:
        case 83:
        case 85:
        case 86: {
            // Blank covers are the printer's own pages: the driver's copies
            // would each carry them, so none is asked for then.
            if (DriverMakesCopies(pdev)) return 0;
            // A cover is asked for here only when the model can do it, the setting is on and the
            // page is not a printed one. The same two answers steer all the items of this group,
            // so the lines cannot contradict each other.
            const bool front =
                Has(mf1, MF1_FRONT_COVER) && (p.coverFlags & 0x1) && p.frontCoverPrinted == 0;
            const bool back =
                Has(mf1, MF1_BACK_COVER) && (p.coverFlags & 0x2) && p.backCoverPrinted == 0;
            switch (record->item) {
                case 81:
                    if (!front && !back) return 1;
                    // Front alone gives variant 0, back alone 1, and both 2.
                    v->variant = back ? (front ? 2 : 1) : 0;
                    v->present = 1;
                    return 1;
                case 82:
                    v->present = front;
                    return 1;
                case 85:
                    v->present = back;
                    return 1;
                case 83:
                    if (!front) return 1;
                    v->kind = 1;
                    CoverSourceText(pdev, p.frontCoverSource, 8, v->text[0]);
                    v->present = 1;
                    return 1;
                default:
                    if (!back) return 1;
                    v->kind = 1;
                    CoverSourceText(pdev, p.backCoverSource, 40, v->text[0]);
                    v->present = 1;
                    return 1;
            }
        }
        case 91: {
            if (!Has(mf1, MF1_OUTPUT_TRAY)) return 1;
            // Index 0 means no finisher is set, and the list under 99 is asked for instead. The
            // same index serves as the retry when a finisher has no list of its own.
            const WORD index = p.finisherIndex ? p.finisherIndex : kNoFinisher;
            auto bins = FinisherList(pdev, index, kNoFinisher, 14);
            constexpr size_t kBinSize = 48;
            for (DWORD i = 0; i < bins->count(); ++i) {
                const size_t off = size_t(i) * kBinSize;
                if (!bins->Has(off, kBinSize)) break;
                // The record holds the printer's tray number, so it is converted before it is
                // compared with the setting. A matching bin without flag 0x4 is passed over, and
                // the search goes on.
                if (OutputTrayFromPjlTray(bins->U16(off + 4)) != p.outputTray ||
                    !(bins->U8(off + 12) & 0x4))
                    continue;
                RecordText(*bins, off + 16, kRecordTextSize, v->text[0]);
                break;
            }
            // If the finisher's list gave no name, the tray's own record is tried, asked for by
            // the converted number. Without flag 0x4 there the text stays empty and no line is
            // written.
            if (!v->text[0][0]) {
                ModelAnswer tray(pdev->modelSpecFile, pdev->printer, 34,
                                 PjlTrayFromOutputTray(p.outputTray), 7);
                if (tray.U8(12) & 0x4) RecordText(tray, 16, kRecordTextSize, v->text[0]);
            }
            text1();
            return 1;
        }
        case 94: {
            ModelAnswer a(pdev->modelSpecFile, pdev->printer, 25, dm.dmDuplex, 2);
            if (!a || !(a.U8(4) & 0x4)) return 1;
            // The record holds two texts; the one at +40 is used only when the model has the
            // duplex type feature and type 1 is chosen.
            const size_t off = (Has(mf1, MF1_DUPLEX_TYPE) && p.duplexType == 1) ? 40 : 8;
            if (!a.Has(off, 1)) return 1;
            char whole[kPjlTextSize] = {};
            FitAndSanitizeAnsi(0, 0, reinterpret_cast<const char*>(a.data() + off), a.size() - off,
                               whole);
            int slot = 0;
            size_t n = 0;
            // Splits the text at each "%r" pair: "A%rB" gives slot 0 "A" and slot 1 "B". The count
            // `n` restarts for each slot, and the extra step skips the 'r'. A sixth separator ends
            // the loop before it could write past the last slot.
            for (const char* c = whole; *c && slot < 6; ++c) {
                if (c[0] == '%' && c[1] == 'r') {
                    ++slot;
                    n = 0;
                    ++c;
                } else if (n < kPjlTextSize - 1 && slot < 6) {
                    v->text[slot][n++] = *c;
                }
            }
            v->present = whole[0] != 0;
            // A second part selects the two-text format, variant 1; parts after the second are
            // stored but not passed on. Without one the line takes a single text.
            if (v->text[1][0]) {
                v->kind = 2;
                v->variant = 1;
            } else {
                v->kind = 1;
            }
            return 1;
        }
        case 95:
            if (!Has(mf3, MF3_DUPLEX_NOTICE)) return 1;
            // One-sided and booklet jobs are reported as 0 whatever the setting says; only other
            // two-sided jobs pass it on.
            if (!Has(dm.dmFields, DM_DUPLEX) || dm.dmDuplex == 1 ||
                (Has(mf2, MF2_BOOKLET) && p.layoutMode == 2))
                v->variant = 0;
            else
                v->variant = p.duplexNotice != 0;
            v->present = 1;
            return 1;
        case 101:
        case 103: {
            if (!Has(mf1, MF1_STAPLE)) return 1;
            const bool named = record->item == 101;
            // Items 101 and 103 read the same staple records but different texts, at +48 and +16.
            // Item 101 falls back to the list under 99, while 103 uses the finisher index as it
            // stands, zero included, and has no other list to try.
            const WORD index = named && !p.finisherIndex ? kNoFinisher : p.finisherIndex;
            auto staples = FinisherList(pdev, index, named ? kNoFinisher : index, 15);
            constexpr size_t kStapleSize = 80;
            for (DWORD i = 0; i < staples->count(); ++i) {
                const size_t off = size_t(i) * kStapleSize;
                if (!staples->Has(off, kStapleSize)) break;
                // The record's code is translated before the comparison, because the setting uses
                // a different numbering. Later records are not looked at once one matches.
                if (StapleCodeFromRecord(staples->U16(off + 2)) != p.staple) continue;
                RecordText(*staples, off + (named ? 48 : 16), kRecordTextSize, v->text[0]);
                break;
            }
            text1();
            return 1;
        }
        case 102: {
            if (!Has(mf1, MF1_PUNCH)) return 1;
            const WORD index = p.finisherIndex ? p.finisherIndex : kNoFinisher;
            auto punches = FinisherList(pdev, index, kNoFinisher, 12);
            constexpr size_t kPunchSize = 48;
            for (DWORD i = 0; i < punches->count(); ++i) {
                const size_t off = size_t(i) * kPunchSize;
                if (!punches->Has(off, kPunchSize)) break;
                // As with the bins, the code must match and flag 0x4 must be set; a match without
                // the flag does not end the search.
                if (PunchCodeFromRecord(punches->U16(off + 2)) != p.punch ||
                    !(punches->U8(off + 12) & 0x4))
                    continue;
                RecordText(*punches, off + 16, kRecordTextSize, v->text[0]);
                break;
            }
            text1();
            return 1;
        }
        case 111:
            if (!Has(mf2, MF2_CHANGE_PAPER_TRAY)) return 1;
            v->variant = p.changePaperTray != 0;
            v->present = 1;
            return 1;
        case 112:
            // On models with sorting, variant 1 stands for several copies made by the driver; on
            // others it stands for several collated copies. In all other cases the line is still
            // sent, with variant 0.
            if ((Has(mf1, MF1_SORT) && copies && p.driverCopies == 1) ||
                (!Has(mf1, MF1_SORT) && copies && Has(dm.dmFields, DM_COLLATE) &&
                 dm.dmCollate == 1))
                v->variant = 1;
            v->present = 1;
            return 1;
        case 113:
            if (!(Has(mf1, MF1_SORT) || (copies && Has(dm.dmFields, DM_COLLATE)))) return 1;
            // Methods 0 and 1 follow the document's collate setting, and 2 to 5 are passed on as
            // their own variant. An unknown method gets no line.
            switch (p.sortMethod) {
                case 0:
                case 1:
                    v->variant = dm.dmCollate == 1 ? 1 : 0;
                    break;
                case 2:
                    v->variant = 2;
                    break;
                case 3:
                    v->variant = 3;
                    break;
                case 4:
                    v->variant = 4;
                    break;
                case 5:
                    v->variant = 5;
                    break;
                default:
                    return 1;
            }
            v->present = 1;
            return 1;
        case 121:
            // Variant 1 gives the printer the copy count. It is held back when copies are
            // collated, when the model has no copy control, when the driver has a part in the
            // copies, or for a check-then-print job. Three uncollated copies left to the printer
            // give variant 1 with the number 3.
            if ((Has(dm.dmFields, DM_COLLATE) && dm.dmCollate == 1) ||
                !Has(mf1, MF1_COPY_CONTROL) || p.driverCopies != 0 ||
                (p.jobType == 1 && Has(mf1, MF1_JOB_CHECK_THEN_PRINT))) {
                v->variant = 0;
            } else {
                v->variant = 1;
                v->kind = 4;
                v->num[0] = static_cast<WORD>(dm.dmCopies);
            }
            v->present = 1;
            return 1;
        case 122:
            // Item 122 carries the count in cases where 121 sends variant 0. On a sorting model
            // three collated copies give 121 no number and 122 variant 1 with 3; without collation
            // 122 sends variant 0 and no number.
            if (p.jobType == 1 && Has(mf1, MF1_JOB_CHECK_THEN_PRINT)) {
                v->variant = 1;
            } else if (Has(mf1, MF1_SORT) && Has(dm.dmFields, DM_COLLATE)) {
                v->variant = dm.dmCollate == 1;
            } else if (!Has(mf1, MF1_SORT) && Has(dm.dmFields, DM_COPIES | DM_COLLATE) &&
                       Has(dm.dmFields, DM_COLLATE) && copies && dm.dmCollate == 1) {
                v->variant = 1;
            } else {
                return 1;
            }
            if (v->variant) {
                v->kind = 4;
                v->num[0] = static_cast<WORD>(dm.dmCopies);
            }
            v->present = 1;
            return 1;
        case 123:
            if (Has(mf1, MF1_DEPT_COUNTER) && (p.deptCounterFlags & 0x1))
                FieldText(p.deptCode, sizeof(p.deptCode), v);
            text1();
            return 1;
        case 131:
            if (!Has(mf2, MF2_COLOR)) return 1;
            // The settings and the formats number the modes differently: 1 becomes variant 0, 2
            // stays 2, and 3 becomes 1.
            if (p.colorMode == 1)
                v->variant = 0;
            else if (p.colorMode == 2)
                v->variant = 2;
            else if (p.colorMode == 3)
                v->variant = 1;
            else
                return 1;
            v->present = 1;
            return 1;
        case 132: {
            ModelAnswer a(pdev->modelSpecFile, pdev->printer, 46, 0, 3);
            const DWORD mode = a.U32(4);
            if (!a || (mode != 0 && mode != 2) || !Has(mf2, MF2_TONER_SAVE)) return 1;
            // In record mode 2 the first text is used whatever the toner setting is. In mode 0 the
            // setting chooses: 0 takes the text at +8, 1 the one at +40, and any other value
            // leaves the text empty and drops the line.
            if (mode != 0 || p.tonerSave == 0)
                RecordText(a, 8, kRecordTextSize, v->text[0]);
            else if (p.tonerSave == 1)
                RecordText(a, 40, kRecordTextSize, v->text[0]);
            text1();
            return 1;
        }
        case 133:
            if (!Has(mf1, MF1_MIRROR_IMAGE) || !Has(mf5, MF5_MIRROR_IMAGE)) return 1;
            v->variant = p.mirrorImage != 0;
            v->present = 1;
            return 1;
        case 134:
        case 135: {
            const bool blank = record->item == 134;
            if (!Has(mf1, blank ? MF1_BLANK_PAGES : MF1_IMAGE_REDUCTION)) return 1;
            const WORD value = blank ? p.skipBlankPages : p.imageReduction;
            // The setting itself becomes the variant, so a value other than 0 or 1 is stopped
            // here.
            if (value > 1) return 1;
            v->variant = value;
            v->present = 1;
            return 1;
        }
        case 141:
            // The page count is needed only when the driver replays a composed sheet for collated
            // copies; in any other job the line is left out.
            if ((pdev->jobModeFlags & kModeComposedSheet) && DriverMakesCopies(pdev) &&
                dm.dmCollate == 1) {
                v->kind = 4;
                v->num[0] = static_cast<WORD>(p.replayPageCount);
                v->present = 1;
            }
            return 1;
        case 142:
            if (!Has(mf2, MF2_BOOKLET)) return 1;
            v->variant = (p.layoutMode & 0x2) ? 1 : 0;
            v->present = 1;
            return 1;
        case 143:
            if (!Has(mf2, MF2_POSTER)) return 1;
            // `layoutMode` is tested by bits here: 0x1 for several pages per sheet, 0x2 for
            // booklet and 0x4 for poster.
            if (p.layoutMode & 0x4) {
                v->variant = 1;
                v->kind = 5;
                // The smaller count comes first, whichever way the poster lies: 3 columns by 2
                // rows is sent as 2, 3.
                v->num[0] = p.posterColumns < p.posterRows ? p.posterColumns : p.posterRows;
                v->num[1] = p.posterColumns < p.posterRows ? p.posterRows : p.posterColumns;
            }
            v->present = 1;
            return 1;
        case 144:
            if (!Has(mf2, MF2_NUP)) return 1;
            // With the bit set but a page count of zero, the line falls back to variant 0 and
            // takes no number.
            if ((p.layoutMode & 0x1) && p.pagesPerSheet) {
                v->variant = 1;
                v->kind = 4;
                v->num[0] = p.pagesPerSheet;
            }
            v->present = 1;
            return 1;
        case 151: {
            ModelAnswer a(pdev->modelSpecFile, pdev->printer, 54, 0, 1);
            // The model decides this one, not the job: bit 0x1 must be set, and the value, 0 or 1,
            // becomes the variant.
            if (!(a.U32(0) & 0x1) || a.U16(4) > 1) return 1;
            v->variant = a.U16(4);
            v->present = 1;
            return 1;
        }
        case 152:
            if (!Has(mf2, MF2_EXTRA_PRINT_OPTION) || p.extraPrintOption > 2) return 1;
            // The numbering is rotated: option 0 becomes variant 2, 1 becomes 0, and 2 becomes 1.
            v->variant = p.extraPrintOption == 0 ? 2 : p.extraPrintOption - 1;
            v->present = 1;
            return 1;
        case 161:
            if (!Has(mf2, MF2_DENSITY)) return 1;
            v->kind = 4;
            v->num[0] = p.density;
            v->present = 1;
            return 1;
        case kPjlTrailerItem:
            v->kind = 1;
            FitAndSanitizeText(v->textFlags, static_cast<int>(v->maxLength), pdev->documentName,
                               v->text[0]);
            // An empty document name is replaced after cleaning, so the trailer always has a name
            // to show.
            if (!v->text[0][0]) std::strcpy(v->text[0], "Untitled");
            v->present = 1;
            return 1;
        default:
            return 0;
    }
}

// Tells whether the IDs that this job would send can go out unchanged. FormatPjlItem is run first
// as a probe, so a bad character in a field that the job does not use does not stop it.
BOOL PjlIdsAcceptable(PdevContext* pdev, const char** refused) {
    PjlItemRecord probe{};
    for (DWORD item : {17u, 18u, 123u}) {
        if (!HasPjlItem(pdev, static_cast<int>(item))) continue;
        probe.item = item;
        PjlItemValue v{};
        if (!FormatPjlItem(pdev, &probe, &v) || !v.present || v.kind != 1) continue;
        const PrivateDevmode& p = Priv(pdev);
        // The stored field is tested and not the formatted text, in which unsafe bytes have
        // already become spaces. An ID altered in that way would be a different ID, so the job is
        // refused. The choice of field must follow the one made for item 17 in FormatPjlItem.
        const char* field = item == 18         ? p.jobPassword
                            : item == 123      ? p.deptCode
                            : (p.jobType == 3) ? p.secureBoxId
                                               : p.jobUserId;
        if (HasUnsafeByte(field, 32)) {
            // The name of the offending field is optional; WriteJobHeader needs only the verdict.
            if (refused)
                *refused = item == 18         ? "password"
                           : item == 123      ? "department code"
                           : (p.jobType == 3) ? "box ID"
                                              : "user ID";
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WritePjlLine(PdevContext* pdev, const PjlLinePrefix* prefix, const char* format,
                  const PjlItemValue* v) {
    if (!prefix || !format || !v) return 0;
    char text[kLineSize] = {};
    const WORD* n = v->num;
    const char* const* t = nullptr;
    const char* s[6];
    // The formatter takes text pointers, so the six slots are listed here by address; `v` must
    // outlive the call to FormatString.
    for (int i = 0; i < 6; ++i) s[i] = v->text[i];
    t = s;
    switch (v->kind) {
        // The kind decides how many arguments are passed and of which type, so it has to agree
        // with the format text that the variant selected.
        case 0:
            FormatString(text, sizeof(text), format, {});
            break;
        case 1:
            FormatString(text, sizeof(text), format, {t[0]});
            break;
        case 2:
            FormatString(text, sizeof(text), format, {t[0], t[1]});
            break;
        case 3:
            FormatString(text, sizeof(text), format, {t[0], t[1], t[2]});
            break;
        case 4:
            FormatString(text, sizeof(text), format, {n[0]});
            break;
        case 5:
            FormatString(text, sizeof(text), format, {n[0], n[1]});
            break;
        case 6:
            FormatString(text, sizeof(text), format, {n[0], n[1], n[2]});
            break;
        case 7:
            FormatString(text, sizeof(text), format, {n[0], n[1], n[2], n[3]});
            break;
        case 8:
            FormatString(text, sizeof(text), format, {n[0], n[1], n[2], n[3], n[4]});
            break;
        default:
            FormatString(text, sizeof(text), format, {n[0], n[1], n[2], n[3], n[4], n[5]});
            break;
    }
    // Covers both an item without a value and a format that came out empty; the return of 0 means
    // that nothing was written.
    if (!v->present || !text[0]) return 0;
    // A line that does not fit whole is not sent: a cut line would lose its
    // line end and run into the next command.
    std::string line = prefix->lead;
    line += text;
    line += prefix->lineEnd;
    if (line.size() >= kLineSize) return 0;
    return WriteSpoolBytes(pdev, line.data(), static_cast<DWORD>(line.size()));
}

namespace {

// Comment lines always end in a bare LF, whatever the model's item lines use.
void WriteCommentLine(PdevContext* pdev, const std::string& line) {
    // The line and its LF go out in one write, so they cannot be parted by another one.
    const std::string whole = line + "\n";
    WriteSpoolBytes(pdev, whole.data(), static_cast<DWORD>(whole.size()));
}

// The version file that the module list names, in the driver folder. The
// name is the model's text: only a bare file name is accepted.
bool VersionFilePath(PdevContext* pdev, std::u16string* path) {
    ModelAnswer entry(pdev->modelSpecFile, pdev->printer, MI_MODULE_LIST,
                      kTargetTexts.versionIniKind, 1);
    if (!entry.Has(8, 1)) return false;
    // One byte more than is ever copied, so a name that fills all 16 bytes still ends in a null.
    char stored[17] = {};
    const size_t rest = entry.size() - 8;
    std::memcpy(stored, entry.data() + 8, rest < 16 ? rest : 16);
    std::string name = stored;
    const DWORD suffix = entry.U32(4);
    const size_t at = name.find("%s");
    // The placeholder is replaced as plain text, not through a formatter. "VER%s.INI" with the A6
    // suffix becomes "VERA6.INI"; with an unknown suffix code the name keeps its "%s".
    if (at != std::string::npos && (suffix == kModuleSuffixA6 || suffix == kModuleSuffix36))
        name.replace(at, 2, suffix == kModuleSuffixA6 ? "A6" : "36");
    // These tests come after the replacement, so they see the final name. Separators, colons and
    // the two dot names could lead out of the driver folder.
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
    WCHAR folder[kMaxPath];
    if (!GetPrinterDriverFolder(pdev->printer, folder, kMaxPath)) return false;
    *path = folder;
    for (unsigned char c : name) *path += static_cast<char16_t>(c);
    // `path` is already filled at this point, so it must be used only when the result is true.
    return path->size() < static_cast<size_t>(kMaxPath);
}

}  // namespace

void WritePjlComments(PdevContext* pdev) {
    std::u16string ini;
    if (VersionFilePath(pdev, &ini)) {
        // Both entries read the same key from different sections and write it under different
        // labels; one that is missing or empty is skipped without affecting the other.
        static const struct {
            const char16_t* section;
            const char* label;
        } kVersions[] = {{u"Version", "DriverVersion"}, {u"OriginalVersion", "DriverOrgVer"}};
        for (const auto& k : kVersions) {
            WCHAR value[261] = {};
            GetPrivateProfileStringW(k.section, u"DriverVersion", u"", value, 261, ini.c_str());
            if (!value[0]) continue;
            // The file is outside text like any other: cleaned of quotes and
            // control bytes so that it cannot close the value early.
            char text[kPjlTextSize];
            FitAndSanitizeText(0, 0, value, text);
            WriteCommentLine(pdev, std::string("@PJL COMMENT ") + k.label + "=\"" + text + "\"");
        }
    }
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // If the system version cannot be read, only this last comment is left out; those from the
    // version file are already written.
    if (!GetVersionExA(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return;
    // The tests run from the exact version to the general one: 5.0 and 5.1 have their own names,
    // and any other 5.x takes the server name. A major version other than 4 or 5 gets the last
    // name.
    const char* name = info.dwMajorVersion == 4                               ? "Windows NT 4.0"
                       : info.dwMajorVersion == 5 && info.dwMinorVersion == 0 ? "Windows 2000"
                       : info.dwMajorVersion == 5 && info.dwMinorVersion == 1 ? "Windows XP"
                       : info.dwMajorVersion == 5 ? "Windows 2003 Server"
                                                  : "Windows Vista";
    char csd[69] = {};
    // Bounded by both arrays, so at most 68 characters are copied and the zeroed last byte ends
    // the text.
    for (size_t i = 0; i + 1 < sizeof(csd) && i < sizeof(info.szCSDVersion) && info.szCSDVersion[i];
         ++i)
        csd[i] = info.szCSDVersion[i];
    char line[256];
    // The semicolon before the service pack appears only if there is one: build 2600 with an empty
    // text gives "Windows XP;Build 2600" and then the architecture text, all inside the quotes.
    std::snprintf(line, sizeof(line), "@PJL COMMENT OSVersion=\"%s;Build %lu%s%s%s\"", name,
                  static_cast<unsigned long>(info.dwBuildNumber), csd[0] ? ";" : "", csd,
                  kTargetTexts.architecture);
    // The service pack text is the system's: a quote in it would close the
    // value, so it goes with the control bytes.
    for (char* c = line + std::strlen("@PJL COMMENT OSVersion=\""); c[1]; ++c) {
        // The loop tests the next byte and so stops before the last one, which is the closing
        // quote; otherwise that quote would become a space as well.
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F || b == '"') *c = ' ';
    }
    WriteCommentLine(pdev, line);
}

BOOL WriteJobHeader(PdevContext* pdev) {
    // Comes before any output, so a refused job has sent no part of its header. The return of 0
    // stands for this refusal alone; a failed write shows up in kJobAborted.
    if (!PjlIdsAcceptable(pdev)) return 0;
    PjlLinePrefix prefix;
    BuildPrefix(pdev, &prefix);
    ModelAnswer formats(pdev->modelSpecFile, pdev->printer, MI_PJL_ITEMS, kPjlHeaderIndex, 4);
    // A model without format texts gets no item lines and no comments, but the language switch
    // below is still sent.
    if (formats) {
        ModelAnswer items(pdev->modelSpecFile, pdev->printer, MI_PJL_ITEMS, kPjlHeaderIndex, 3);
        bool comments = false;
        for (DWORD i = 0; i < items.count(); ++i) {
            const size_t off = size_t(i) * sizeof(PjlItemRecord);
            if (!items.Has(off, sizeof(PjlItemRecord))) break;
            PjlItemRecord record;
            // Copied out because the record may lie at any address in the answer's bytes.
            std::memcpy(&record, items.data() + off, sizeof(record));
            // The comments go in once, just before the first listed item above 10, so lower items
            // placed earlier stay ahead of them. The list's order is the order of the header.
            if (record.item > 10 && !comments) {
                WritePjlComments(pdev);
                comments = true;
            }
            // Trailer items are left to WriteJobTrailer. The test comes after the comments, so
            // such an item can still bring them out.
            if (record.item >= kPjlTrailerItem) continue;
            // A fresh zeroed value for each item: FormatPjlItem leaves unused members alone, and a
            // variant or text from the item before would otherwise carry over.
            PjlItemValue v{};
            if (!FormatPjlItem(pdev, &record, &v)) continue;
            char format[kExpandedFormatMax + 1];
            FindFormat(formats, record.item, v.variant, prefix.lineEnd, format);
            if (!format[0]) continue;
            // The flag is set only when the line was accepted for output, so it can be relied on
            // as a sign that the item was written and not just listed.
            if (WritePjlLine(pdev, &prefix, format, &v) && record.item == 121)
                pdev->jobFlags |= kJobPjlItem121;
        }
    }
    // Sends the item lines on their own, so that the language switch starts in an empty buffer.
    FlushSpoolBuffer(pdev);
    char enter[32];
    // This must be the last PJL line: the printer reads what follows in the named language and no
    // longer as PJL.
    std::snprintf(enter, sizeof(enter), "%sENTER LANGUAGE=GDI%s", prefix.lead, prefix.lineEnd);
    WriteSpoolBytes(pdev, enter, static_cast<DWORD>(std::strlen(enter)));
    return 1;
}

BOOL WriteJobTrailer(PdevContext* pdev, int) {
    ModelAnswer formats(pdev->modelSpecFile, pdev->printer, MI_PJL_ITEMS, kPjlTrailerItem, 4);
    if (!formats) return 0;
    ModelAnswer items(pdev->modelSpecFile, pdev->printer, MI_PJL_ITEMS, kPjlTrailerItem, 3);
    PjlLinePrefix prefix;
    BuildPrefix(pdev, &prefix);
    PjlItemValue v{};
    v.present = 1;
    // Stands in when the model lists no trailer item, so the trailer can be written from the
    // format text alone, without any length limit on the name.
    PjlItemRecord record{kPjlTrailerItem, 0, 0, 0};
    if (items.Has(0, sizeof(PjlItemRecord))) std::memcpy(&record, items.data(), sizeof(record));
    FormatPjlItem(pdev, &record, &v);
    char format[kExpandedFormatMax + 1];
    // The lookup uses the number from the record, which may have come from the model's list, and
    // the variant that FormatPjlItem left.
    FindFormat(formats, record.item, v.variant, prefix.lineEnd, format);
    if (format[0]) WritePjlLine(pdev, &prefix, format, &v);
    // The line may still be waiting in the output buffer at this point; a later FlushSpoolBuffer
    // has to send it.
    return 1;
}

}  // namespace pclscript
