// A device context whose output is captured in memory, for the PCL XL
// writers, and the check that a page body is valid PCL XL once wrapped in a
// session, a page and the page's colour space.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pclscript/ddi/pdev.h"
#include "pclscript/pclxl/gstate.h"
#include "pclxl_validate.h"

namespace pclscript::test {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof(t), "%02X", b[i]);
        if (i) s += ' ';
        s += t;
    }
    return s;
}

// A zeroed context with the model's default weights, 600 dpi and the output
// captured; the page state as a page starts.
class CaptureContext {
  public:
    CaptureContext() : pdev_(std::make_unique<PdevContext>()) {
        pdev_->signature = pdev_->signatureEnd = kPdevSignature;
        pdev_->outputCapacity = kOutputBufferSize;
        pdev_->captureActive = 1;
        pdev_->grayWeightRed = 74;
        pdev_->grayWeightGreen = 155;
        pdev_->grayWeightBlue = 27;
        pdev_->devmode.dm.dmPrintQuality = 600;
        pdev_->coordLimits = RECTL{-32767, -32767, 32767, 32767};
        ResetPdlPageState(pdev_.get());
    }
    ~CaptureContext() {
        if (pdev_->captureBuffer) GlobalFree(pdev_->captureBuffer);
        if (pdev_->clipPathBytes) GlobalFree(pdev_->clipPathBytes);
    }
    PdevContext* get() const { return pdev_.get(); }
    PdevContext* operator->() const { return pdev_.get(); }

    // Gray output through the model's colour mode and capability.
    void SetGray(bool gray) {
        pdev_->devmode.priv.colorMode = gray ? 1 : 0;
        pdev_->modelCaps = gray ? (pdev_->modelCaps | kCapColorManagement)
                                : (pdev_->modelCaps & ~kCapColorManagement);
    }
    // The bytes written since the last call.
    Bytes Take() {
        Bytes b(pdev_->captureBuffer, pdev_->captureBuffer + pdev_->captureLength);
        pdev_->captureLength = 0;
        all_.insert(all_.end(), b.begin(), b.end());
        return b;
    }
    // Everything written so far on this page.
    const Bytes& Body() {
        Take();
        return all_;
    }

  private:
    std::unique_ptr<PdevContext> pdev_;
    Bytes all_;
};

// The body inside a stream header, a session with its data source, a page and
// the colour space.
inline Bytes WrapInPage(const Bytes& body, bool gray) {
    const std::string header = ") HP-PCL XL;2;1\n";
    Bytes s(header.begin(), header.end());
    const Bytes open = {
        0xC0, 0x00,
        0xF8, 0x86,  // Measure: inch
        0xD1, 0x58,
        0x02, 0x58,
        0x02, 0xF8,
        0x89,  // UnitsPerMeasure 600 x 600
        0x41,  // BeginSession
        0xC0, 0x00,
        0xF8, 0x88,  // SourceType: default
        0xC0, 0x01,
        0xF8, 0x82,  // DataOrg: low byte first
        0x48,        // OpenDataSource
        0xC0, 0x00,
        0xF8, 0x28,  // Orientation portrait
        0xC0, 0x02,
        0xF8, 0x25,  // MediaSize A4
        0x43,        // BeginPage
        0xC0, BYTE(gray ? 1 : 2),
        0xF8, 0x03,
        0x6A,  // SetColorSpace
    };
    s.insert(s.end(), open.begin(), open.end());
    s.insert(s.end(), body.begin(), body.end());
    const Bytes close = {0x44, 0x49, 0x42};  // EndPage, CloseDataSource, EndSession
    s.insert(s.end(), close.begin(), close.end());
    return s;
}

// The body as a page of a valid stream, and as a body on its own.
inline ::testing::AssertionResult ValidBody(const Bytes& body, bool gray,
                                            pclxl::Result* out = nullptr) {
    pclxl::Options o;
    o.pageColorSpace = gray ? pclxl::kGray : pclxl::kRgb;
    pclxl::Result r = pclxl::Validate(body, o);
    if (!r.ok) return ::testing::AssertionFailure() << "body: " << r.error;
    const pclxl::Result w = pclxl::Validate(WrapInPage(body, gray));
    if (!w.ok) return ::testing::AssertionFailure() << "wrapped: " << w.error;
    if (out) *out = std::move(r);
    return ::testing::AssertionSuccess();
}

}  // namespace pclscript::test
