// Paper sizes (id 20), custom and long paper limits (ids 21 and 75), media
// types (id 22), paper sources (id 24) and the optional tray units with the
// sources they add (id 26).
#include "mdlspec/src/read_common.h"

namespace mdlspec {
namespace {

// ---------------------------------------------------------------------------
// Entry tails by id

constexpr TailShape kPaperTail{88, 265, 272, 267, 282};
constexpr TailShape kMediaTail{36, 265, 268, 0, 282};
constexpr TailShape kLimitsTail{96, 265, 272, 0, 282};
constexpr TailShape kOldLimitsTail{76, 0, 0, 0, 0xFFFF, false};

TailShape SourceTail(uint64_t fixedFields) { return {fixedFields, 265, 0, 0, 282}; }

// ---------------------------------------------------------------------------
// Paper sizes, id 20

// A length in dots at the table's base resolution as 0.1 mm. The dots are a
// signed 16-bit value; a base resolution of 0 gives 0.
uint16_t DotsToTenthMm(uint32_t dots, int32_t base) {
  if (base == 0) return 0;
  int32_t d = static_cast<int16_t>(dots);
  return static_cast<uint16_t>(int64_t(d) * 254 / base);
}

int32_t PaperBaseResolution(const BuildContext& ctx) {
  FieldReader header(ViewOf(ctx.image), ctx.cursor.section, 20);
  return static_cast<int32_t>(header.U32(16));  // 0 when the header is short
}

bool BuildPaperRecord(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  const int32_t base = PaperBaseResolution(ctx);
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU16(rec, 4, e.U32(8));
  PutU16(rec, 8, e.U32(12));
  PutU16(rec, 10, e.U32(16));
  const uint32_t w = e.U32(20), l = e.U32(24);
  PutU16(rec, 12, w);
  PutU16(rec, 14, l);
  const uint32_t pw = w - 2 * e.U32(28), pl = l - 2 * e.U32(32);
  PutU16(rec, 16, DotsToTenthMm(pw, base));
  PutU16(rec, 18, DotsToTenthMm(pl, base));
  PutU16(rec, 20, pw);
  PutU16(rec, 22, pl);
  PutU16(rec, 24, e.U32(28));
  PutU16(rec, 26, e.U32(32));
  PutU16(rec, 28, e.U32(36));
  PutU16(rec, 30, e.U32(40));
  PutU16(rec, 32, e.U32(16));
  PutU16(rec, 34, e.U32(12));
  PutU16(rec, 36, l);
  PutU16(rec, 38, w);
  const uint32_t lw = l - 2 * e.U32(44), ll = w - 2 * e.U32(48);
  PutU16(rec, 40, DotsToTenthMm(lw, base));
  PutU16(rec, 42, DotsToTenthMm(ll, base));
  PutU16(rec, 44, lw);
  PutU16(rec, 46, ll);
  PutU16(rec, 48, e.U32(44));
  PutU16(rec, 50, e.U32(48));
  PutU16(rec, 52, e.U32(52));
  PutU16(rec, 54, e.U32(56));
  PutU32(rec, 56, e.U32(60));
  PutU32(rec, 60, e.U32(64));
  PutU32(rec, 64, e.U32(68));
  PutU32(rec, 68, e.U32(76));
  PutU32(rec, 72, e.U32(72));
  PutU32(rec, 76, e.U32(80));
  PutU16(rec, 80, e.U32(84));
  EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
  CopyCountedList(e, t.listA, 16, rec, 82, 88);
  PutU16(rec, 84, e.U32(t.x));
  CopyCountedList(e, t.listB, 20, rec, 86, 120);
  return true;
}

bool BuildPaperIdValue(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  return true;
}

bool BuildPaperName(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
  PutNameRecord(e, t.name, rec, 0, false);
  return true;
}

bool BuildPaperNameEx(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
  PutNameRecord(e, t.name, rec, 0, true);
  return true;
}

bool BuildPaperPairs(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
  PutU16(rec, 0, e.U32(0));
  uint32_t n = e.U32(t.pairs);
  uint32_t c = n < 64 ? n : 64;
  PutU16(rec, 2, c);
  for (uint32_t i = 0; i < c; ++i) {
    PutU16(rec, 8 + 2 * i, e.U32(t.pairs + 4 + 8 * uint64_t(i)));
    PutU16(rec, 136 + 2 * i, e.U32(t.pairs + 8 + 8 * uint64_t(i)));
  }
  return true;
}

// {id; list D count (at most 4) at 2; values at 8} of papers, media and sources.
template <const TailShape& kShape>
bool BuildListD(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kShape);
  PutU16(rec, 0, e.U32(0));
  CopyCountedList(e, t.listD, 4, rec, 2, 8);
  return true;
}

bool BuildPaperLink(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(84));
  PutU16(rec, 4, e.U32(t.x));
  PutU32(rec, 8, e.U32(t.after));
  PutU32(rec, 12, e.U32(t.after + 4));
  PutU32(rec, 16, e.U32(t.after + 8));
  return true;
}

