/*
 * Decides whether a job may go on, or a typed department ID is accepted, by querying status
 * libraries loaded at run time and putting their findings to the user in message boxes.
 * CheckPriorPrint tests the job's settings and the port kind first, then runs the department check
 * and, at print time only, the printer state check; a refusal in the first skips the second. A
 * library or entry point that cannot be had counts as TRUE, so a missing helper does not block
 * printing. The model's own records supply the codes sent to the device and the switches that
 * enable messages. The state check may also change the job's DEVMODE.
 */
#include "uispec/src/prior_check.h"

#include <cstring>
#include <string>

#include "localize.h"
#include "pclscript/common/driverfiles.h"
#include "platform/outside/status/status_protocol.h"
#include "uispec/src/device_config.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"
#include "uispec/src/user_paper.h"
#include "uispec/x86/prompt_style.h"

namespace uispec {
namespace {

// Message switches of id 71's head, byte 4.
constexpr BYTE kSwitchState5 = 0x1;
// Serves two status codes: 98, which leads to the grayscale offer, and -2, which raises message
// 20010.
constexpr BYTE kSwitchNoToner = 0x2;
constexpr BYTE kSwitchCode99 = 0x4;
constexpr BYTE kSwitchCodeMinus1 = 0x8;
// Tray flags of id 71 selector 4.
constexpr DWORD kTrayReportsJam = 0x4;
// Consulted only when the job's tray code equals the one from selector 5.
constexpr DWORD kTrayReportsMissing = 0x8;

// The department check talks in two steps: this mode goes first, and an answer of 0 ends the check
// with TRUE before any code is sent.
constexpr WORD kDeptAskCounting = 0;
constexpr WORD kDeptCheckCode = 1;

class Messages {
  public:
    explicit Messages(HMODULE module) : strings_(module) {
        if (!strings_.IsCacheValid()) strings_.BuildCache();
    }
    std::u16string Text(UINT id) {
        LString s;
        strings_.LoadString(id, s);
        return s;
    }
    int Show(HWND owner, UINT captionId, const std::u16string& text, UINT style) {
        const std::u16string caption = Text(captionId);
        return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
    }

