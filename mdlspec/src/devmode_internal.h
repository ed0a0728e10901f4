// Internals of the DEVMODE defaults and revision: model questions through the
// query, bounded reads of the returned records and the layout helpers.
#pragma once

#include <cstdint>
#include <cstring>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"
#include "winplat/windows.h"

namespace mdlspec {

inline constexpr DWORD kOutOfMemory = 14;  // ERROR_OUTOFMEMORY

// One model question into a declared record. The record is zeroed first; true
// when the query answered 0 (the record is present). `result` gets the code.
// The answer lands in a byte buffer of N bytes (the record's size unless the
// caller offers more) and is copied into the record, whose fields are then read
// by name.
template <typename Record, size_t N = sizeof(Record)>
struct ModelAnswer {
    static_assert(N >= sizeof(Record));
    Record rec{};
    DWORD count = 0;
    DWORD result = 0;

    bool Ask(const ModelSpecFile* image, WORD id, WORD index, DWORD selector) {
        BYTE data[N] = {};
        DWORD size = N;
        count = 0;
        result = GetMyPrinterInfo({image, id, index, selector, data, &size, &count});
        std::memcpy(&rec, data, sizeof rec);
        return result == 0;
    }
    const Record* operator->() const { return &rec; }
};

// A list of records fetched the way the library's callers do: the size first
// with no buffer, then the records into a zero-filled global block of that
// size. The block is freed with the object.
class ModelList {
  public:
    ModelList() = default;
    ModelList(const ModelList&) = delete;
    ModelList& operator=(const ModelList&) = delete;
    ~ModelList() { Release(); }

    // True when the list was read; false for a failed query or allocation.
    bool Fetch(const ModelSpecFile* image, WORD id, DWORD selector) {
        Release();
        DWORD size = 0, count = 0;
        if (GetMyPrinterInfo({image, id, 0, selector, nullptr, &size, &count}) != 0) return false;
        if (size == 0) return false;
        handle_ = GlobalAlloc(GPTR, size);
        if (!handle_) return false;
        data_ = static_cast<BYTE*>(GlobalLock(handle_));
        if (!data_) return false;
        size_ = size;
        DWORD got = size;
        count = 0;
        if (GetMyPrinterInfo({image, id, 0, selector, data_, &got, &count}) != 0) return false;
        count_ = count;
        return true;
    }
    bool NonEmpty() const { return data_ && count_ > 0; }
    // The records of type Record that both the count and the block hold.
    template <typename Record>
    size_t Entries() const {
        const size_t whole = size_ / sizeof(Record);
        return whole < count_ ? whole : count_;
    }
    // Record i; the caller keeps i below Entries<Record>().
    template <typename Record>
    Record At(size_t i) const {
        Record r;
        std::memcpy(&r, data_ + i * sizeof(Record), sizeof r);
        return r;
    }
    const BYTE* data() const { return data_; }
    size_t size() const { return size_; }
    DWORD count() const { return count_; }

  private:
    void Release() {
        if (handle_) {
            GlobalUnlock(handle_);
            GlobalFree(handle_);
        }
        handle_ = nullptr;
        data_ = nullptr;
        size_ = 0;
        count_ = 0;
    }
    HGLOBAL handle_ = nullptr;
    BYTE* data_ = nullptr;
    size_t size_ = 0;
    DWORD count_ = 0;
};

// The smallest dmSize whose DEVMODE holds the fields up to dmFields.
inline constexpr WORD kMinPublicSize = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);

// True when the field at [off, off + n) lies inside a public part of dmSize bytes.
inline bool PublicFieldInside(WORD dmSize, size_t off, size_t n) {
    return off + n <= dmSize;
}

// A private layout size the library accepts: 1060 or 908.
inline bool IsPrivateLayoutSize(WORD extra) {
    return extra == kPrivateDevmodeSize || extra == kLegacyPrivateDevmodeSize;
}

// Copies of a public part into a whole local DEVMODEA and back, each limited
// to the part's own dmSize (a short public part leaves the rest zero).
inline void LoadPublic(const DEVMODEA* dm, DEVMODEA* local) {
    std::memset(local, 0, sizeof *local);
    size_t n = dm->dmSize < sizeof(DEVMODEA) ? dm->dmSize : sizeof(DEVMODEA);
    std::memcpy(local, dm, n);
}
inline void StorePublic(const DEVMODEA* local, DEVMODEA* dm) {
    size_t n = dm->dmSize < sizeof(DEVMODEA) ? dm->dmSize : sizeof(DEVMODEA);
    std::memcpy(dm, local, n);
}

inline BYTE* PrivatePart(DEVMODEA* dm) {
    return reinterpret_cast<BYTE*>(dm) + dm->dmSize;
}
inline const BYTE* PrivatePart(const DEVMODEA* dm) {
    return reinterpret_cast<const BYTE*>(dm) + dm->dmSize;
}

// Exported behaviour (mdReviseDevmode) and its parts.
DWORD ReviseDevmodeEntry(const ModelSpecFile* image, const DEVMODEA* in, DEVMODEA* out, int type);
DWORD FillDevmodeDefaults(const ModelSpecFile* image, DEVMODEA* out);
DWORD ReviseDevmode(const ModelSpecFile* image, const DEVMODEA* in, DEVMODEA* out);

// 1 when the system locale's country is metric, else 0.
int IsMetricLocale();

// The validity helpers of the revision. `dm` is not read.
int IsSourceValidForPaper(const ModelSpecFile* image, const DEVMODEA* dm, WORD source);
int IsMediaTypeValid(const ModelSpecFile* image, const DEVMODEA* dm, DWORD mediaType);
// 0 not valid, 1 a standard paper of the model, 2 a size within the custom or
// long-paper limits. Widths and lengths in 0.1 mm.
int IsCustomSizeValid(const ModelSpecFile* image, const DEVMODEA* dm, SHORT paper, SHORT width,
                      SHORT length);

// The model's limits that the defaults and the revision share.
struct ZoomLimits {
    int min = 25;
    int max = 400;
};
ZoomLimits ModelZoomLimits(const ModelSpecFile* image);

}  // namespace mdlspec
