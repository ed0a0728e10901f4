// The printer a kept sandbox already holds, as the tools that open one
// (drvprint --root, sheetshot --root) pick it and check the model asked for
// against it: one rule for both, so that they open the same printer and
// refuse the same models.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"
#include "winplat/host_spooler.h"

namespace heldprinter {

// Printer names compare as the spooler folds them for its store, case aside
// beyond ASCII too: the name asked for picks the printer the spooler opens
// by it.
inline bool SameName(const std::string& a, const std::string& b) {
    return winplat::spooler::SamePrinterName(a, b);
}

// The names, for a refusal: "A, B, C".
inline std::string NameList(const std::vector<std::string>& held) {
    std::string names;
    for (const std::string& n : held) names += (names.empty() ? "" : ", ") + n;
    return names;
}

// Why `sandbox` ("the sandbox ROOT") holds no printer `asked` among `held`:
// a name no printer may be registered under is refused with the
// registration's rule and words (a decomposed name with its composed form,
// bytes that are no UTF-8 shown escaped), so that two names that look alike
// are never shown as two printers; else "SANDBOX holds no printer "NAME"
// (it holds A, B)".
inline std::string WhyNoPrinter(const std::string& sandbox, const std::string& asked,
                                const std::vector<std::string>& held) {
    if (std::string refused = winplat::spooler::WhyPrinterNameRefused(asked); !refused.empty())
        return refused;
    return sandbox + " holds no printer \"" + asked + "\" (it holds " + NameList(held) + ")";
}

enum class Pick {
    kFound,    // *name is the printer
    kNone,     // the sandbox holds no printer
    kSeveral,  // it holds several and none was named
    kUnknown,  // it holds none of the name asked for
};

// The printer of `held` that `asked` names, or the only one when `asked` is
// empty.
inline Pick PickPrinter(const std::vector<std::string>& held, const std::string& asked,
                        std::string* name) {
    if (held.empty()) return Pick::kNone;
    if (asked.empty()) {
        if (held.size() > 1) return Pick::kSeveral;
        *name = held.front();
        return Pick::kFound;
    }
    const auto it = std::find_if(held.begin(), held.end(),
                                 [&](const std::string& n) { return SameName(n, asked); });
    if (it == held.end()) return Pick::kUnknown;
    *name = *it;
    return Pick::kFound;
}

// The model name a data file gives; "" when it is no whole data file or
// names none.
inline std::string ModelNameOf(const std::vector<uint8_t>& image) {
    const auto* head = reinterpret_cast<const ModelSpecFile*>(image.data());
    if (image.size() < sizeof(ModelSpecFile) ||
        std::memcmp(head->magic, kModelSpecMagic, sizeof head->magic) != 0 ||
        head->totalSize != image.size())
        return "";
    char name[256] = {};
    DWORD size = sizeof name - 1, count = 0;
    if (mdlspec::GetMyPrinterInfo({head, MI_MODEL_NAME, 0, 1, name, &size, &count}) != 0) return "";
    return std::string(name, strnlen(name, sizeof name - 1));
}

// Empty when the model asked for (its data file `asked`) is the printer's
// (data file `held`, named `heldFile`): the same file, or one of the same
// model name. Else the refusal: settings of another model would describe a
// printer that is not there. `askedLabel` names the model asked for where
// its file names none.
inline std::string WhyAnotherModel(const std::string& printer, const std::vector<uint8_t>& held,
                                   const std::string& heldFile, const std::vector<uint8_t>& asked,
                                   const std::string& askedLabel) {
    const std::string heldName = ModelNameOf(held), askedName = ModelNameOf(asked);
    if (asked == held || (!askedName.empty() && askedName == heldName)) return {};
    return "the printer \"" + printer + "\" is of another model (" +
           (heldName.empty() ? heldFile : heldName) + ", not " +
           (askedName.empty() ? askedLabel : askedName) + ")";
}

}  // namespace heldprinter
