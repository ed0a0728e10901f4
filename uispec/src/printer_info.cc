/*
 * Answers questions about a printer model with arrays of fixed-size records. A caller asks twice:
 * with a null buffer for the size, then with a buffer for the data. EnumPrinterInfo checks the
 * arguments, loads the model and resource libraries and picks a builder by level; the builders
 * append whole records to a byte vector, which Deliver measures or copies. Pages per sheet and
 * device capabilities go straight into the caller's buffer instead, and the font table is left to
 * the model library's own function. Nothing is kept between calls, so the second call builds its
 * records afresh and may find a different number.
 */
#include "uispec/src/printer_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "localize.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"

namespace uispec {

namespace {

constexpr DWORD kSourceRecordStride = sizeof(PaperSourceRecord);
constexpr SHORT kManualFeed = 4;
constexpr UINT kCustomSizeString = 7999;
constexpr UINT kCustomPaperString = 8100;
constexpr DWORD kNupValues[] = {1, 2, 4, 6, 8, 9, 16};

// Holds a driver module for one scope and unloads it at the end. A null image or a failed load
// leaves get() null, which callers test where they need the module.
class Library {
  public:
    Library(HANDLE printer, ModelSpecFile* image, int selector)
        : module_(image ? pclscript::LoadDriverModule(printer, image, selector) : nullptr) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

