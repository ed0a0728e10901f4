// The duplex unit (id 25), the option lists (ids 32 and 33), the hard disk
// unit (id 35), memory (id 36) and the installable-option view (id 37) that
// gathers the unit tables for the Device page.
#include <map>
#include <new>
#include <vector>

#include "mdlspec/src/read_common.h"

namespace mdlspec {
namespace {

// ---------------------------------------------------------------------------
// Duplex unit, id 25

uint64_t DuplexEntryLength(uint16_t fv) { return fv <= 272 ? 80 : fv <= 297 ? 84 : 88; }
uint64_t DuplexNameAt(uint16_t fv) { return fv >= 298 ? 12 : 8; }

bool BuildDuplexHeader(const BuildContext&, FieldReader& s, uint8_t* rec) {
  const uint8_t* header = s.Bytes(0, 20);
  if (!header) return false;
  std::memcpy(rec, header, 20);
  PutU16(rec, 20, s.U32(20));
  return true;
}

bool BuildDuplexNames(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutNameRecord(e, DuplexNameAt(ctx.formatVersion), rec, 4, true);
  return true;
}

bool BuildDuplexValue(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU16(rec, 4, e.U32(DuplexNameAt(ctx.formatVersion) + 72));
  return true;
}

// The trailer follows the entries.
bool BuildDuplexTrailer(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
  const int32_t count = s.I32(24);
  const uint64_t at = 28 + uint64_t(count > 0 ? count : 0) * DuplexEntryLength(ctx.formatVersion);
  for (uint32_t i = 0; i < 4; ++i) PutU16(rec, 2 * i, s.U32(at + 4 * i));
  return true;
}

bool BuildDuplexWords(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU16(rec, 4, e.U32(8));
  PutU16(rec, 6, e.U32(84));
  return true;
}

constexpr ListSelector kDuplexSelectors[] = {
    {1, 24, 257, SelectorForm::kBlock, BuildDuplexHeader},
    {2, 72, 267, SelectorForm::kPerEntry, BuildDuplexNames},
    {3, 6, 273, SelectorForm::kPerEntry, BuildDuplexValue},
    {4, 8, 282, SelectorForm::kBlock, BuildDuplexTrailer},
    {5, 8, 298, SelectorForm::kPerEntry, BuildDuplexWords},
};

// ---------------------------------------------------------------------------
// Option lists, ids 32 and 33, and the unit lists of ids 35 and 36: 16-byte
// entries {id; u32; u32; u32}.

// The word at offset 6 stays 0: nothing inside the entry feeds it.
bool BuildOption32(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU16(rec, 4, e.U32(8));
  PutU32(rec, 8, e.U32(12));
  return true;
}
bool BuildOption33(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU16(rec, 4, e.U32(12));
  PutU32(rec, 8, e.U32(8));
  return true;
}
constexpr ListSelector kOption32Selectors[] = {
    {1, 16, 257, SelectorForm::kPerEntry, BuildOption32},
};
constexpr ListSelector kOption33Selectors[] = {
    {1, 16, 257, SelectorForm::kPerEntry, BuildOption33},
};

// Id 35 selector 1: the low 16 bits of the value, sign-extended.
bool BuildHddValue(const BuildContext&, FieldReader& s, uint8_t* rec) {
  PutU32(rec, 0, static_cast<uint32_t>(int32_t(static_cast<int16_t>(s.U32(0)))));
  return true;
}
bool BuildHddUnit(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU32(rec, 4, e.U32(12));
  PutU32(rec, 8, e.U32(8));
  return true;
}
constexpr ListSelector kHddSelectors[] = {
    {1, 4, 257, SelectorForm::kBlock, BuildHddValue},
    {2, 16, 257, SelectorForm::kPerEntry, BuildHddUnit},
};

// Id 36 selector 1: the 20 bytes of values; bytes 20 to 23 are not written.
bool BuildMemoryValues(const BuildContext&, FieldReader& s, uint8_t* rec) {
  const uint8_t* values = s.Bytes(0, 20);
  if (!values) return false;
  std::memcpy(rec, values, 20);
  return true;
}
bool BuildMemoryModule(const BuildContext&, FieldReader& e, uint8_t* rec) {
  PutU16(rec, 0, e.U32(0));
  PutU16(rec, 2, e.U32(4));
  PutU32(rec, 4, e.U32(8));
  PutU32(rec, 8, e.U32(12));
  return true;
}
constexpr ListSelector kMemorySelectors[] = {
    {1, 24, 257, SelectorForm::kBlock, BuildMemoryValues, kSelectorNoClear},
    {2, 16, 257, SelectorForm::kPerEntry, BuildMemoryModule},
};

// The unit lists of ids 35 and 36 offer selector 2 only when they hold entries.
DWORD ReadUnitList(const QueryArgs& q, std::span<const ListSelector> selectors) {
  if (q.selector == 2) {
    InfoCursor c;
    c.selector = 2;
    if (DWORD r = BeginInfoList(q.image, q.infoId, &c)) return r;
    if (!c.hasCurrent) return NotOffered(q);
  }
  return RunCheckedListFrame(q, {selectors});
}

// ---------------------------------------------------------------------------
// Installable options, id 37

// Walks the listed ids of every group in stored order: visit(WORD id) returns
// true to go on.
template <typename Visit>
DWORD ForEachListedId(const QueryArgs& q, const InfoCursor& opened, Visit&& visit) {
  const SpecView view = ViewOf(q.image);
  InfoCursor c = opened;
  while (c.hasCurrent) {
    uint64_t length;
    if (EntryLength(q.image, c, &length) != Step::kEntry) return kBadData;
    FieldReader group(view, c.current, length);
    const uint32_t n = group.U32(0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t id = group.U32(4 + 4 * uint64_t(i));
      if (!group.ok()) return kBadData;
      if (!visit(static_cast<WORD>(id))) return kOk;
    }
    if (!group.ok()) return kBadData;
    if (NextInfoEntry(q.image, &c) == Step::kBadData) return kBadData;
  }
  return kOk;
}

// Selector 1: {u16 id; 2 zero bytes} per listed id.
DWORD ReadListedIds(const QueryArgs& q, const InfoCursor& opened) {
  auto produce = [&](RecordSink& sink) -> DWORD {
    return ForEachListedId(q, opened, [&](WORD id) {
      if (q.index != 0 && id != q.index) return true;
      PutU16(sink.Next(), 0, id);
      return q.index == 0;
    });
  };
  return RunNestedFrame(q, 4, true, NoRecords::kNotFoundWithIndex, produce);
}

// A whole answer of another id: size probe, zero-filled block, fetch. False
// when either call fails (that type then contributes nothing).
bool FetchAll(const ModelSpecFile* image, WORD id, WORD index, DWORD selector,
              std::vector<uint8_t>* out, DWORD* count) {
  DWORD size = 0, n = 0;
  if (GetMyPrinterInfo({image, id, index, selector, nullptr, &size, &n}) != kOk) return false;
  // An answer is bounded by the records the image can hold; refuse absurd sizes.
  if (size > (64u << 20)) return false;
  try {
    out->assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  n = 0;
  if (GetMyPrinterInfo({image, id, index, selector, out->data(), &size, &n}) != kOk) return false;
  *count = n;
  return true;
}

void PutOption(std::vector<uint8_t>* recs, WORD type, WORD id, WORD value, DWORD flags) {
  uint8_t r[sizeof(InstallableOptionRecord)] = {};
  PutU16(r, 0, type);
  PutU16(r, 2, id);
  PutU16(r, 4, value);
  PutU32(r, 8, flags);
  recs->insert(recs->end(), r, r + sizeof(r));
}

uint16_t Rd16(const std::vector<uint8_t>& d, size_t off) {
  return off + 2 <= d.size() ? static_cast<uint16_t>(d[off] | d[off + 1] << 8) : 0;
}
uint32_t Rd32(const std::vector<uint8_t>& d, size_t off) {
  return off + 4 <= d.size() ? SpecView::Le32(d.data() + off) : 0;
}

// The option records of one listed type T.
std::vector<uint8_t> OptionsOf(const ModelSpecFile* image, WORD type) {
  std::vector<uint8_t> recs;
  const bool unitList = type == 26 || (type >= 34 && type <= 36);
  std::vector<uint8_t> data;
  DWORD n = 0;
  if (!FetchAll(image, type, 0, unitList ? 2 : 1, &data, &n)) return recs;

  auto each = [&](size_t recordSize, auto&& put) {
    for (size_t i = 0; i < n && (i + 1) * recordSize <= data.size(); ++i) put(i * recordSize);
  };
  switch (type) {
    case 26: {
      // Per-unit source flags and the sources' own records, when offered.
      std::vector<uint8_t> flags, sources;
      DWORD nFlags = 0, nSources = 0;
      if (!FetchAll(image, 26, 0, 8, &flags, &nFlags)) nFlags = 0;
      if (!FetchAll(image, 26, 0, 3, &sources, &nSources)) nSources = 0;
      each(sizeof(OptionalTrayRecord), [&](size_t u) {
        const uint16_t unit = Rd16(data, u);
        const uint16_t k = Rd16(data, u + 14);
        for (uint32_t s = 0; s < k && s < 4; ++s) {
          const uint16_t source = Rd16(data, u + 24 + 2 * s);
          uint16_t value = Rd16(data, u + 2);
          uint32_t unitFlags = Rd32(data, u + 4);
          // The first source record with this id, as an index query finds it.
          for (size_t r = 0; r < nSources && (r + 1) * sizeof(PaperSourceRecord) <= sources.size(); ++r) {
            if (Rd16(sources, r * sizeof(PaperSourceRecord)) == source) {
              value = Rd16(sources, r * sizeof(PaperSourceRecord) + 2);
              break;
            }
          }
          for (size_t r = 0; r < nFlags && (r + 1) * 8 <= flags.size(); ++r) {
            if (Rd16(flags, r * 8) == source && Rd16(flags, r * 8 + 2) == unit) {
              unitFlags = Rd32(flags, r * 8 + 4);
              break;
            }
          }
          PutOption(&recs, 26, source, value, unitFlags);
        }
      });
      break;
    }
    case 25: {
      if (data.size() < 24) break;
      const uint32_t header = Rd32(data, 0);
      PutOption(&recs, 25, 25, Rd16(data, 20), (header & 1 ? 1 : 0) | (header & 0x40 ? 2 : 0));
      break;
    }
    case 27:
      each(24, [&](size_t r) { PutOption(&recs, 27, Rd16(data, r), Rd16(data, r + 2), Rd32(data, r + 8)); });
      break;
    case 32: case 33: case 35: case 36:
      each(16, [&](size_t r) { PutOption(&recs, type, Rd16(data, r), Rd16(data, r + 2), Rd32(data, r + 8)); });
      break;
    case 34:
      each(16, [&](size_t r) { PutOption(&recs, 34, Rd16(data, r), Rd16(data, r + 2), Rd32(data, r + 4)); });
      break;
    default:
      for (DWORD i = 0; i < n; ++i) PutOption(&recs, type, 0, 0, 0);
      break;
  }
  return recs;
}

// Selector 2: the option records of every listed type (the index selects one
// type), gathered from the other ids.
DWORD ReadInstallableOptionRecords(const QueryArgs& q, const InfoCursor& opened) {
  std::map<WORD, std::vector<uint8_t>> byType;
  // First the listed types in order, each type's records fetched once.
  std::vector<WORD> types;
  DWORD r = ForEachListedId(q, opened, [&](WORD id) {
    if (q.index != 0 && id != q.index) return true;
    types.push_back(id);
    return q.index == 0;
  });
  if (r) return r;
  uint64_t total = 0;
  for (WORD t : types) {
    auto it = byType.find(t);
    if (it == byType.end()) it = byType.emplace(t, OptionsOf(q.image, t)).first;
    total += it->second.size();
  }
  auto setCount = [&](DWORD n) {
    if (q.count) *q.count = n;
  };
  if (q.index != 0 && types.empty()) {
    if (!q.buffer) *q.size = 0;
    setCount(0);
    return kNotFound;
  }
  if (total > 0xFFFFFFFFu) return kBadData;
  if (!q.buffer) {
    *q.size = static_cast<DWORD>(total);
    setCount(0);
    return kOk;
  }
  if (*q.size < total) {
    *q.size = static_cast<DWORD>(total);
    setCount(0);
    return kTooSmall;
  }
  uint8_t* out = static_cast<uint8_t*>(q.buffer);
  std::memset(out, 0, static_cast<size_t>(total));
  for (WORD t : types) {
    const std::vector<uint8_t>& recs = byType[t];
    if (!recs.empty()) std::memcpy(out, recs.data(), recs.size());
    out += recs.size();
  }
  setCount(static_cast<DWORD>(total / sizeof(InstallableOptionRecord)));
  return kOk;
}

}  // namespace

DWORD ReadDuplexUnit(const QueryArgs& q) { return RunCheckedListFrame(q, {kDuplexSelectors}); }

DWORD ReadOptionList32(const QueryArgs& q) { return RunCheckedListFrame(q, {kOption32Selectors}); }

DWORD ReadOptionList33(const QueryArgs& q) { return RunCheckedListFrame(q, {kOption33Selectors}); }

DWORD ReadHddUnit(const QueryArgs& q) { return ReadUnitList(q, kHddSelectors); }

DWORD ReadMemoryOptions(const QueryArgs& q) { return ReadUnitList(q, kMemorySelectors); }

DWORD ReadInstallableOptions(const QueryArgs& q) {
  InfoCursor opened;
  opened.selector = static_cast<uint16_t>(q.selector);
  if (DWORD r = BeginInfoList(q.image, q.infoId, &opened)) return r;
  if (DWORD r = ValidateListWalk(q.image, opened)) return r;
  if (q.selector == 1) return ReadListedIds(q, opened);
  if (q.selector == 2) return ReadInstallableOptionRecords(q, opened);
  return NotOffered(q);
}

}  // namespace mdlspec
