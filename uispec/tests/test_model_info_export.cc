// The UI library's model pass-through and the document-time exports that
// answer at once, loaded from the driver folder as the graphics driver loads
// them.
#include <gtest/gtest.h>

#include <vector>

#include "mdlspec/src/query.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/tests/driver_test_util.h"

namespace {

using pclscript::test::PrinterSandbox;

// GetProcAddress gives an untyped address, so this signature has to be kept in step with the
// export by hand; the compiler cannot notice a mismatch.
typedef DWORD (*UiGetMyPrinterInfo)(HANDLE, ModelSpecFile*, WORD, WORD, DWORD, void*, DWORD*,
                                    DWORD*);

// Holds the UI library and the model image for one test. The image is read first because loading
// the module takes it as input, and the destructor releases the two in reverse order, skipping
// whichever is null.
class UiLibrary {
  public:
    explicit UiLibrary(PrinterSandbox& sandbox) {
        image_ = pclscript::ReadDriverDataFile(sandbox.printer());
        module_ = pclscript::LoadDriverModule(sandbox.printer(), image_, pclscript::kUiLibrary);
    }
    ~UiLibrary() {
        if (module_) FreeLibrary(module_);
        if (image_) GlobalFree(image_);
    }
    HMODULE module() const { return module_; }
    ModelSpecFile* image() const { return image_; }
    // Gives null both when the library did not load and when it lacks the export, so callers
    // assert on the pointer before calling through it.
    template <class F>
    F Get(const char* name) const {
        return module_ ? reinterpret_cast<F>(GetProcAddress(module_, name)) : nullptr;
    }

  private:
    ModelSpecFile* image_ = nullptr;
    HMODULE module_ = nullptr;
};

TEST(UiModelInfo, SameAnswersAsTheModelLibraryForEveryId) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    for (const auto& model : pclscript::test::kSampleModels) {
        SCOPED_TRACE(model.dataFile);
        PrinterSandbox sandbox(model.dataFile);
        UiLibrary ui(sandbox);
        auto query = ui.Get<UiGetMyPrinterInfo>("uiGetMyPrinterInfo");
        ASSERT_NE(query, nullptr);
        // Each call loads and frees the model library (the next test shows
        // it); held here, the sweep compares answers instead of timing the
        // loader thousands of times.
        HMODULE held =
            pclscript::LoadDriverModule(sandbox.printer(), ui.image(), pclscript::kModelLibrary);
        ASSERT_NE(held, nullptr);
        // A failed ASSERT returns from the test at once, so the release sits in a destructor;
        // otherwise the library would stay loaded for later tests.
        struct Release {
            HMODULE m;
            ~Release() { FreeLibrary(m); }
        } release{held};
        int answered = 0;
        // 96 ids, 10 selectors and 3 indexes make 2880 size queries per model, many of which may
        // fail; both sides then have to fail with the same code.
        for (WORD id = 1; id <= 96; ++id) {
            for (DWORD selector = 1; selector <= 10; ++selector) {
                for (WORD index : {WORD(0), WORD(1), WORD(9)}) {
                    SCOPED_TRACE(testing::Message()
                                 << "id " << id << " selector " << selector << " index " << index);
                    DWORD uiSize = 0, uiCount = 0, mdSize = 0, mdCount = 0;
                    // The first call passes no buffer and only learns the size and count; the
                    // second, further down, fills a buffer of that size.
                    const DWORD uiRc = query(sandbox.printer(), ui.image(), id, index, selector,
                                             nullptr, &uiSize, &uiCount);
                    const DWORD mdRc = mdlspec::GetMyPrinterInfo(
                        {ui.image(), id, index, selector, nullptr, &mdSize, &mdCount});
                    ASSERT_EQ(uiRc, mdRc);
                    ASSERT_EQ(uiSize, mdSize);
                    ASSERT_EQ(uiCount, mdCount);
                    // Errors and empty answers have no bytes to compare, and their codes, sizes
                    // and counts have already been matched.
                    if (uiRc != 0 || uiSize == 0) continue;
                    // Both buffers start with the same fill, so a byte that neither side writes
                    // compares equal, while one written by a single side normally shows up as a
                    // difference.
                    std::vector<uint8_t> a(uiSize, 0xCC), b(mdSize, 0xCC);
                    ASSERT_EQ(query(sandbox.printer(), ui.image(), id, index, selector, a.data(),
                                    &uiSize, &uiCount),
                              mdlspec::GetMyPrinterInfo(
                                  {ui.image(), id, index, selector, b.data(), &mdSize, &mdCount}));
                    ASSERT_EQ(a, b);
                    ASSERT_EQ(uiCount, mdCount);
                    ++answered;
                }
            }
        }
        // Keeps the sweep from passing on matching failures alone.
        EXPECT_GT(answered, 100);
    }
}

