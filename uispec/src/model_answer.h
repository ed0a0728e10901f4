// One model question read within the bytes the model library answered; a
// missing record reads as zeros.
#pragma once

#include <string>

#include "uispec/src/model_query.h"

namespace uispec {

class ModelAnswer {
  public:
    ModelAnswer(const ModelBinding* model, WORD infoId, WORD index, DWORD selector)
        : query_(model, infoId, index, selector), reader_(query_.Reader()) {}
    bool ok() const { return query_.lastError() == 0 && reader_.size() > 0; }
    uint64_t size() const { return ok() ? reader_.size() : 0; }
    bool Has(uint64_t off, uint64_t n) const { return ok() && reader_.Has(off, n); }
    BYTE U8(uint64_t off) { return Has(off, 1) ? reader_.U8(off) : 0; }
    WORD U16(uint64_t off) { return Has(off, 2) ? reader_.U16(off) : 0; }
    DWORD U32(uint64_t off) { return Has(off, 4) ? reader_.U32(off) : 0; }
    SHORT I16(uint64_t off) { return static_cast<SHORT>(U16(off)); }
    // The answer as ANSI text, up to its first zero byte.
    std::string Text() {
        std::string s;
        for (uint64_t i = 0; i < size() && reader_.U8(i); ++i)
            s += static_cast<char>(reader_.U8(i));
        return s;
    }

  private:
    ModelSpecQuery query_;
    drv::LeReader reader_;
};

}  // namespace uispec
