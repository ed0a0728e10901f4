// Feeds arbitrary bytes to the TrueType reader as a font file and uses every
// result: character lookups, glyphs with their components, metrics and both
// forms of the "GT" segment.
#include <cstddef>
#include <cstdint>

#include "pclscript/font/truetype.h"

namespace {

using namespace pclscript;

// Carries each input's sum beyond the call, so the results computed from the font stay in use and
// the reads behind them are not optimised away.
uint64_t g_sum = 0;

// Reads each byte handed over, so a wrong pointer or count shows up as a bad read. The order of
// the bytes matters: from 0, the bytes 1 and 2 give 1 * 31 + 2 = 33.
bool HashSink(void* context, const uint8_t* bytes, size_t count) {
    auto* sum = static_cast<uint64_t*>(context);
    for (size_t i = 0; i < count; ++i) *sum = *sum * 31 + bytes[i];
    return true;
}

bool CountVisit(void* context, uint16_t glyph, int depth) {
    *static_cast<uint64_t*>(context) += glyph + static_cast<uint64_t>(depth);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TtBytes file(data, size);
    uint64_t sum = 0;

    // The identity to look for in a collection comes from the input's last bytes.
    TtFontIdentity id;
    // These bytes also remain part of the font file. With 12 bytes of input, panose takes data[2]
    // to data[11]; under 10 bytes the loop is skipped, as the subtraction would wrap.
    if (size >= 10)
        for (size_t i = 0; i < 10; ++i) id.panose[i] = data[size - 10 + i];
    id.uniqueName = u"Fixture Sans Two";
    if (IsTrueTypeCollection(file)) {
        uint32_t offsetTable = 0, member = 0;
        if (FindCollectionFont(file, id, nullptr, &offsetTable, &member).ok())
            sum += offsetTable + member;
    }
    TtFont font;
    if (!OpenTrueTypeFile(file, id, nullptr, &font).ok()) return 0;

    TtBytes name;
    if (FindTrueTypeTable(font, TtTag("name"), &name))
        sum += MatchUniqueName(name, id.uniqueName, nullptr);

    for (uint32_t c = 0; c < 0x300; ++c) {
        uint16_t glyph = 0;
        if (CmapLookup(static_cast<uint16_t>(c), font.cmap, &glyph)) sum += glyph;
    }
    for (uint32_t c : {0xF020u, 0xF041u, 0xFFFDu, 0xFFFEu, 0xFFFFu}) {
        uint16_t glyph = 0;
        if (CmapLookup(static_cast<uint16_t>(c), font.cmap, &glyph)) sum += glyph;
    }
    sum += MaxSymbolGlyph(font.cmap);

    // The count is big-endian at offset 4 of maxp, hence the test for 6 bytes. Bytes 01 02 give
    // 258, of which the loop takes the first 256.
    uint32_t numGlyphs = font.maxp.size() >= 6 ? (font.maxp[4] << 8) | font.maxp[5] : 0;
    for (uint32_t g = 0; g < numGlyphs && g < 256; ++g) {
        const TtHMetrics m = GetHMetrics(font, static_cast<uint16_t>(g));
        // The cast keeps a negative bearing from being sign-extended: -1 adds 65535.
        sum += m.advanceWidth + static_cast<uint16_t>(m.leftSideBearing);
        for (bool metricsInChar : {false, true}) {
            TtOutlineChar ch;
            if (BuildOutlineChar(font, static_cast<uint16_t>(g), metricsInChar, &ch).ok()) {
                HashSink(&sum, ch.header.data(), ch.headerSize);
                HashSink(&sum, ch.glyph.data.data(), ch.glyph.data.size());
            }
        }
        WalkGlyphTree(font, static_cast<uint16_t>(g), CountVisit, &sum);
    }

    const TtSink sink{HashSink, &sum};
    for (GtTableSet set : {GtTableSet::kNormal, GtTableSet::kMetricsInChars}) {
        GtSegment seg;
        // A table set that fails to build does not keep the other from being tried.
        if (!BuildGtSegment(font, set, &seg).ok()) continue;
        WriteGtSegment(seg, sink, false);
        WriteGtSegment(seg, sink, true);
    }
    g_sum += sum;
    return 0;
}
