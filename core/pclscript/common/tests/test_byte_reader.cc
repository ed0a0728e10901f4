/*
 * Checks the bounds, byte order and failure rules of ByteReader, and the overflow checks of
 * InBounds, CountFits and CheckedMul. Tables of cases drive most tests: each row states the input
 * and the expected outcome, and its label goes into SCOPED_TRACE so that a failure names the row.
 * The readers all work on the same eight bytes, except for the one that is empty. A reader that
 * has failed stays failed, so the tests build a fresh one wherever an earlier failure would hide
 * the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/byte_reader.h"

namespace drv {
namespace {

// High bits set in every other byte, so that signed reads come out negative in
// one byte order and positive in the other.
constexpr uint8_t kBytes[] = {0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87, 0x08};
constexpr uint64_t kSize = sizeof kBytes;
// The largest offset or length; adding even 1 to it wraps to 0, which a plain off + n check would
// accept.
constexpr uint64_t kHuge = UINT64_MAX;

enum class Field { kU8, kU16, kI16, kU32, kI32 };

// Predicts how far a successful read moves the cursor; the default covers both 4-byte fields.
uint64_t Width(Field f) {
    switch (f) {
        case Field::kU8:
            return 1;
        case Field::kU16:
        case Field::kI16:
            return 2;
        default:
            return 4;
    }
}

// Picks the read at run time so that one table can cover the five fields. The result is widened to
// int64_t, which holds both the unsigned and the negative values exactly. The -1 after the switch
// differs from the 0 of a failed read, so a field without a case would not pass for one.
template <Endian E>
int64_t ReadAt(ByteReader<E>& r, Field f, uint64_t off) {
    switch (f) {
        case Field::kU8:
            return r.U8(off);
        case Field::kU16:
            return r.U16(off);
        case Field::kI16:
            return r.I16(off);
        case Field::kU32:
            return r.U32(off);
        case Field::kI32:
            return r.I32(off);
    }
    return -1;
}

// The cursor counterpart of ReadAt, with the same widening and the same -1.
template <Endian E>
int64_t ReadNext(ByteReader<E>& r, Field f) {
    switch (f) {
        case Field::kU8:
            return r.ReadU8();
        case Field::kU16:
            return r.ReadU16();
        case Field::kI16:
            return r.ReadI16();
        case Field::kU32:
            return r.ReadU32();
        case Field::kI32:
            return r.ReadI32();
    }
    return -1;
}

// One row is run both at an offset and at the cursor. The values follow from kBytes: offset 6
// holds 87 08, which is 0x8708 in big-endian order, or 34568 - 65536 = -30968 when signed, and
// 0x0887 = 2183 in little-endian order.
struct ReadCase {
    const char* label;
    Endian endian;
    Field field;
    uint64_t off;
    bool ok;
    int64_t value;  // 0 whenever the read fails
};

// Each width in each byte order, ending exactly at the end and one byte past
// it, and at offsets where `off + width` would wrap.
const ReadCase kReadCases[] = {
    {"u8 at the last byte", Endian::kBig, Field::kU8, 7, true, 0x08},
    {"u8 at the end", Endian::kBig, Field::kU8, 8, false, 0},
    {"u8 far past the end", Endian::kLittle, Field::kU8, kHuge, false, 0},
    {"be u16 ending at the end", Endian::kBig, Field::kU16, 6, true, 0x8708},
    {"be u16 one past", Endian::kBig, Field::kU16, 7, false, 0},
    {"le u16 ending at the end", Endian::kLittle, Field::kU16, 6, true, 0x0887},
    {"le u16 one past", Endian::kLittle, Field::kU16, 7, false, 0},
    {"be i16 ending at the end", Endian::kBig, Field::kI16, 6, true, -30968},
    {"be i16 one past", Endian::kBig, Field::kI16, 7, false, 0},
    {"le i16 ending at the end", Endian::kLittle, Field::kI16, 6, true, 2183},
    {"le i16 one past", Endian::kLittle, Field::kI16, 7, false, 0},
    {"be i16 at the start", Endian::kBig, Field::kI16, 0, true, -32510},
    {"le i16 at the start", Endian::kLittle, Field::kI16, 0, true, 641},
    {"be u32 ending at the end", Endian::kBig, Field::kU32, 4, true, 0x85068708},
    {"be u32 one past", Endian::kBig, Field::kU32, 5, false, 0},
    {"le u32 ending at the end", Endian::kLittle, Field::kU32, 4, true, 0x08870685},
    {"le u32 one past", Endian::kLittle, Field::kU32, 5, false, 0},
    {"be i32 ending at the end", Endian::kBig, Field::kI32, 4, true, -2063169784},
    {"be i32 one past", Endian::kBig, Field::kI32, 5, false, 0},
    {"le i32 ending at the end", Endian::kLittle, Field::kI32, 4, true, 143066757},
    {"le i32 one past", Endian::kLittle, Field::kI32, 5, false, 0},
    {"be u32 where off + 4 wraps", Endian::kBig, Field::kU32, kHuge - 1, false, 0},
    {"le u16 where off + 2 wraps", Endian::kLittle, Field::kU16, kHuge, false, 0},
};

// Uses a separate reader for each half, because a failure in the first would make the reads of the
// second fail too.
template <Endian E>
void CheckRead(const ReadCase& c) {
    {
        SCOPED_TRACE("at an offset");
        ByteReader<E> r(kBytes);
        EXPECT_EQ(ReadAt(r, c.field, c.off), c.value);
        EXPECT_EQ(r.ok(), c.ok);
        // A failure records the offset that was asked for, not the end of the data.
        EXPECT_EQ(r.failedAt(), c.ok ? 0 : c.off);
        // Reading at an offset leaves the cursor alone, whether or not it succeeds.
        EXPECT_EQ(r.pos(), 0u);
    }
    {
        SCOPED_TRACE("at the cursor");
        ByteReader<E> r(kBytes);
        // Offsets past the end cannot be sought to; start as near as possible.
        const uint64_t start = c.off <= kSize ? c.off : kSize;
        ASSERT_TRUE(r.Seek(start));
        EXPECT_EQ(ReadNext(r, c.field), c.off <= kSize ? c.value : 0);
        EXPECT_EQ(r.ok(), c.ok);
        // A failed read must not move the cursor, not even up to the end.
        EXPECT_EQ(r.pos(), c.ok ? start + Width(c.field) : start);
    }
}

TEST(ByteReader, ReadsEachWidthAndOrderUpToTheEnd) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.label);
        // The byte order is a template argument, so the value in the row has to be turned into one
        // of two instantiations.
        if (c.endian == Endian::kBig)
            CheckRead<Endian::kBig>(c);
        else
            CheckRead<Endian::kLittle>(c);
    }
}

// After the first failure, valid requests are refused as well, so a caller may read several fields
// and check ok() once at the end.
TEST(ByteReader, KeepsTheFirstFailureAndReadsNothingAfterIt) {
    LeReader r(kBytes);
    // Moves the cursor to 2, which the later checks expect to find unchanged.
    EXPECT_EQ(r.ReadU16(), 0x0281u);
    EXPECT_EQ(r.U32(6), 0u);  // first failure: 2 bytes short
    EXPECT_EQ(r.U8(20), 0u);  // second failure
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failedAt(), 6u);
    // Bytes that are there are not read either, and the cursor stays.
    EXPECT_EQ(r.U8(0), 0u);
    EXPECT_EQ(r.ReadU16(), 0u);
    EXPECT_TRUE(r.Take(1).empty());
    // Skip(0) and Seek(0) succeed on a reader without a failure, so their refusal here comes from
    // the earlier one.
    EXPECT_FALSE(r.Skip(0));
    EXPECT_FALSE(r.Seek(0));
    EXPECT_TRUE(r.Span(0, 1).empty());
    EXPECT_FALSE(r.Sub(0, 1).ok());
    EXPECT_EQ(r.pos(), 2u);
    EXPECT_EQ(r.failedAt(), 6u);
    // Asking is not reading.
    EXPECT_TRUE(r.Has(0, kSize));
    EXPECT_EQ(r.Rest().size(), kSize - 2);
}

// Spans, sub-readers and cursor moves: a range may end exactly at the end,
// never past it, and offsets and lengths that would wrap are refused.
struct RangeCase {
    const char* label;
    uint64_t off;
    uint64_t n;
    bool ok;
};

// In "length that would wrap", 1 + kHuge comes out as 0, and in "offset that would wrap", kHuge +
// 2 comes out as 1. Both sums look small enough for 8 bytes, so the check must not add first.
const RangeCase kRangeCases[] = {
    {"whole range", 0, kSize, true},
    {"empty at the start", 0, 0, true},
    {"empty at the end", kSize, 0, true},
    {"empty one past the end", kSize + 1, 0, false},
    {"last byte", kSize - 1, 1, true},
    {"one byte too long", 1, kSize, false},
    {"length that would wrap", 1, kHuge, false},
    {"offset that would wrap", kHuge, 2, false},
    {"both huge", kHuge, kHuge, false},
};

// Runs each row through InBounds, Span, Sub, Skip and Take, which have to agree on what lies
// inside.
TEST(ByteReader, SpansAndSubReadersStayInside) {
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(InBounds(kSize, c.off, c.n), c.ok);

        BeReader spans(kBytes);
        const ByteSpan s = spans.Span(c.off, c.n);
        EXPECT_EQ(spans.ok(), c.ok);
        EXPECT_EQ(s.size(), c.ok ? c.n : 0);
        if (c.ok) {
            // The span points into the original bytes; nothing is copied.
            EXPECT_EQ(s.data(), kBytes + c.off);
        }

        BeReader parent(kBytes);
        BeReader sub = parent.Sub(c.off, c.n);
        EXPECT_EQ(sub.ok(), c.ok);
        // A refused Sub marks the parent as failed too, not just the reader it returns.
        EXPECT_EQ(parent.ok(), c.ok);
        EXPECT_EQ(sub.size(), c.ok ? c.n : 0);

        LeReader skip(kBytes);
        // A row whose offset cannot be sought to starts at 0 instead. The expectation is therefore
        // worked out from the actual position and not from c.ok: "empty one past the end" skips 0
        // bytes from 0 and succeeds.
        EXPECT_TRUE(skip.Seek(c.off <= kSize ? c.off : 0));
        const uint64_t before = skip.pos();
        EXPECT_EQ(skip.Skip(c.n), InBounds(kSize, before, c.n));
        EXPECT_EQ(skip.pos(), skip.ok() ? before + c.n : before);

        LeReader take(kBytes);
        EXPECT_TRUE(take.Seek(c.off <= kSize ? c.off : 0));
        const size_t taken = take.Take(c.n).size();
        EXPECT_EQ(taken, take.ok() ? c.n : 0);
    }
}

TEST(ByteReader, SeeksUpToTheEndOnly) {
    for (uint64_t off : {uint64_t{0}, uint64_t{3}, kSize, kSize + 1, kHuge}) {
        SCOPED_TRACE("seek to " + std::to_string(off));
        LeReader r(kBytes);
        // Starting at 1 makes a refused seek visible: the cursor has to stay at 1, not fall back
        // to 0.
        ASSERT_TRUE(r.Skip(1));
        EXPECT_EQ(r.Seek(off), off <= kSize);
        EXPECT_EQ(r.pos(), off <= kSize ? off : 1);
        EXPECT_EQ(r.remaining(), kSize - r.pos());
        EXPECT_EQ(r.Rest().size(), r.remaining());
    }
}

// The record covers bytes 2 to 5 (83 04 85 06), and its offsets count from its own start. A
// failure inside it does not reach the parent, unlike a refused Sub.
TEST(ByteReader, SubReaderCannotReadItsParentsBytes) {
    BeReader file(kBytes);
    BeReader record = file.Sub(2, 4);
    EXPECT_EQ(record.U16(0), 0x8304u);
    EXPECT_EQ(record.U16(2), 0x8506u);
    EXPECT_EQ(record.U16(3), 0u);  // the bytes exist in the file, not in the record
    EXPECT_FALSE(record.ok());
    EXPECT_EQ(record.failedAt(), 3u);
    EXPECT_TRUE(file.ok());
}

// A reader without data accepts moves of length zero, and fails at the first byte it is asked for.
TEST(ByteReader, EmptyReader) {
    LeReader r;
    EXPECT_TRUE(r.Seek(0));
    EXPECT_TRUE(r.Skip(0));
    EXPECT_TRUE(r.Rest().empty());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.U8(0), 0u);
    EXPECT_FALSE(r.ok());
}

// fits says whether count * elementSize stays within available; productFits says whether that
// product can be held in 64 bits at all.
struct CountCase {
    const char* label;
    uint64_t count;
    uint64_t elementSize;
    uint64_t available;
    bool fits;
    bool productFits;
};

// 2^62 elements of 8 bytes make 2^65, which wraps to 0 and would seem to fit in 16 bytes. kHuge is
// divisible by 3, so (kHuge / 3 + 1) * 3 is 2^64 + 2 and wraps to 2.
const CountCase kCountCases[] = {
    {"exactly fills", 3, 4, 12, true, true},
    {"one element too many", 4, 4, 15, false, true},
    {"no elements", 0, 4, 0, true, true},
    {"elements of no size", kHuge, 0, 0, true, true},
    {"count whose product wraps to a small number", uint64_t{1} << 62, 8, 16, false, false},
    {"largest product", kHuge, 1, kHuge, true, true},
    {"product one past 64 bits", (kHuge / 3) + 1, 3, kHuge, false, false},
    {"32-bit count and size", 0xFFFFFFFFu, 0xFFFFFFFFu, kHuge, true, true},
};

TEST(ByteReader, CountTimesSizeCannotWrap) {
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CountFits(c.count, c.elementSize, c.available), c.fits);
        // The marker value shows that CheckedMul leaves its output untouched when the product
        // overflows.
        uint64_t product = 12345;
        EXPECT_EQ(CheckedMul(c.count, c.elementSize, &product), c.productFits);
        EXPECT_EQ(product, c.productFits ? c.count * c.elementSize : 12345u);
    }
}

}  // namespace
}  // namespace drv
