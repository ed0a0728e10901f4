// The graphics driver's model questions. They go through the UI library's
// pass-through export, which loads the model library for the call; the
// answers are zero-filled global blocks that the caller frees.
#pragma once

#include <cstdint>
#include <cstring>

#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace pclscript {

typedef DWORD (*PFN_uiGetMyPrinterInfo)(HANDLE printer, ModelSpecFile* image, WORD infoId,
                                        WORD index, DWORD selector, void* buffer, DWORD* size,
                                        DWORD* count);
typedef DWORD (*PFN_uiEnumMyPrinterInfo)(HANDLE printer, ModelSpecFile* image, WORD level,
                                         void* buffer, DWORD* size, DWORD* count);
inline constexpr char kUiGetMyPrinterInfoName[] = "uiGetMyPrinterInfo";
inline constexpr char kUiEnumMyPrinterInfoName[] = "uiEnumMyPrinterInfo";

// Reads the printer's data file and loads the UI and model libraries with it;
// every output starts null and stays null on failure; each may be null.
void LoadModelModules(HANDLE printer, void* ignored, HMODULE* uiLibrary, HMODULE* modelLibrary,
                      ModelSpecFile** image);

// One model question: a global block with the record(s) and *count set, or
// null (count 0) when the model has no answer. Without an image the printer's
// data file is read for the call.
void* GetModelInfo(ModelSpecFile* image, HANDLE printer, void* ignored, WORD infoId, WORD index,
                   DWORD selector, DWORD* count);

// The tray and paper list of the UI library (level 12), which it does not
// answer: null in practice, so callers treat the list as empty.
void* GetTrayPaperList(HANDLE printer, HMODULE uiLibrary, HMODULE modelLibrary,
                       ModelSpecFile* image, DWORD* count);

// A model answer with its size, freed with the object. Reads outside the
// answer give the caller's default, so a short record never reads past its
// block.
class ModelAnswer {
  public:
    ModelAnswer(ModelSpecFile* image, HANDLE printer, WORD infoId, WORD index, DWORD selector);
    ~ModelAnswer();
    ModelAnswer(const ModelAnswer&) = delete;
    ModelAnswer& operator=(const ModelAnswer&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    const BYTE* data() const { return data_; }
    size_t size() const { return size_; }
    DWORD count() const { return count_; }

    bool Has(uint64_t off, uint64_t n) const { return data_ && off <= size_ && size_ - off >= n; }
    uint32_t U32(uint64_t off, uint32_t fallback = 0) const {
        if (!Has(off, 4)) return fallback;
        const BYTE* p = data_ + off;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t U16(uint64_t off, uint16_t fallback = 0) const {
        if (!Has(off, 2)) return fallback;
        return static_cast<uint16_t>(data_[off] | data_[off + 1] << 8);
    }
    int16_t I16(uint64_t off, int16_t fallback = 0) const {
        return static_cast<int16_t>(U16(off, fallback));
    }
    uint8_t U8(uint64_t off, uint8_t fallback = 0) const {
        return Has(off, 1) ? data_[off] : fallback;
    }

  private:
    BYTE* data_ = nullptr;
    size_t size_ = 0;
    DWORD count_ = 0;
};

}  // namespace pclscript