// Block selectors read the section header.
bool BuildDefaultPapers(const BuildContext&, FieldReader& s, uint8_t* rec) {
  PutU16(rec, 0, s.U32(12));
  PutU16(rec, 2, s.U32(8));
  return true;
}
bool BuildBaseResolution(const BuildContext&, FieldReader& s, uint8_t* rec) {
  PutU16(rec, 0, s.U32(16));
  return true;
}
bool BuildPaperFlags(const BuildContext&, FieldReader& s, uint8_t* rec) {
  PutU32(rec, 0, s.U32(4));
  return true;
}

// Paper ids compare with the index as 32-bit values.
bool PaperIdMatch(FieldReader& e, uint32_t, WORD index) { return e.U32(0) == index; }

constexpr ListSelector kPaperSelectors[] = {
    {1, 4, 257, SelectorForm::kBlock, BuildDefaultPapers},
    {2, 2, 257, SelectorForm::kBlock, BuildBaseResolution},
    {3, 4, 257, SelectorForm::kPerEntry, BuildPaperIdValue},
    {4, sizeof(PaperSizeRecord), 257, SelectorForm::kPerEntry, BuildPaperRecord},
    {5, 4, 257, SelectorForm::kBlock, BuildPaperFlags},
    {6, sizeof(InfoNameRecord), 265, SelectorForm::kPerEntry, BuildPaperName},
    {7, sizeof(PaperPairsRecord), 267, SelectorForm::kPerEntry, BuildPaperPairs},
    {8, sizeof(InfoNameRecordEx), 272, SelectorForm::kPerEntry, BuildPaperNameEx},
    {9, sizeof(ModeListRecord), 282, SelectorForm::kPerEntry, BuildListD<kPaperTail>},
    {10, sizeof(LinkRecord), 290, SelectorForm::kPerEntry, BuildPaperLink},
};

// ---------------------------------------------------------------------------
// Custom and long paper limits, ids 21 and 75: one block shaped like a paper
// entry. The first bounds are in 0.1 mm, the second ones in 1/600 inch.

bool BuildLimitsRecord(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  const bool old = ctx.formatVersion < 264;
  PutU32(rec, 0, s.U32(0));
  for (uint32_t i = 0; i < 8; ++i) PutU16(rec, 4 + 2 * i, s.U32(4 + 4 * i));
  if (!old) {
    PutU16(rec, 20, s.U32(36));
    PutU16(rec, 22, s.U32(40));
    PutU16(rec, 28, s.U32(52));
    PutU16(rec, 30, s.U32(56));
  }
  // Before format 264 there are no margins: the further portrait values sit 8
  // bytes earlier and every later field 16 bytes earlier.
  const uint32_t shift = old ? 16 : 0;
  PutU16(rec, 24, s.U32(44 - shift / 2));
  PutU16(rec, 26, s.U32(48 - shift / 2));
  PutU16(rec, 32, s.U32(60 - shift));
  PutU16(rec, 34, s.U32(64 - shift));
  PutU32(rec, 36, s.U32(68 - shift));
  PutU32(rec, 40, s.U32(72 - shift));
  PutU32(rec, 44, s.U32(76 - shift));
  PutU32(rec, 48, s.U32(84 - shift));
  PutU32(rec, 52, s.U32(80 - shift));
  PutU32(rec, 56, s.U32(88 - shift));
  EntryTail t = ParseTail(s, ctx.formatVersion, old ? kOldLimitsTail : kLimitsTail);
  CopyCountedList(s, t.listA, 16, rec, 62, 68);
  CopyCountedList(s, t.listB, 20, rec, 66, 100);
  if (!old) {
    PutU16(rec, 60, s.U32(92));
    PutU16(rec, 64, s.U32(t.x));
  }
  return true;
}

bool BuildLimitsName(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
  PutNameRecord(s, t.name, rec, 0, false);
  return true;
}
bool BuildLimitsNameEx(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
  PutNameRecord(s, t.name, rec, 0, true);
  return true;
}
bool BuildLimitsModes(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
  CopyCountedList(s, t.listD, 4, rec, 0, 8);
  return true;
}
bool BuildLimitsCount(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
  PutU32(rec, 0, s.U32(0));
  PutU32(rec, 4, s.U32(t.after));
  return true;
}
bool BuildLimitsLink(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
  PutU16(rec, 0, s.U32(92));
  PutU16(rec, 2, s.U32(t.x));
  // The three values follow the u32 after list D.
  PutU32(rec, 4, s.U32(t.after + 4));
  PutU32(rec, 8, s.U32(t.after + 8));
  PutU32(rec, 12, s.U32(t.after + 12));
  return true;
}