TEST(UiModelInfo, ModelLibraryFreedAfterEachCallAnd127WithoutIt) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterSandbox sandbox("LX4535.SPC");
    UiLibrary ui(sandbox);
    auto query = ui.Get<UiGetMyPrinterInfo>("uiGetMyPrinterInfo");
    ASSERT_NE(query, nullptr);
    DWORD size = 0, count = 0;
    EXPECT_EQ(query(sandbox.printer(), ui.image(), MI_MODEL_NAME, 0, 1, nullptr, &size, &count),
              0u);
    EXPECT_GT(size, 1u);
    // GetModuleHandleW takes no reference, so null here means the call above gave back its own
    // load. This holds only while nothing else in the process keeps the library loaded.
    EXPECT_EQ(GetModuleHandleW(u"R4KTSPA6.DLL"), nullptr);

    // Two different causes, a missing entry point and a missing library, must reach the caller as
    // the same code, 127.
    struct Case {
        const char* label;
        void (*fault)();
    } cases[] = {
        {"export missing", [] { winplat::test::HideExport("R4KTSPA6.DLL", "mdGetMyPrinterInfo"); }},
        {"library missing", [] { winplat::test::HideModule("R4KTSPA6.DLL"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The fault is set after the UI library is loaded, so only the lookup inside the call is
        // hit. The check below is an EXPECT, so ResetFaults runs even when it fails and the next
        // row starts without this fault.
        c.fault();
        EXPECT_EQ(query(sandbox.printer(), ui.image(), MI_MODEL_NAME, 0, 1, nullptr, &size, &count),
                  127u);
        winplat::test::ResetFaults();
    }
    // Without an image the module list names no library.
    EXPECT_EQ(query(sandbox.printer(), nullptr, MI_MODEL_NAME, 0, 1, nullptr, &size, &count), 127u);
}

TEST(UiDocumentTime, ExportsThatAnswerAtOnce) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterSandbox sandbox("LX4535.SPC");
    UiLibrary ui(sandbox);
    typedef BOOL (*DeptFn)(void*, DEVMODEW*);
    typedef BOOL (*CheckFn)(ModelSpecFile*, void**, int);
    auto getDept = ui.Get<DeptFn>("uiGetDeptCode");
    auto setDept = ui.Get<DeptFn>("uiSetDeptCode");
    auto pre = ui.Get<CheckFn>("uiPreCheckCancelJob");
    auto post = ui.Get<CheckFn>("uiPostCheckCancelJob");
    ASSERT_TRUE(getDept && setDept && pre && post);
    // Both department calls report success without needing a printer or a devmode.
    EXPECT_EQ(getDept(nullptr, nullptr), 1);
    EXPECT_EQ(setDept(nullptr, nullptr), 1);
    // A marker value, not a real address. It shows that the pre-check leaves the caller's state as
    // it was, and it must not be dereferenced.
    void* state = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(pre(ui.image(), &state, 0), 1);
    EXPECT_EQ(state, reinterpret_cast<void*>(0x1234));
    // The pre-check refuses a null state slot, whereas the post-check below succeeds even with
    // neither image nor state.
    EXPECT_EQ(pre(ui.image(), nullptr, 0), 0);
    EXPECT_EQ(post(ui.image(), &state, 1), 1);
    EXPECT_EQ(post(nullptr, nullptr, 1), 1);
}

}  // namespace
