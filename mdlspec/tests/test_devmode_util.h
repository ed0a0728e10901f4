// Test helpers for the DEVMODE defaults and revision: ANSI DEVMODE buffers in
// either private layout, the compiled sample models and a sandbox whose
// locale and faults each test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/src/devmode_internal.h"
#include "mdlspec/tests/image_builder.h"
#include "winplat/testing.h"

namespace mdlspec::test {

// An ANSI DEVMODE with the header the UI library sets before it asks.
class DevmodeBuf {
  public:
    explicit DevmodeBuf(WORD extra = kPrivateDevmodeSize, WORD dmSize = kPublicDevmodeSizeA)
        : words_((size_t(dmSize) + extra + 7) / 8 + 1, 0) {
        DEVMODEA* dm = pub();
        std::memcpy(dm->dmDeviceName, "Test Printer", 12);
        dm->dmSpecVersion = kDevmodeSpecVersion;
        dm->dmDriverVersion = kDevmodeDriverVersion;
        dm->dmSize = dmSize;
        dm->dmDriverExtra = extra;
    }
    DEVMODEA* pub() { return reinterpret_cast<DEVMODEA*>(words_.data()); }
    const DEVMODEA* pub() const { return reinterpret_cast<const DEVMODEA*>(words_.data()); }
    BYTE* bytes() { return reinterpret_cast<BYTE*>(words_.data()); }
    const BYTE* bytes() const { return reinterpret_cast<const BYTE*>(words_.data()); }
    size_t size() const { return size_t(pub()->dmSize) + pub()->dmDriverExtra; }
    template <class P = PrivateDevmode>
    P* priv() {
        return reinterpret_cast<P*>(bytes() + pub()->dmSize);
    }
    LegacyPrivateDevmode* legacy() { return priv<LegacyPrivateDevmode>(); }
    std::vector<BYTE> Snapshot() const { return std::vector<BYTE>(bytes(), bytes() + size()); }

  private:
    std::vector<uint64_t> words_;
};

// Sets the system locale's country code.
inline void SetCountry(const std::string& country) {
    winplat::test::SetLocale(0x0409, country, "1", ".");
}

}  // namespace mdlspec::test