constexpr ListSelector kLimitsSelectors[] = {
    {1, sizeof(SizeLimitsRecord), 257, SelectorForm::kBlock, BuildLimitsRecord, kSelectorNoClear},
    {2, sizeof(InfoNameRecord), 265, SelectorForm::kBlock, BuildLimitsName},
    {3, sizeof(InfoNameRecordEx), 272, SelectorForm::kBlock, BuildLimitsNameEx},
    {4, 16, 282, SelectorForm::kBlock, BuildLimitsModes},
    {5, 8, 288, SelectorForm::kBlock, BuildLimitsCount},
    {6, 16, 290, SelectorForm::kBlock, BuildLimitsLink},
};

// ---------------------------------------------------------------------------
// Media types (id 22) and paper sources (id 24, and the sources of id 26)

// The u32 at a source or media entry's offset off (4 to 32) where the fields
// from offset 8 on may have moved up by shift bytes.
uint32_t Field(FieldReader& e, uint64_t off, uint32_t shift) {
  return e.U32(off >= 8 ? off + shift : off);
}

// The first 40 bytes shared by MediaTypeRecord and PaperSourceRecord and the
// lists after them; listBValues is where list B's values go.
void PutMediaSourceRecord(FieldReader& e, uint16_t fv, const TailShape& shape, uint32_t shift,
                          uint32_t maxB, uint32_t listBValues, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU32(rec, 4, Field(e, 8, shift));
  PutU32(rec, 8, Field(e, 12, shift));
  PutU32(rec, 12, Field(e, 16, shift));
  PutU32(rec, 16, Field(e, 20, shift));
  PutU32(rec, 20, Field(e, 28, shift));
  PutU32(rec, 24, Field(e, 24, shift));
  PutU16(rec, 32, Field(e, 32, shift));
  EntryTail t = ParseTail(e, fv, shape);
  CopyCountedList(e, t.listA, 64, rec, 34, 40);
  PutU16(rec, 36, e.U32(t.x));
  CopyCountedList(e, t.listB, maxB, rec, 38, listBValues);
}

bool BuildMediaRecord(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  PutMediaSourceRecord(e, ctx.formatVersion, kMediaTail, 0, 20, 168, rec);
  return true;
}
bool BuildMediaName(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kMediaTail);
  PutNameRecord(e, t.name, rec, 0, false);
  return true;
}
bool BuildMediaNameEx(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  EntryTail t = ParseTail(e, ctx.formatVersion, kMediaTail);
  // name2 is stored only from format 268; before it the field stays zero.
  PutNameRecord(e, t.name, rec, 0, ctx.formatVersion >= 268);
  return true;
}

// {id; +32 at 2; X at 4; the three u32 after list D at 8, 12, 16}
void PutLinkRecord(FieldReader& e, const EntryTail& t, uint32_t shift, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, Field(e, 32, shift));
  PutU16(rec, 4, e.U32(t.x));
  PutU32(rec, 8, e.U32(t.after));
  PutU32(rec, 12, e.U32(t.after + 4));
  PutU32(rec, 16, e.U32(t.after + 8));
}

bool BuildMediaLink(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  PutLinkRecord(e, ParseTail(e, ctx.formatVersion, kMediaTail), 0, rec);
  return true;
}

bool BuildSectionWord4(const BuildContext&, FieldReader& s, uint8_t* rec) {
  PutU16(rec, 0, s.U32(4));
  return true;
}

// Trailing flags of the media list: after the last entry's whole tail.
bool BuildMediaTrailingFlags(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  InfoCursor c = ctx.cursor;
  while (c.hasCurrent && c.remaining > 0) {
    if (NextInfoEntry(ctx.image, &c) != Step::kEntry) return false;
  }
  uint64_t length;
  if (!c.hasCurrent || EntryLength(ctx.image, c, &length) != Step::kEntry) return false;
  PutU32(rec, 0, s.U32(uint64_t(c.current) + length - s.start()));
  return true;
}

bool BuildIdValue(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  return true;
}