  private:
    HMODULE module_;
};

// A name into a fixed field of wide characters, cut with a NUL.
void PutName(BYTE* record, size_t offset, size_t chars, const std::u16string& name) {
    // At most chars - 1 characters are copied, so the field always ends in a zero: a 64-character
    // name in a 64-character field loses its last one. The field must be at least one character
    // wide.
    const size_t n = std::min(name.size(), chars - 1);
    std::memset(record + offset, 0, chars * 2);
    std::memcpy(record + offset, name.data(), n * 2);
}

// Gives an empty string when there is no string table or the id is 0, so a record is still
// produced when its name cannot be loaded.
std::u16string LoadText(CLocalize* strings, UINT id) {
    if (!strings || !id) return {};
    LString text;
    strings->LoadString(id, text);
    return std::u16string(text.begin(), text.end());
}

std::u16string AnsiName(const char* name, size_t size) {
    char narrow[64] = {};
    // The source field may fill its whole size without a terminator. Copying at most 63 bytes into
    // a zeroed buffer guarantees the one that the -1 length below relies on.
    std::memcpy(narrow, name, std::min<size_t>(size, 63));
    WCHAR wide[64] = {};
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 64);
    // Keeps the string bounded even if the conversion fails part way and leaves no terminator.
    wide[63] = 0;
    return std::u16string(wide);
}

// Records are built whole, then as many as the caller's buffer holds copied.
DWORD Deliver(const std::vector<BYTE>& records, DWORD recordSize, void* buffer, DWORD* cbBuffer,
              DWORD* count) {
    // recordSize is a divisor here and below, so every level that arrives here must have set it.
    const DWORD n = static_cast<DWORD>(records.size() / recordSize);
    if (!buffer) {
        *cbBuffer = n * recordSize;
        return 0;
    }
    // A short buffer is not an error: with three 8-byte records and 20 bytes, two records (16
    // bytes) are copied and the count is 2. cbBuffer is left as the caller set it.
    const DWORD fit = std::min(n, *cbBuffer / recordSize);
    if (fit) std::memcpy(buffer, records.data(), static_cast<size_t>(fit) * recordSize);
    *count = fit;
    return 0;
}

DWORD PaperSizes(HANDLE printer, const ModelBinding* model, CLocalize* strings,
                 std::vector<BYTE>* out) {
    ModelAnswer papers(model, MI_PAPER_SIZES, 0, 4);
    if (!papers.ok()) {
        // The question is put again through ModelSpecQuery because its error code is what the
        // caller should get; ERROR_INVALID_DATA stands in when the query reports none.
        ModelSpecQuery failed(model, MI_PAPER_SIZES, 0, 4);
        failed.GetCount();
        return failed.lastError() ? failed.lastError() : ERROR_INVALID_DATA;
    }
    // Layout of a record: id at 0, a 64-character name at 2, width at 130 and length at 132. The
    // remaining bytes up to 154 stay zero.
    auto add = [&](WORD id, const std::u16string& name, SHORT width, SHORT length) {
        BYTE r[kPaperSizeRecordSize] = {};
        std::memcpy(r, &id, 2);
        PutName(r, 2, 64, name);
        std::memcpy(r + 130, &width, 2);
        std::memcpy(r + 132, &length, 2);
        out->insert(out->end(), r, r + sizeof r);
    };
    for (uint64_t off = 0; papers.Has(off, kPaperRecordSize); off += kPaperRecordSize)
        add(papers.U16(off), LoadText(strings, papers.U16(off + 2)), papers.I16(off + 8),
            papers.I16(off + 10));
    // 256 is the Windows id DMPAPER_USER. The entry appears only when the model reports custom
    // size limits, and its size is 0 by 0 because the user chooses it.
    if (ModelAnswer(model, MI_CUSTOM_SIZE_LIMITS, 0, 1).U16(0))
        add(256, LoadText(strings, kCustomSizeString), 0, 0);
    // User papers come last, after the model's own, and carry their own ANSI names instead of
    // string ids.
    CUserPaper user;
    user.SetFolderFromModel(model);
    user.Load();
    for (WORD i = 0; i < user.count; ++i) {
        const UserPaperRecord& u = user.records[i];
        add(u.paperId, AnsiName(u.name, sizeof u.name), static_cast<SHORT>(u.widthMm10),
            static_cast<SHORT>(u.lengthMm10));
    }
    (void)printer;
    return 0;
}

DWORD MediaTypes(const ModelBinding* model, CLocalize* strings, std::vector<BYTE>* out) {
    ModelSpecQuery query(model, MI_MEDIA_TYPES, 0, 1);
    drv::LeReader r = query.Reader();
    if (query.lastError()) return query.lastError();
    for (uint64_t off = 0; r.Has(off, 4); off += 4) {
        BYTE rec[kMediaTypeRecordSize] = {};
        // The 16-bit id is widened with its sign, so 0xFFFF becomes -1 and not 65535.
        const LONG id = static_cast<SHORT>(r.U16(off));
        std::memcpy(rec, &id, 4);
        PutName(rec, 4, 64, LoadText(strings, r.U16(off + 2)));
        out->insert(out->end(), rec, rec + sizeof rec);
    }
    return 0;
}

DWORD Resolutions(const ModelBinding* model, std::vector<BYTE>* out) {
    auto add = [&](DWORD x, DWORD y) {
        BYTE rec[kResolutionRecordSize];
        std::memcpy(rec, &x, 4);
        std::memcpy(rec + 4, &y, 4);
        out->insert(out->end(), rec, rec + sizeof rec);
    };
    // Print modes are preferred, and modes with bit 0x8 set are left out. The plain resolution
    // list is used only when the model gives no print modes answer; an answer whose modes are all
    // left out yields an empty list, not the fallback.
    ModelAnswer modes(model, MI_PRINT_MODES, 0, 1);
    if (modes.ok()) {
        for (uint64_t off = 0; modes.Has(off, 32); off += 32)
            if (!(modes.U32(off + 16) & 0x8)) add(modes.U32(off + 4), modes.U32(off + 8));
        return 0;
    }
    ModelSpecQuery query(model, MI_RESOLUTIONS, 0, 2);
    drv::LeReader r = query.Reader();
    if (query.lastError()) return query.lastError();
    // Only entries with equal horizontal and vertical values are listed from this source: 600 by
    // 600 passes, 1200 by 600 does not.
    for (uint64_t off = 0; r.Has(off, 16); off += 16)
        if (r.U32(off + 4) == r.U32(off + 8)) add(r.U32(off + 4), r.U32(off + 8));
    return 0;
}

// Fills in only the items whose bits are set in flags and records in answered those it could
// supply. A field that was not asked for, or that the model cannot answer, keeps the caller's
// value.
DWORD DeviceCaps(HANDLE printer, const ModelBinding* model, DeviceCapsRecord* caps) {
    InstalledOptionTable table(printer, model);
    CapabilityChecker checker(model, &table);
    // Both live in the caller's record, so the request is read once here and the result is
    // collected apart until the end.
    const DWORD asked = caps->flags;
    DWORD answered = 0;
    auto answer = [&](DWORD bit, DWORD* field, DWORD value) {
        if (!(asked & bit)) return;
        *field = value;
        answered |= bit;
    };
    answer(0x1, &caps->duplex, (checker.CanAutoDuplex() || checker.CanManualDuplex()) ? 1 : 0);
    {
        ModelAnswer copies(model, MI_MAX_COPIES, 0, 1);
        if (copies.Has(0, 4)) answer(0x2, &caps->maxCopies, copies.U32(0));
    }
    if (asked & 0x4) {
        DriverDevmode shared{};
        ReadPrinterDevmode(printer, reinterpret_cast<BYTE*>(&shared));
        // ReadPrinterDevmode leaves the private part zero when the DEVMODE is missing or not the
        // driver's own, which gives the usual 90 degrees.
        answer(0x4, &caps->landscapeAngle, shared.priv.rotate180 == 1 ? 270 : 90);
    }
    {
        ModelAnswer color(model, MI_COLOR, 0, 1);
        if (color.ok()) answer(0x8, &caps->color, color.U32(0) ? 1 : 0);
    }
    bool memoryWritten = false;
    if (asked & 0x10) {
        // Memory does not go through answer, so bit 0x10 is not set in answered. A non-zero amount
        // still counts as success in the return value.
        caps->memory = checker.GetInstalledMemorySize() * 1024;
        memoryWritten = caps->memory != 0;
    }
    {
        ModelAnswer speed(model, MI_PRINT_SPEED, 0, 1);
        if (speed.Has(0, 4)) {
            answer(0x20, &caps->printRate, speed.U32(0));
            answer(0x80, &caps->printRatePpm, speed.U32(0));
        }
    }
    // 1 is the Windows value PRINTRATEUNIT_PPM, which is why the rate and the pages-per-minute
    // rate above take the same number.
    answer(0x40, &caps->printRateUnit, 1);
    if (asked & 0x100) {
        DWORD staple = 0;
        for (DWORD i = 0; i < table.count; ++i) {
            const InstalledOptionEntry& e = table.entries[i];
            // Any one finisher that is both installed and able to staple is enough.
            if (e.optionType == kOptionFinisher && (e.installed & 1) &&
                (e.installed & kFinisherStaple))
                staple = 1;
        }
        answer(0x100, &caps->staple, staple);
    }
    if (ModelAnswer(model, MI_COPY_CONTROL, 0, 1).ok()) answer(0x200, &caps->collate, 1);
    SHORT width = 0, length = 0;
    // The extent packs length over width: 2100 by 2970 becomes 2970 << 16 | 2100, or 0x0B9A0834.
    // The casts to WORD stop a negative width from spreading its sign into the length half.
    if ((asked & 0x400) && GetCustomPaperMinSize(model, &width, &length))
        answer(0x400, &caps->minExtent,
               (static_cast<DWORD>(static_cast<WORD>(length)) << 16) | static_cast<WORD>(width));
    if ((asked & 0x800) && GetCustomPaperMaxSize(model, &width, &length, TRUE))
        answer(0x800, &caps->maxExtent,
               (static_cast<DWORD>(static_cast<WORD>(length)) << 16) | static_cast<WORD>(width));
    caps->answered = answered;
    // Fails only when not a single requested item could be supplied; a partial answer is a
    // success, and the caller reads answered to tell which items it got.
    return answered || memoryWritten ? 0 : ERROR_NOT_SUPPORTED;
}

}  // namespace

