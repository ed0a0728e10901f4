// The fixed-size records of one model answer, each field read only when it
// lies whole inside a record that lies whole inside the bytes the model
// library reported; anything outside reads as 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "uispec/src/model_query.h"

namespace uispec {

class ModelRecords {
  public:
    // Every whole record of the answer; with `counted`, also no more than the
    // record count the model library reported.
    ModelRecords(const ModelBinding* model, WORD infoId, WORD index, DWORD selector, DWORD stride,
                 bool counted = false)
        : query_(model, infoId, index, selector), reader_(query_.Reader()), stride_(stride) {
        if (query_.lastError() == 0 && stride_) {
            const uint64_t fit = reader_.size() / stride_;
            count_ = static_cast<DWORD>(counted ? std::min<uint64_t>(query_.GetCount(), fit) : fit);
        }
    }
    DWORD count() const { return count_; }
    bool any() const { return count_ > 0; }
    WORD U16(DWORD record, DWORD off) {
        return Has(record, off, 2) ? reader_.U16(At(record, off)) : 0;
    }
    SHORT I16(DWORD record, DWORD off) { return static_cast<SHORT>(U16(record, off)); }
    DWORD U32(DWORD record, DWORD off) {
        return Has(record, off, 4) ? reader_.U32(At(record, off)) : 0;
    }
    BYTE U8(DWORD record, DWORD off) {
        return Has(record, off, 1) ? reader_.U8(At(record, off)) : 0;
    }
    // A counted u16 list; the count is bounded by the list's slots, which
    // end at `end` in the record.
    std::vector<WORD> List(DWORD record, DWORD countOff, DWORD listOff, DWORD end) {
        std::vector<WORD> out;
        if (end <= listOff) return out;
        const DWORD n = std::min<DWORD>(U16(record, countOff), (end - listOff) / 2);
        for (DWORD k = 0; k < n; ++k) out.push_back(U16(record, listOff + 2 * k));
        return out;
    }
    // The whole record, or null past the last one.
    const BYTE* Record(DWORD record) {
        return record < count_ ? reader_.Span(At(record, 0), stride_).data() : nullptr;
    }

  private:
    uint64_t At(DWORD record, DWORD off) const { return uint64_t(record) * stride_ + off; }
    bool Has(DWORD record, DWORD off, DWORD n) const {
        return record < count_ && off <= stride_ && n <= stride_ - off;
    }

    ModelSpecQuery query_;
    drv::LeReader reader_;
    DWORD stride_;
    DWORD count_ = 0;
};

}  // namespace uispec