constexpr ListSelector kMediaSelectors[] = {
    {1, 4, 257, SelectorForm::kPerEntry, BuildIdValue},
    {2, 2, 257, SelectorForm::kBlock, BuildSectionWord4},
    {3, sizeof(MediaTypeRecord), 257, SelectorForm::kPerEntry, BuildMediaRecord},
    {4, sizeof(InfoNameRecord), 265, SelectorForm::kPerEntry, BuildMediaName},
    {5, sizeof(InfoNameRecordEx), 265, SelectorForm::kPerEntry, BuildMediaNameEx},
    {6, sizeof(ModeListRecord), 282, SelectorForm::kPerEntry, BuildListD<kMediaTail>},
    {7, sizeof(LinkRecord), 290, SelectorForm::kPerEntry, BuildMediaLink},
    {8, 4, 298, SelectorForm::kBlock, BuildMediaTrailingFlags},
};

// A paper source entry of id 24 (fixed fields 36 bytes) or of a tray unit of
// id 26 (40 bytes from format 293: the per-unit source flags at 8 move the
// fields from 8 on up by 4). The builders give the same records for both.
struct SourceEntryShape {
  uint32_t shift;
  TailShape tail;
};

SourceEntryShape SourceShape(uint16_t fv, bool trayUnit) {
  uint32_t shift = trayUnit && fv >= 293 ? 4 : 0;
  return {shift, SourceTail(36 + shift)};
}

void PutSourceRecord(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
  PutMediaSourceRecord(e, fv, s.tail, s.shift, 16, 168, rec);
}
void PutSourceName(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
  PutNameRecord(e, ParseTail(e, fv, s.tail).name, rec, 0, false);
}
void PutSourceModes(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
  EntryTail t = ParseTail(e, fv, s.tail);
  PutU16(rec, 0, e.U32(0));
  CopyCountedList(e, t.listD, 4, rec, 2, 8);
}
void PutSourceLink(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
  PutLinkRecord(e, ParseTail(e, fv, s.tail), s.shift, rec);
}
// The two cover texts follow the three values after list D.
void PutSourceCoverTexts(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
  EntryTail t = ParseTail(e, fv, s.tail);
  PutU16(rec, 0, e.U32(0));
  e.Text(t.after + 12, 32, reinterpret_cast<char*>(rec + 8), 31);
  e.Text(t.after + 44, 32, reinterpret_cast<char*>(rec + 40), 31);
}

using SourcePut = void (*)(FieldReader&, uint16_t, const SourceEntryShape&, uint8_t*);

template <SourcePut kPut>
bool BuildSource(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  kPut(e, ctx.formatVersion, SourceShape(ctx.formatVersion, false), rec);
  return true;
}

constexpr ListSelector kSourceSelectors[] = {
    {1, 4, 257, SelectorForm::kPerEntry, BuildIdValue},
    {2, 2, 257, SelectorForm::kBlock, BuildSectionWord4},
    {3, sizeof(PaperSourceRecord), 257, SelectorForm::kPerEntry, BuildSource<PutSourceRecord>},
    {4, sizeof(InfoNameRecord), 265, SelectorForm::kPerEntry, BuildSource<PutSourceName>},
    {5, sizeof(ModeListRecord), 282, SelectorForm::kPerEntry, BuildSource<PutSourceModes>},
    {6, sizeof(LinkRecord), 290, SelectorForm::kPerEntry, BuildSource<PutSourceLink>},
    {7, sizeof(SourceCoverTextsRecord), 291, SelectorForm::kPerEntry,
     BuildSource<PutSourceCoverTexts>},
};

// ---------------------------------------------------------------------------
// Optional tray units, id 26

uint64_t UnitFixedFields(uint16_t fv) { return fv >= 299 ? 32 : 16; }

bool BuildUnitIdValue(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  return true;
}

bool BuildUnitRecord(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  const uint16_t fv = ctx.formatVersion;
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU32(rec, 4, e.U32(8));
  PutU16(rec, 10, e.U32(12));
  uint64_t p = CopyCountedList(e, UnitFixedFields(fv), 4, rec, 12, 16);
  uint32_t k = e.U32(p);
  uint32_t shown = k < 4 ? k : 4;
  PutU16(rec, 14, shown);
  p += 4;
  const SourceEntryShape shape = SourceShape(fv, true);
  for (uint32_t i = 0; i < shown && e.ok(); ++i) {
    PutU16(rec, 24 + 2 * i, e.U32(p));
    FieldReader src(ViewOf(ctx.image), e.start() + static_cast<uint32_t>(p), e.length() - p);
    EntryTail t = ParseTail(src, fv, shape.tail);
    uint64_t end = t.after + (fv >= 290 ? 12 : 0) + (fv >= 291 ? 64 : 0);
    if (!src.ok() || end > src.length()) return false;
    p += end;
  }
  return true;
}

