// The record of GDI calls that tests read (winplat/gdi_testing.h): off until
// a test starts it, so that it costs one load when nobody listens.
#include <atomic>
#include <mutex>

#include "internal.h"
#include "winplat/gdi_testing.h"

namespace winplat::gdi {
namespace call_log {

std::atomic<bool> recording{false};
std::mutex guard;

std::vector<test::GdiCall>& Calls() {
    static auto* calls = new std::vector<test::GdiCall>;
    return *calls;
}

}  // namespace call_log

void LogCall(const char* function, HDC hdc, BOOL result, const LOGFONTW* font) {
    if (!call_log::recording.load(std::memory_order_relaxed)) return;
    test::GdiCall c;
    c.function = function;
    c.dc = hdc;
    c.result = result;
    if (font) c.font = *font;
    if (hdc)
        if (auto dc = DCOf(hdc)) c.rop2 = dc->st.rop2;
    std::lock_guard<std::mutex> lock(call_log::guard);
    if (call_log::recording) call_log::Calls().push_back(std::move(c));
}

namespace test {

void RecordCalls(bool on) {
    std::lock_guard<std::mutex> lock(call_log::guard);
    if (on) call_log::Calls().clear();
    call_log::recording = on;
}

std::vector<GdiCall> RecordedCalls() {
    std::lock_guard<std::mutex> lock(call_log::guard);
    return call_log::Calls();
}

}  // namespace test
}  // namespace winplat::gdi