BOOL IsMetricCountry() {
    char country[16] = {};
    // The system locale is asked, not the user's, so all users of the machine get the same answer.
    if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, country, sizeof country) <= 0)
        return FALSE;
    char* end = nullptr;
    const long code = std::strtol(country, &end, 10);
    // No digits at all means the country is unknown, which counts as not metric.
    if (end == country) return FALSE;
    // The value is a country code modelled on telephone prefixes: 1, 52 and 503 give FALSE, 49
    // gives TRUE.
    if (code == 1 || code == 2 || (code >= 50 && code <= 59) || (code >= 500 && code <= 599))
        return FALSE;
    return TRUE;
}

DWORD BuildSourceList(const ModelBinding* model, const InstalledOptionEntry* entries, DWORD count,
                      PaperSourceNode** list) {
    if (!list) return ERROR_INVALID_PARAMETER;
    *list = nullptr;
    struct Source {
        WORD id;
        DWORD nameId;
    };
    std::vector<Source> sources;
    ModelSpecQuery standard(model, MI_PAPER_SOURCES, 0, 3);
    drv::LeReader r = standard.Reader();
    // The standard sources are required, so their error is returned with the list still null. An
    // optional tray that gives no answer just adds nothing.
    if (standard.lastError()) return standard.lastError();
    for (uint64_t off = 0; r.Has(off, kSourceRecordStride); off += kSourceRecordStride)
        sources.push_back({r.U16(off), r.U16(off + 2)});
    for (DWORD i = 0; entries && i < count; ++i) {
        const InstalledOptionEntry& e = entries[i];
        // Only tray units count, and only when their installed bit is set; the option id then
        // selects which sources the model adds for that unit.
        if (e.optionType != kOptionTrayUnit || !(e.installed & 1)) continue;
        ModelAnswer tray(model, MI_OPTIONAL_TRAYS, static_cast<WORD>(e.optionId), 3);
        for (uint64_t off = 0; tray.Has(off, kSourceRecordStride); off += kSourceRecordStride)
            sources.push_back({tray.U16(off), tray.U16(off + 2)});
    }
    // Moves the first manual feed entry to the end and keeps the order of the others: ids 4, 1, 2
    // become 1, 2, 4. The loop must stop there, since the erase has shifted the entries.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].id != kManualFeed) continue;
        const Source manual = sources[i];
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        sources.push_back(manual);
        break;
    }
    // No sources is a success with a null list, so callers must accept null together with a return
    // of 0.
    if (sources.empty()) return 0;
    // All nodes share one allocation and link to their neighbours in it. Freeing the first frees
    // the whole list; a single node must not be freed.
    auto* nodes =
        static_cast<PaperSourceNode*>(GlobalAlloc(GPTR, sources.size() * sizeof(PaperSourceNode)));
    if (!nodes) return ERROR_NOT_ENOUGH_MEMORY;
    for (size_t i = 0; i < sources.size(); ++i) {
        nodes[i].sourceId = sources[i].id;
        nodes[i].nameId = sources[i].nameId;
        nodes[i].next = i + 1 < sources.size() ? &nodes[i + 1] : nullptr;
    }
    *list = nodes;
    return 0;
}