bool BuildUnitName(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU32(rec, 4, e.U32(8));
  e.Text(16, 16, reinterpret_cast<char*>(rec + 8), 31);
  return true;
}

constexpr ListSelector kUnitSelectors[] = {
    {1, 4, 257, SelectorForm::kPerEntry, BuildUnitIdValue},
    {2, sizeof(OptionalTrayRecord), 257, SelectorForm::kPerEntry, BuildUnitRecord},
    {9, 40, 299, SelectorForm::kPerEntry, BuildUnitName},
};

struct TraySourceSelector {
  DWORD selector;
  DWORD recordSize;
  uint16_t minFormat;
  SourcePut put;  // null: selector 8
};

constexpr TraySourceSelector kTraySourceSelectors[] = {
    {3, sizeof(PaperSourceRecord), 257, PutSourceRecord},
    {4, sizeof(InfoNameRecord), 265, PutSourceName},
    {5, sizeof(ModeListRecord), 282, PutSourceModes},
    {6, sizeof(LinkRecord), 290, PutSourceLink},
    {7, sizeof(SourceCoverTextsRecord), 291, PutSourceCoverTexts},
    {8, 8, 293, nullptr},
};

// Source selectors: one record per source of every unit, counted over all
// units; with an index the walk ends at the first source with that id.
DWORD ReadTraySources(const QueryArgs& q, const TraySourceSelector& sel) {
  InfoCursor opened;
  opened.selector = static_cast<uint16_t>(q.selector);
  if (DWORD r = BeginInfoList(q.image, q.infoId, &opened)) return r;
  const uint16_t fv = q.image->formatVersion;
  if (fv < sel.minFormat) return NotOffered(q);
  if (DWORD r = ValidateListWalk(q.image, opened)) return r;
  const SpecView view = ViewOf(q.image);
  const SourceEntryShape shape = SourceShape(fv, true);

  auto produce = [&](RecordSink& sink) -> DWORD {
    InfoCursor c = opened;
    while (c.hasCurrent) {
      uint64_t length;
      if (EntryLength(q.image, c, &length) != Step::kEntry) return kBadData;
      FieldReader unit(view, c.current, length);
      const uint32_t unitId = unit.U32(0);
      uint64_t p = SkipCountedList(unit, UnitFixedFields(fv), 4);
      const uint32_t k = unit.U32(p);
      p += 4;
      for (uint32_t i = 0; i < k; ++i) {
        if (!unit.ok() || p > unit.length()) return kBadData;
        FieldReader src(view, unit.start() + static_cast<uint32_t>(p), unit.length() - p);
        EntryTail t = ParseTail(src, fv, shape.tail);
        const uint64_t end = t.after + (fv >= 290 ? 12 : 0) + (fv >= 291 ? 64 : 0);
        if (!src.ok() || end > src.length()) return kBadData;
        FieldReader entry(view, src.start(), end);
        const uint32_t sourceId = entry.U32(0);
        if (q.index == 0 || static_cast<uint16_t>(sourceId) == q.index) {
          uint8_t* rec = sink.Next();
          if (sel.put) {
            sel.put(entry, fv, shape, rec);
          } else {
            PutU16(rec, 0, sourceId);
            PutU16(rec, 2, unitId);
            PutU32(rec, 4, entry.U32(8));
          }
          if (!entry.ok()) return kBadData;
          if (q.index != 0) return kOk;
        }
        p += end;
      }
      if (!unit.ok()) return kBadData;
      if (NextInfoEntry(q.image, &c) == Step::kBadData) return kBadData;
    }
    return kOk;
  };
  return RunNestedFrame(q, sel.recordSize, sel.selector == 3, NoRecords::kNotFound, produce);
}

}  // namespace

DWORD ReadPaperSizes(const QueryArgs& q) { return RunCheckedListFrame(q, {kPaperSelectors, PaperIdMatch}); }

DWORD ReadPaperSizeLimits(const QueryArgs& q) { return RunCheckedListFrame(q, {kLimitsSelectors}); }

DWORD ReadMediaTypes(const QueryArgs& q) { return RunCheckedListFrame(q, {kMediaSelectors}); }

DWORD ReadPaperSources(const QueryArgs& q) { return RunCheckedListFrame(q, {kSourceSelectors}); }

DWORD ReadOptionalTrays(const QueryArgs& q) {
  for (const TraySourceSelector& s : kTraySourceSelectors) {
    if (s.selector == q.selector) return ReadTraySources(q, s);
  }
  return RunCheckedListFrame(q, {kUnitSelectors});
}

}  // namespace mdlspec
