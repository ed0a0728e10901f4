// Writes the answer records of the query through the layouts that
// mdlspec/modelspec.h declares. The caller's buffer has no alignment, and some
// selectors fill a record field by field into bytes the caller already holds,
// so fields are stored at their declared offsets rather than by assigning a
// whole structure. The field's declared width decides how many bytes are
// stored; the value is truncated to it as the stored little-endian field is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "mdlspec/src/specview.h"

namespace mdlspec {

template <typename Field>
inline void StoreField(uint8_t* at, uint32_t value) {
    static_assert(std::is_integral_v<Field> && (sizeof(Field) == 2 || sizeof(Field) == 4),
                  "records hold 16- and 32-bit integer fields");
    if constexpr (sizeof(Field) == 2) {
        PutU16(at, 0, value);
    } else {
        PutU32(at, 0, value);
    }
}

}  // namespace mdlspec

// rec->field = value, for rec a byte pointer to a Record.
#define SET_FIELD(rec, Record, field, value)                                        \
    ::mdlspec::StoreField<decltype(Record::field)>((rec) + offsetof(Record, field), \
                                                   static_cast<uint32_t>(value))

// rec->field[i] = value.
#define SET_ELEMENT(rec, Record, field, i, value)                         \
    ::mdlspec::StoreField<std::remove_extent_t<decltype(Record::field)>>( \
        (rec) + offsetof(Record, field) +                                 \
            sizeof(std::remove_extent_t<decltype(Record::field)>) * (i),  \
        static_cast<uint32_t>(value))

// The bytes of rec->field, for texts and nested records.
#define FIELD_AT(rec, Record, field) ((rec) + offsetof(Record, field))
#define TEXT_FIELD(rec, Record, field) reinterpret_cast<char*>(FIELD_AT(rec, Record, field))

// The characters a text field holds before its NUL.
#define TEXT_CAPACITY(Record, field) static_cast<uint32_t>(sizeof(Record::field) - 1)
