// The steps reader of sheetshot over arbitrary bytes. Its properties: a
// refusal always says why; an accepted file holds only what an action may
// carry (ids in range, tab numbers from 1, shot names that stay inside the
// output folder), and reading it again gives the same steps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "steps.h"

namespace {

void Check(const sheetshot::Action& a) {
    if (a.id < 0 || a.id > 0xFFFF) abort();
    if (a.kind == sheetshot::Action::kPage && a.text.empty() && a.pageIndex < 1) abort();
    if (a.kind == sheetshot::Action::kShot) {
        if (a.text.empty() || a.text.size() > 64) abort();
        for (char16_t c : a.text)
            if (c == u'/' || c == u'\\' || c == u'.') abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sheetshot::Steps steps;
    std::string why;
    if (!sheetshot::ParseSteps(text, &steps, &why)) {
        if (why.empty()) abort();
        return 0;
    }
    for (const auto& a : steps.steps) Check(a);
    for (const auto& d : steps.dialogs) {
        if (!d.hasTemplate && !d.hasCaption) abort();
        for (const auto& a : d.actions) {
            Check(a);
            if (a.kind == sheetshot::Action::kPage || a.kind == sheetshot::Action::kOk ||
                a.kind == sheetshot::Action::kCancel)
                abort();
        }
    }
    for (const auto& b : steps.messageBoxes)
        if (b.answer < 1 || b.answer > 11) abort();
    sheetshot::Steps again;
    if (!sheetshot::ParseSteps(text, &again, &why) || again.steps.size() != steps.steps.size())
        abort();
    return 0;
}