  private:
    CLocalize strings_;
};

// A box without an owner must still reach the user: the x86 build picks its
// style by the system it runs on.
UINT OwnerlessStyle(HWND owner, drv::Target target) {
    return owner ? 0u : static_cast<UINT>(OwnerlessPromptStyle(target));
}
UINT QuestionStyle(HWND owner, drv::Target target) {
    return OwnerlessStyle(owner, target) | MB_ICONWARNING | MB_YESNO;
}
UINT ErrorStyle(HWND owner, drv::Target target) {
    return OwnerlessStyle(owner, target) | MB_ICONERROR;
}

// Null both when the model names no module for the index and when loading fails; the callers treat
// the two alike. The caller owns the handle and frees it.
HMODULE LoadModule(const ModelBinding* model, WORD index) {
    WCHAR name[MAX_PATH];
    if (!GetModelModuleName(name, model, index)) return nullptr;
    return LoadLibraryBesideModule(model->library, name);
}

// Example: the first call answers 1, so the code is sent; an answer of 2 then shows error 20002
// and returns FALSE. A call that fails raises question 20012 instead, where Yes starts again from
// the first mode and No returns FALSE.
BOOL CheckDeptCodeWithDevice(const ModelBinding* model, HWND owner, PortInfo* port,
                             PrivateDevmode* priv, Messages& m, drv::Target target) {
    constexpr UINT kCaption = 20000;
    HMODULE library = LoadModule(model, MODULE_DEPT_CODE_LIBRARY);
    if (!library) return TRUE;
    auto ask = reinterpret_cast<outside::PFN_MPDeptcode>(GetProcAddress(library, "MPDeptcode"));
    if (!ask) {
        FreeLibrary(library);
        return TRUE;
    }
    // The code is a fixed field that may be full without a terminating zero, so the count is
    // bounded by the field's size.
    const size_t idLength = strnlen(priv->deptCode, sizeof priv->deptCode);
    // Starts as a refusal: the two branches that accept set it to TRUE, and leaving the loop in
    // another way keeps FALSE.
    BOOL result = FALSE;
    // Only the user ends the loop: each Yes asks the device again.
    for (;;) {
        // Past the branches below exactly one of these is nonzero: an error ends the check, a
        // question offers another round.
        UINT question = 0, error = 0;
        outside::DeptCheckRequest request{};
        WORD answer = 0;
        request.mode = kDeptAskCounting;
        if (ask(port->block, &request, &answer) != 0) {
            question = 20012;
        } else if (answer == 0) {
            result = TRUE;
            break;
        } else {
            request = {};
            request.mode = kDeptCheckCode;
            std::memcpy(request.deptCode, priv->deptCode, sizeof request.deptCode);
            // The first call left a nonzero answer here; without the reset it could be mistaken
            // for the second call's result.
            answer = 0;
            if (ask(port->block, &request, &answer) != 0)
                question = 20012;
            else if (answer == 2)
                error = 20002;
            else if (answer != 0)
                question = 20012;
            else if (!(priv->deptCounterFlags & 1))
                error = 20019;
            else if (idLength > 0) {
                result = TRUE;
                break;
            } else {
                error = 20001;
            }
        }
        if (error) {
            m.Show(owner, kCaption, m.Text(error), ErrorStyle(owner, target));
            break;
        }
        // Anything but IDYES ends the loop, including the 0 MessageBoxW returns when it cannot
        // show the box.
        if (m.Show(owner, kCaption, m.Text(question), QuestionStyle(owner, target)) != IDYES) break;
    }
    FreeLibrary(library);
    return result;
}

std::u16string Replace(std::u16string text, const std::u16string& first,
                       const std::u16string& second) {
    const size_t a = text.find(u"%s");
    if (a == std::u16string::npos) return text;
    text.replace(a, 2, first);
    // The search resumes behind the inserted text, so a "%s" inside the first name is not taken
    // for the second mark. With "%s / %s" and "A4" it starts at 2 and finds the mark at 5.
    const size_t b = text.find(u"%s", a + first.size());
    if (b != std::u16string::npos) text.replace(b, 2, second);
    return text;
}

WORD DefaultPaperCode(const ModelBinding* model) {
    ModelAnswer a(model, MI_PRIOR_CHECK, 12, 3);
    return a.U16(2);
}

// The job paper's name: the model's, the user's own paper's, or what kind of
// custom size it is.
std::u16string JobPaperName(const ModelBinding* model, WORD paper, const DEVMODEW* dm,
                            const PrivateDevmode* priv, Messages& m) {
    ModelAnswer a(model, MI_PAPER_SIZES, paper ? paper : 0xFFFF, 3);
    if (a.Has(2, 2) && a.U16(2)) {
        std::u16string name = m.Text(a.U16(2));
        // A text ID whose string is empty falls through to the next source, so the question does
        // not show a blank name.
        if (!name.empty()) return name;
    }
    if (paper >= kFirstUserPaperId && paper <= kLastUserPaperId) {
        CUserPaper papers;
        papers.SetFolderFromModel(model);
        papers.Load();
        if (const UserPaperRecord* user = papers.FindById(static_cast<SHORT>(paper))) {
            // One element more than the name has bytes, all zero: the conversion gets an explicit
            // length and so writes no terminator itself. If it fails, wide[0] stays 0 and the
            // custom size texts are used.
            WCHAR wide[sizeof user->name + 1] = {};
            MultiByteToWideChar(CP_ACP, 0, user->name,
                                static_cast<int>(strnlen(user->name, sizeof user->name)), wide,
                                static_cast<int>(sizeof user->name));
            if (wide[0]) return wide;
        }
    }
    DriverDevmode job{};
    job.dm = *dm;
    job.priv = *priv;
    SHORT width = 0, length = 0;
    // A size that cannot be determined counts as not long and gets text 20025.
    const bool isLong = GetOutputPaperSize(model, &job, &width, &length) &&
                        IsLongPaperSize(model, width / 10.0, length / 10.0, TRUE);
    return m.Text(isLong ? 20024 : 20025);
}

std::u16string LoadedPaperName(const ModelBinding* model, WORD code, Messages& m) {
    ModelAnswer papers(model, MI_PRIOR_CHECK, 0, 3);
    for (uint64_t off = 0; papers.Has(off, sizeof(PriorCheckEntryRecord));
         off += sizeof(PriorCheckEntryRecord)) {
        if (papers.U16(off + 2) != code) continue;
        if (const WORD id = papers.U16(off + 4)) return m.Text(id);
        // The first record with the code decides; if it has no text ID, the general texts below
        // are used.
        break;
    }
    return m.Text(code == DefaultPaperCode(model) ? 8100 : 20017);
}

BOOL PreCheckPrinterState(const ModelBinding* model, PortInfo* port, DEVMODEW* dm,
                          PrivateDevmode* priv, Messages& m, drv::Target target) {
    constexpr UINT kCaption = 20021;
    // The output paper wins when set. CopyProfileSettings zeroes it for a profile without a
    // layout, and dmPaperSize then stands.
    const WORD paper =
        priv->outputPaperSize ? priv->outputPaperSize : static_cast<WORD>(dm->dmPaperSize);
    const WORD tray = static_cast<WORD>(dm->dmDefaultSource);
    ModelAnswer head(model, MI_PRIOR_CHECK, 0, 1);
    if (!head.Has(0, 8)) return TRUE;
    const BYTE switches = head.U8(4);
    // Index 0 would ask for every record: no paper or tray has that id.
    ModelAnswer paperRecord(model, MI_PRIOR_CHECK, paper ? paper : 0xFFFF, 2);
    ModelAnswer trayRecord(model, MI_PRIOR_CHECK, tray ? tray : 0xFFFF, 4);
    outside::PreCheckRequest request{};
    request.paperCode = DefaultPaperCode(model);
    // Bit 0 enables the comparison with the loaded paper, so a job paper without a code of its own
    // is still compared, under the default code.
    request.paperFlags = 1;
    if (paperRecord.U16(8)) {
        request.paperCode = paperRecord.U16(10);
        request.paperFlags = paperRecord.U32(4);
    }
    if (!trayRecord.U16(8)) return TRUE;  // nothing to ask of the device
    request.trayCode = trayRecord.U16(10);
    const DWORD trayFlags = trayRecord.U32(4);

    HMODULE library = LoadModule(model, MODULE_PRECHECK_LIBRARY);
    if (!library) return TRUE;
    auto check = reinterpret_cast<outside::PFN_MPPreCheck>(GetProcAddress(library, "MPPreCheck"));
    if (!check) {
        FreeLibrary(library);
        return TRUE;
    }
    const UINT style = QuestionStyle(nullptr, target);
    auto ask = [&](const std::u16string& text) {
        return m.Show(nullptr, kCaption, text, style) == IDYES;
    };
    outside::PreCheckStatus status{};
    BOOL result = TRUE;
    UINT message = 0;
    // The order is the priority: the first condition that holds picks the message. A code whose
    // switch is off falls through to the last branch, so 99 with its switch off can still end in a
    // paper question or in none.
    if (check(port->block, &request, &status) != 0) {
        message = 20012;
    } else if (status.state == 5 && (switches & kSwitchState5)) {
        message = 20007;
    } else if (status.code == 3 && (trayFlags & kTrayReportsJam)) {
        message = 20011;
    } else if (status.code == 98 && (switches & kSwitchNoToner) && priv->colorMode != 1) {
        // No colour toner: printing in grayscale is offered.
        result = ask(m.Text(20018));
        if (result) {
            // These edits reach the caller's DEVMODE through the pointers. With colorMode at 1, a
            // repeated check no longer enters this branch.
            priv->colorMode = 1;
            priv->colorGrayFlag = 1;
            dm->dmICMMethod = 1;
        }
        FreeLibrary(library);
        return result;
    } else if (status.code == 99 && (switches & kSwitchCode99)) {
        message = 20012;
    } else if (status.code == -2 && (switches & kSwitchNoToner)) {
        message = 20010;
    } else if (status.code == -1 && (switches & kSwitchCodeMinus1)) {
        message = 20013;
    } else {
        ModelAnswer autoTray(model, MI_PRIOR_CHECK, 1, 5);
        // Cleared once a branch below has settled the outcome, so that codes 1 and 2 cannot
        // replace its message.
        bool codeChecks = true;
        if (request.trayCode == autoTray.U16(2)) {
            if (status.detail == 1 && (trayFlags & kTrayReportsMissing)) {
                ModelAnswer sources(model, MI_PAPER_SOURCES, 0, 1);
                bool manualFeed = false;
                for (uint64_t off = 0; sources.Has(off, 4); off += 4)
                    manualFeed = manualFeed || sources.U16(off) == 4;
                message = manualFeed ? 20014 : 20029;
                codeChecks = false;
            }
        } else if (request.paperFlags & 1) {
            ModelAnswer anySize(model, MI_PRIOR_CHECK, 13, 3);
            if (status.loadedPaper == anySize.U16(2)) {
                // For this paper value only code 2 goes on to its own message, 20008; any other
                // code, 0 included, becomes 20012.
                if (status.code != 2) {
                    message = 20012;
                    codeChecks = false;
                }
            } else if (status.loadedPaper != request.paperCode) {
                // A mismatch is settled by this one question, which names both papers; codes 1 and
                // 2 are then not looked at.
                const std::u16string text =
                    Replace(m.Text(20015), JobPaperName(model, paper, dm, priv, m),
                            LoadedPaperName(model, status.loadedPaper, m));
                result = ask(text) ? TRUE : FALSE;
                FreeLibrary(library);
                return result;
            }
        }
        if (codeChecks) {
            if (status.code == 1)
                message = 20009;
            else if (status.code == 2)
                message = 20008;
        }
    }
    // Zero means nothing to report, and result keeps its initial TRUE.
    if (message) result = ask(m.Text(message)) ? TRUE : FALSE;
    FreeLibrary(library);
    return result;
}

}  // namespace

BOOL CheckPriorPrint(HANDLE printer, HWND owner, const WCHAR* portName, DEVMODEW* devmode,
                     PrivateDevmode* priv, const ModelSpecFile* image, int mode,
                     HMODULE currentResources, drv::Target target) {
    // Without the job's settings there is nothing to check against.
    if (!devmode || !priv || !image) return TRUE;
    if (!(priv->modelFeatures3 & MF3_PRIOR_CHECK) || priv->printerStatusCheck == 0) return TRUE;
    ModelBinding model{};
    model.image = const_cast<ModelSpecFile*>(image);
    model.library = pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary);
    if (!model.library) return TRUE;
    PortInfo port{};
    GetPortInfo(&model, portName, &port);
    {
        ModelAnswer kinds(&model, MI_PRIOR_CHECK, 0, 1);
        DWORD word = kinds.U32(0);
        if (kinds.Has(0, 4)) ApplyDefaultPortKinds(&model, &word);
        if (!kinds.Has(0, 4) || !IsPortKindSupported(&port, word)) {
            // Once GetPortInfo has run, each way out must clear the port and free the model
            // library.
            ClearPortInfo(&port);
            FreeLibrary(model.library);
            return TRUE;
        }
    }
    HMODULE resources = nullptr;
    if (mode == kPriorCheckAtPrintTime)
        resources = pclscript::LoadDriverModule(printer, image, pclscript::kResourceLibrary);
    BOOL result = TRUE;
    {
        // The enclosing block destroys this object before the resource library it may read from is
        // freed.
        Messages messages(resources ? resources : currentResources);
        // In mode 0, a model without the department counter is asked nothing and the call returns
        // TRUE.
        if (priv->modelFeatures1 & MF1_DEPT_COUNTER) {
            result = CheckDeptCodeWithDevice(&model, owner, &port, priv, messages, target);
            if (result && mode == kPriorCheckAtPrintTime)
                result = PreCheckPrinterState(&model, &port, devmode, priv, messages, target);
        } else if (mode == kPriorCheckAtPrintTime) {
            result = PreCheckPrinterState(&model, &port, devmode, priv, messages, target);
        }
    }
    if (resources) FreeLibrary(resources);
    ClearPortInfo(&port);
    FreeLibrary(model.library);
    return result;
}

}  // namespace uispec