BOOL GetPaperName(std::u16string* text, const ModelBinding* model, SHORT paper,
                  CUserPaper* userPapers, CLocalize* strings) {
    if (!text) return TRUE;
    text->clear();
    // Positive ids below the first user id belong to the model and ids from there on to the user.
    // Zero, negative and unfound ids fall through to the generic name at the end.
    if (paper > 0 && paper < static_cast<SHORT>(kFirstUserPaperId)) {
        ModelAnswer record(model, MI_PAPER_SIZES, static_cast<WORD>(paper), 3);
        if (record.Has(0, 4)) {
            *text = LoadText(strings, record.U16(2));
            return TRUE;
        }
    } else if (paper >= static_cast<SHORT>(kFirstUserPaperId) && userPapers) {
        if (const UserPaperRecord* u = userPapers->FindById(paper)) {
            *text = AnsiName(u->name, sizeof u->name);
            return TRUE;
        }
    }
    *text = LoadText(strings, kCustomPaperString);
    return TRUE;
}

DWORD EnumPrinterInfo(HANDLE printer, ModelSpecFile* image, WORD level, void* buffer,
                      DWORD* cbBuffer, DWORD* count) {
    // Nothing is written before both counters are known to be there.
    if (!count || !cbBuffer) return ERROR_INVALID_PARAMETER;
    *count = 0;
    // A size query starts from 0, so a failure before the size is known does not leave an old
    // number behind.
    if (!buffer) *cbBuffer = 0;
    if (!image) return ERROR_INVALID_DATA;
    switch (level) {
        case ENUM_NUP_VALUES: {
            if (!buffer) {
                *cbBuffer = sizeof kNupValues;
                return 0;
            }
            // This level is all or nothing: a buffer too small for the seven values is refused,
            // not partly filled.
            if (*cbBuffer < sizeof kNupValues) return ERROR_NOT_ENOUGH_MEMORY;
            std::memcpy(buffer, kNupValues, sizeof kNupValues);
            *count = 7;
            return 0;
        }
        case ENUM_DEVICE_CAPS: {
            if (!buffer) {
                *cbBuffer = sizeof(DeviceCapsRecord);
                return 0;
            }
            // The record is input as well as output: its flags must be set by the caller before
            // the call with a buffer.
            if (*cbBuffer < sizeof(DeviceCapsRecord)) return ERROR_NOT_ENOUGH_MEMORY;
            Library model(printer, image, pclscript::kModelLibrary);
            if (!model.get()) return ERROR_FILE_NOT_FOUND;
            const ModelBinding binding{model.get(), image};
            auto* caps = static_cast<DeviceCapsRecord*>(buffer);
            const DWORD rc = DeviceCaps(printer, &binding, caps);
            if (rc == 0) *count = 1;
            return rc;
        }
        case ENUM_PAPER_SIZES:
        case ENUM_MEDIA_TYPES:
        case ENUM_PAPER_SOURCES:
        case ENUM_RESOLUTIONS:
        case ENUM_TRAY_FORMS:
        case ENUM_TRUETYPE_MODES:
            break;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
    Library model(printer, image, pclscript::kModelLibrary);
    const ModelBinding binding{model.get(), image};
    // This level tells a missing printer handle from a missing library; the other levels leave a
    // missing library to the queries they make.
    if (level == ENUM_PAPER_SOURCES && (!printer || !model.get()))
        return printer ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER;
    if (level == ENUM_TRUETYPE_MODES) {
        ModelInfoFunction function{};
        BindModelInfoFunction(&function, &binding);
        if (!function.proc) return ERROR_PROC_NOT_FOUND;
        // The model library's function writes to the caller's buffer and counters itself, so no
        // records are built and its return code is passed on.
        return function.proc(image, MI_TRUETYPE_FONTS, 0, 1, buffer, cbBuffer, count);
    }
    Library resources(printer, image, pclscript::kResourceLibrary);
    // A size query works without the resource library because records have a fixed size whatever
    // the name; only real names need it.
    if (level == ENUM_TRAY_FORMS && buffer && !resources.get()) return ERROR_FILE_NOT_FOUND;
    // Declared after the resource library so that it is destroyed first, while the module it reads
    // from is still loaded.
    std::unique_ptr<CLocalize> strings;
    if (resources.get()) strings = std::make_unique<CLocalize>(resources.get());
    std::vector<BYTE> records;
    DWORD recordSize = 0;
    DWORD rc = 0;
    switch (level) {
        case ENUM_PAPER_SIZES:
            recordSize = kPaperSizeRecordSize;
            rc = PaperSizes(printer, &binding, strings.get(), &records);
            break;
        case ENUM_MEDIA_TYPES:
            recordSize = kMediaTypeRecordSize;
            rc = MediaTypes(&binding, strings.get(), &records);
            break;
        case ENUM_RESOLUTIONS:
            recordSize = kResolutionRecordSize;
            rc = Resolutions(&binding, &records);
            break;
        case ENUM_PAPER_SOURCES: {
            recordSize = kPaperSourceRecordSize;
            InstalledOptionTable table(printer, &binding);
            PaperSourceNode* list = nullptr;
            // On failure the list stays null, so the loop and the free below do nothing and rc
            // carries the error to the common return.
            rc = BuildSourceList(&binding, table.entries, table.count, &list);
            for (PaperSourceNode* n = list; n; n = n->next) {
                BYTE rec[kPaperSourceRecordSize] = {};
                std::memcpy(rec, &n->sourceId, 2);
                PutName(rec, 2, 24, LoadText(strings.get(), n->nameId));
                records.insert(records.end(), rec, rec + sizeof rec);
            }
            if (list) GlobalFree(list);
            break;
        }
        case ENUM_TRAY_FORMS: {
            recordSize = kTrayFormRecordSize;
            FormTrayTable trays(printer);
            trays.Load();
            CUserPaper user;
            user.SetFolderFromModel(&binding);
            user.Load();
            std::vector<SHORT> seen;
            auto add = [&](SHORT paper) {
                std::u16string name;
                GetPaperName(&name, &binding, paper, &user, strings.get());
                BYTE rec[kTrayFormRecordSize] = {};
                PutName(rec, 0, 64, name);
                records.insert(records.end(), rec, rec + sizeof rec);
            };
            for (DWORD i = 0; i < trays.count; ++i) {
                const SHORT paper = trays.entries[i].paperId;
                // Trays without a paper are skipped, and a paper loaded in several trays is listed
                // once, at its first tray.
                if (!paper || std::find(seen.begin(), seen.end(), paper) != seen.end()) continue;
                seen.push_back(paper);
                add(paper);
            }
            // With no paper known for any tray, one default is listed, so this level always yields
            // at least one record. The model's answer holds two ids: the one at offset 2 for
            // metric countries, the one at 0 for the rest.
            if (records.empty()) {
                ModelAnswer defaults(&binding, MI_PAPER_SIZES, 0, 1);
                add(static_cast<SHORT>(IsMetricCountry() ? defaults.U16(2) : defaults.U16(0)));
            }
            break;
        }
    }
    // Records gathered before an error are dropped, leaving count at 0.
    if (rc) return rc;
    return Deliver(records, recordSize, buffer, cbBuffer, count);
}

}  // namespace uispec
