// sheetshot: a property sheet of the UI library opened over a model, as the
// printer interface library will open it, its pages drawn to PNG or driven by
// a steps file; the DEVMODE that OK gives is written out.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "steps.h"
#include "tools/common/page_files.h"
#include "tools/testing/user_devmode.h"
#include "uispec/testing/held_printer.h"
#include "uispec/testing/model_sheet.h"
#include "winplat/compstui.h"
#include "winplat/host.h"
#include "winplat/open_sandbox.h"
#include "winplat/host_spooler.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace {

namespace fs = std::filesystem;
namespace ui = winplat::test::ui;

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

const char kUsage[] =
    "usage: sheetshot --model NAME|FILE.SPC [--sheet preferences|properties]\n"
    "                 [--devmode FILE] [--read-only] [--setting KEY=VALUE]...\n"
    "                 [--root SANDBOX [--printer NAME] [--as-document]]\n"
    "                 [--steps FILE.json]\n"
    "                 [--user-file FILE]... [--dependent-file NAME]...\n"
    "                 [--file-time NAME=SECONDS]... OUTDIR\n"
    "Opens the printing preferences (default) or the printer properties of a\n"
    "printer of the model in a sandbox. Without --root the sandbox is a\n"
    "temporary one with a printer of the model registered afresh. With --root\n"
    "SANDBOX (kept) the printer the sandbox holds is opened as a program opens\n"
    "it, as it is, so what an earlier run or regprinter set stays: the one\n"
    "printer there, or the one --printer names when it holds several (a name it\n"
    "does not hold is refused, exit 1). --model is then optional, and a model\n"
    "other than the printer's is refused (exit 1), as are --dependent-file and\n"
    "--file-time (they change a registration and its driver folder). Only a\n"
    "sandbox without a printer gets one registered, named --printer NAME\n"
    "(\"Office Printer\" by default), which needs --model; a name that regprinter\n"
    "refuses (blanks at either end, invisible characters...) is refused alike\n"
    "(exit 1, saying why). A sandbox whose user\n"
    "settings file (or the machine's) cannot be read whole is refused before\n"
    "anything is shown (exit 1), naming the file; so is one its user cannot\n"
    "read (\"Permission denied\", naming the folder), one whose IDs and\n"
    "password are sealed with another account's key, and, for the user's own\n"
    "preferences, one where this account cannot store all that OK stores.\n"
    "With --root the printing preferences are the user's, as the printer's\n"
    "folder opens them: the sheet starts from the user's own DEVMODE of the\n"
    "printer (the printer's own until the user has one), and OK stores what\n"
    "it gives as that user's, so the next run and every drvprint --root job\n"
    "start from it (the job information only as the sheet's save of it keeps\n"
    "it; not with --read-only). --as-document opens them as a program opens a\n"
    "document's instead, from --devmode FILE or the printer's DEVMODE, and\n"
    "stores nothing; --devmode FILE beside --root opens that document too.\n"
    "Without steps, each page in tab order is drawn to OUTDIR/page-N.png and\n"
    "listed as \"N<TAB>title<TAB>file\"; the sheet\n"
    "is then cancelled. With steps, they run in order (pages by title or by tab\n"
    "number from 1), dialogs, message boxes and open and save file dialogs (by\n"
    "title, with a path) are answered as the file says, a\n"
    "sheet still open ends with OK, and the DEVMODE it gave is written to\n"
    "OUTDIR/devmode.bin and OUTDIR/devmode.txt (the job IDs and password only as\n"
    "their length in '*'); steps that end with cancel give none, as a run\n"
    "without steps does. Every run first removes the two files and the\n"
    "page-N.png files an earlier run left in OUTDIR (a link of such a name\n"
    "goes, not what it names), and nothing else. --user-file lays a file into\n"
    "the model's per-user folder (overlay files, a watermark file);\n"
    "--dependent-file names a file of the driver folder as one of the driver's\n"
    "dependent files; --file-time gives\n"
    "a file of the driver folder its time of last write (seconds since 1970,\n"
    "UTC; with --setting tz=MINUTES the shown dates stay the same on any\n"
    "machine). Exit 0; 1 when the sheet did not\n"
    "open, an action was refused (an OK that leaves the sheet open among them:\n"
    "the page holding it and what its message box said are named and nothing\n"
    "is written), modal UI went\n"
    "unanswered or a file could not be written; 2 for usage and steps file errors.\n"
    "The steps file's actions (page, click, type, replace, select, shot, ok,\n"
    "cancel), its answers and how to find a page's control IDs: README.md,\n"
    "\"sheetshot and its steps files\".\n";

struct Options {
    std::string model, devmode, root, printer, steps, out;
    bool properties = false, readOnly = false, asDocument = false;
    std::vector<std::string> settings;
    std::vector<std::string> userFiles, dependentFiles;
    std::vector<std::pair<std::string, int64_t>> fileTimes;
};

// A file name without a folder.
bool IsBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

// NAME=SECONDS, the seconds as a whole number from 0 to 2^32 - 1.
bool ParseFileTime(const std::string& v, std::pair<std::string, int64_t>* out) {
    const size_t eq = v.find('=');
    if (eq == std::string::npos || !IsBareName(v.substr(0, eq))) return false;
    const std::string digits = v.substr(eq + 1);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int64_t seconds = std::stoll(digits);
    if (seconds > 0xFFFFFFFFll) return false;
    *out = {v.substr(0, eq), seconds};
    return true;
}

// The usage in one line, which a usage error prints: the whole help would
// scroll the error away.
const char kSynopsis[] =
    "usage: sheetshot --model NAME|FILE.SPC | --root SANDBOX [OPTION...] OUTDIR\n";

int Usage(const std::string& why) {
    std::cerr << "sheetshot: " << why << "\n"
              << kSynopsis << "Run 'sheetshot --help' for every option.\n";
    return kExitUsage;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// What went wrong in a step, with where.
struct Run {
    std::string outDir;
    std::vector<std::string> failures;
    // What answers the run's modal UI, with the history of what was shown.
    const ui::Script* script = nullptr;
    void Fail(const std::string& what) { failures.push_back(what); }
};

bool Shot(Run& run, HWND window, const std::u16string& name) {
    const std::string file = run.outDir + "/" + Narrow(name) + ".png";
    ui::Image image = ui::Render(window);
    if (image.pixels.empty() || !ui::SavePng(image, file)) {
        run.Fail("cannot write " + file);
        return false;
    }
    return true;
}

HWND Control(HWND root, ui::PrinterSheet* sheet, int id) {
    if (sheet)
        if (HWND h = sheet->Find(id)) return h;
    return ui::Find(root, id);
}

// OK pressed; a sheet that stays open refused it (a page held it, having
// said why in its box): that is a failure naming the page shown and what its
// box said, whether a rule of the steps answered the box or nothing did.
bool PressOk(Run& run, ui::PrinterSheet& sheet) {
    const size_t before = run.script ? run.script->History().size() : 0;
    if (!sheet.Ok()) return false;
    if (sheet.Closed()) return true;
    const std::vector<std::u16string> titles = sheet.PageTitles();
    const int page = sheet.CurrentPage();
    const std::u16string title =
        page >= 0 && static_cast<size_t>(page) < titles.size() ? titles[page] : u"?";
    std::string said;
    if (run.script) {
        const std::vector<ui::Modal>& shown = run.script->History();
        for (size_t i = before; i < shown.size(); ++i) {
            if (!shown[i].messageBox) continue;
            std::string text = Narrow(shown[i].text);
            std::replace(text.begin(), text.end(), '\n', ' ');
            said += (said.empty() ? ", which said \"" : "; \"") + text + "\"";
        }
    }
    run.Fail("OK refused: the sheet stayed open on the page \"" + Narrow(title) + "\"" + said);
    return false;
}

// One action in a window (a page of the sheet or a dialog).
bool Act(Run& run, const sheetshot::Action& a, HWND root, ui::PrinterSheet* sheet) {
    using A = sheetshot::Action;
    switch (a.kind) {
        case A::kPage:
            if (!sheet) return false;
            return a.pageIndex ? sheet->SelectPage(a.pageIndex - 1) : sheet->SelectPage(a.text);
        case A::kClick:
            return ui::Click(Control(root, sheet, a.id));
        case A::kType:
            return ui::Type(Control(root, sheet, a.id), a.text);
        case A::kReplace:
            return ui::Replace(Control(root, sheet, a.id), a.text);
        case A::kSelect: {
            HWND c = Control(root, sheet, a.id);
            if (a.by == A::kByText) return ui::Select(c, a.text);
            if (a.by == A::kByIndex) return ui::SelectIndex(c, static_cast<int>(a.index));
            return ui::SelectData(c, static_cast<ULONG_PTR>(a.data));
        }
        case A::kShot: {
            HWND w = a.id ? Control(root, sheet, a.id) : root;
            if (!w) return false;
            return Shot(run, w, a.text);
        }
        case A::kOk:
            return sheet && PressOk(run, *sheet);
        case A::kCancel:
            return sheet && sheet->Cancel();
    }
    return false;
}

int Main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--model") {
            if (!value(&o.model)) return Usage("--model needs a value");
        } else if (a == "--sheet") {
            if (!value(&v)) return Usage("--sheet needs a value");
            if (v == "properties")
                o.properties = true;
            else if (v != "preferences")
                return Usage("--sheet is preferences or properties");
        } else if (a == "--devmode") {
            if (!value(&o.devmode)) return Usage("--devmode needs a file");
        } else if (a == "--read-only") {
            o.readOnly = true;
        } else if (a == "--as-document") {
            o.asDocument = true;
        } else if (a == "--setting") {
            if (!value(&v) || v.find('=') == std::string::npos)
                return Usage("--setting needs KEY=VALUE");
            const size_t eq = v.find('=');
            o.settings.push_back(v.substr(0, eq) + " = " + v.substr(eq + 1));
        } else if (a == "--root") {
            if (!value(&o.root)) return Usage("--root needs a folder");
        } else if (a == "--printer") {
            if (!value(&o.printer) || o.printer.empty()) return Usage("--printer needs a name");
        } else if (a == "--user-file") {
            if (!value(&v)) return Usage("--user-file needs a file");
            o.userFiles.push_back(v);
        } else if (a == "--dependent-file") {
            if (!value(&v) || !IsBareName(v)) return Usage("--dependent-file needs a file name");
            o.dependentFiles.push_back(v);
        } else if (a == "--file-time") {
            std::pair<std::string, int64_t> t;
            if (!value(&v) || !ParseFileTime(v, &t)) return Usage("--file-time needs NAME=SECONDS");
            o.fileTimes.push_back(t);
        } else if (a == "--steps") {
            if (!value(&o.steps)) return Usage("--steps needs a file");
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return kExitOk;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a);
        } else if (o.out.empty()) {
            o.out = a;
        } else {
            return Usage("one output folder only");
        }
    }
    if (o.model.empty() && o.root.empty()) return Usage("--model is required");
    if (!o.printer.empty() && o.root.empty())
        return Usage("--printer names a printer of the sandbox --root gives");
    if (o.out.empty()) return Usage("OUTDIR is required");
    if (o.asDocument && o.properties)
        return Usage("--as-document opens the printing preferences, not the printer properties");
    // The user's own preferences: a kept sandbox's printing preferences,
    // unless they are asked for as a program's document. A program's DEVMODE
    // (--devmode) is its document's, so the sheet then opens as that document.
    const bool usersOwn = !o.root.empty() && !o.properties && !o.asDocument && o.devmode.empty();
    // Without --root the sheet is shown in a sandbox made in TMPDIR.
    if (o.root.empty()) {
        if (const std::string cause = winplat::host::WhyNoTemporarySandbox(); !cause.empty()) {
            std::cerr << "sheetshot: " << cause << "\n";
            return kExitUsage;
        }
    }

    sheetshot::Steps steps;
    const bool stepped = !o.steps.empty();
    if (stepped) {
        std::string text, why;
        if (!ReadFile(o.steps, &text)) return Usage("cannot read " + o.steps);
        if (!sheetshot::ParseSteps(text, &steps, &why)) return Usage(o.steps + ": " + why);
    }
    std::vector<uint8_t> devmode;
    if (!o.devmode.empty()) {
        std::string bytes;
        if (!ReadFile(o.devmode, &bytes)) return Usage("cannot read " + o.devmode);
        // A DEVMODE shorter than its own header is no DEVMODE.
        if (bytes.size() < offsetof(DEVMODEW, dmFields)) return Usage(o.devmode + ": too short");
        devmode.assign(bytes.begin(), bytes.end());
        auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
        // The sheet reads what the DEVMODE claims: never more than the file holds.
        if (static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra > devmode.size())
            return Usage(o.devmode + ": its sizes claim more than the file holds");
    }
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (!fs::is_directory(o.out)) {
        std::cerr << "sheetshot: cannot make " << o.out << "\n";
        return kExitFailed;
    }

    Run run;
    run.outDir = o.out;
    ui::SetFailureHandler([&](const std::string& f) { run.Fail(f); });
    ui::Script script;
    run.script = &script;
    for (const sheetshot::DialogAnswer& d : steps.dialogs) {
        ui::Responder respond = [&run, d](HWND window, const ui::Modal& shown) {
            if (d.hasCaption && shown.caption != d.caption) return;
            for (size_t k = 0; k < d.actions.size(); ++k)
                if (!Act(run, d.actions[k], window, nullptr))
                    run.Fail("dialog action " + std::to_string(k + 1) + " refused");
        };
        if (d.hasTemplate)
            script.OnDialog(d.templateId, respond);
        else
            script.OnCaption(d.caption, respond);
    }
    for (const sheetshot::BoxAnswer& b : steps.messageBoxes) script.OnMessageBox(b.match, b.answer);
    // Open and save dialogs by their title; one without an answer is cancelled.
    ui::FileResponder answerFile =
        [files = steps.fileDialogs](const ui::FileRequest& r) -> std::optional<ui::FileChoice> {
        for (const sheetshot::FileAnswer& f : files) {
            if (f.title != r.title) continue;
            ui::FileChoice choice;
            choice.path = f.path;
            return choice;
        }
        return std::nullopt;
    };
    script.OnOpenFile(answerFile);
    script.OnSaveFile(answerFile);

    // A kept sandbox's own printer is the one opened: the one it holds, or
    // the one named among several. Only a sandbox without any gets one.
    std::string printerName = o.printer;
    if (!o.root.empty()) {
        const std::string root = fs::absolute(o.root).string();
        if (DWORD err = winplat::host::CheckSandboxRoot(root))
            return Usage(winplat::host::WhyNotASandboxRoot(o.root, err));
        // A printer --printer names is registered by the spooler's rule for
        // every registration, as regprinter's: refused before a sandbox that
        // is not there yet is made.
        const std::string badName =
            o.printer.empty() ? "" : winplat::spooler::WhyPrinterNameRefused(o.printer);
        if (!badName.empty() && !fs::exists(root, ec)) {
            std::cerr << "sheetshot: " << badName << "\n";
            return kExitFailed;
        }
        fs::create_directories(root, ec);
        if (!fs::is_directory(root)) {
            std::cerr << "sheetshot: cannot make the sandbox " << o.root << "\n";
            return kExitFailed;
        }
        // Its settings are what the sheet shows and its OK stores: they are
        // checked with the sheet's own user (--setting user=NAME).
        const opensandbox::Opened opened =
            opensandbox::Open(root, opensandbox::Use::kUses, "the sheet was not opened", o.settings,
                              "a user of its own is --setting user=NAME");
        switch (opened.refusal) {
            case opensandbox::Refusal::kNone:
                break;
            case opensandbox::Refusal::kNoSandbox:
                return Usage(opened.why);
            case opensandbox::Refusal::kSetting:
            case opensandbox::Refusal::kUnreadable:
            case opensandbox::Refusal::kDamaged:
            case opensandbox::Refusal::kOtherAccount:
                std::cerr << "sheetshot: " << opened.why << "\n";
                return kExitFailed;
        }
        const std::vector<std::string> held = winplat::spooler::PrinterNames();
        switch (heldprinter::PickPrinter(held, o.printer, &printerName)) {
            case heldprinter::Pick::kFound:
                break;
            case heldprinter::Pick::kNone:
                if (o.model.empty())
                    return Usage("--model is required: the sandbox holds no printer to open");
                if (!badName.empty()) {
                    std::cerr << "sheetshot: " << badName << "\n";
                    return kExitFailed;
                }
                break;
            case heldprinter::Pick::kSeveral:
                std::cerr << "sheetshot: the sandbox holds " << held.size() << " printers ("
                          << heldprinter::NameList(held) << "): name one with --printer\n";
                return kExitFailed;
            case heldprinter::Pick::kUnknown:
                std::cerr << "sheetshot: "
                          << heldprinter::WhyNoPrinter("the sandbox", o.printer, held) << "\n";
                return kExitFailed;
        }
        // Code another account may have put in the driver folder would run
        // as this one.
        if (!held.empty()) {
            if (const std::string untrusted =
                    winplat::spooler::WhyPrinterDriverNotTrusted(root, printerName);
                !untrusted.empty()) {
                std::cerr << "sheetshot: " << untrusted << ": the sheet was not opened\n";
                return kExitFailed;
            }
        }
        // The sheet opens from the user's DEVMODE: one another account may
        // have written is not shown (nor stored over).
        if (usersOwn && !held.empty()) {
            if (const std::string notOwn = winplat::spooler::WhyUserDevmodeNotOwn(printerName);
                !notOwn.empty()) {
                std::cerr << "sheetshot: " << notOwn << "; the sheet was not opened\n";
                return kExitFailed;
            }
        }
        // The OK stores the job information and the DEVMODE in the user's
        // settings: an account that may not write them would store neither.
        if (usersOwn && !o.readOnly && !held.empty()) {
            if (const std::string why = opensandbox::WhyCannotStoreUserSettings(printerName);
                !why.empty()) {
                std::cerr << "sheetshot: this account cannot store the printing preferences of \""
                          << printerName << "\" as the sandbox's user (" << why
                          << "): the sheet was not opened; a user of its own is --setting "
                             "user=NAME\n";
                return kExitFailed;
            }
        }
    }

    uispec::testing::ModelSheetOptions mo;
    mo.openHeld = !o.root.empty();
    if (!printerName.empty()) mo.printerName = printerName;
    const bool spc = o.model.size() > 4 && (o.model.compare(o.model.size() - 4, 4, ".SPC") == 0 ||
                                            o.model.compare(o.model.size() - 4, 4, ".spc") == 0);
    mo.model = spc ? fs::absolute(o.model).string() : o.model;  // "": the held printer's
    mo.buildDriverDir = DRV_DRIVER_DIR;
    mo.kind =
        o.properties ? ui::SheetKind::kPrinterProperties : ui::SheetKind::kPrintingPreferences;
    mo.devmodeIn = devmode;
    if (o.readOnly)
        mo.mode = o.properties ? 1u /* DPS_NOPERMISSION */
                               : DM_IN_PROMPT | DM_OUT_BUFFER | 0x20u /* DM_NOPERMISSION */ |
                                     (devmode.empty() ? 0u : DM_IN_BUFFER);
    mo.settings = o.settings;
    for (const std::string& f : o.userFiles) {
        if (!fs::is_regular_file(f)) return Usage("cannot read " + f);
        mo.userFiles.push_back({f, fs::path(f).filename().string()});
    }
    mo.dependentFiles = o.dependentFiles;
    mo.fileTimes = o.fileTimes;
    mo.root = o.root.empty() ? "" : fs::absolute(o.root).string();
    mo.deferOpen = usersOwn;
    uispec::testing::ModelSheet sheet(mo);
    if (!sheet.Ready()) {
        std::cerr << "sheetshot: " << sheet.Error() << "\n";
        return kExitFailed;
    }
    std::unique_ptr<opensandbox::SettingsFileKept> settingsBefore;
    if (usersOwn) {
        if (!o.readOnly) settingsBefore = std::make_unique<opensandbox::SettingsFileKept>();
        // As the printer's folder opens them: from the user's own DEVMODE,
        // else (none stored yet) the printer's, which the library starts
        // from when it is given none.
        sheet.SetDevmodeIn(userdevmode::Read(sheet.Printer()));
        sheet.Open();
    }
    if (!sheet.Opened()) {
        std::cerr << "sheetshot: the sheet did not open (error " << sheet.Sheet().Error() << ")\n";
        for (const std::string& f : run.failures) std::cerr << "  " << f << "\n";
        return kExitFailed;
    }
    ui::PrinterSheet& ps = sheet.Sheet();

    // The DEVMODE files and page pictures in OUTDIR are this run's or none:
    // one an earlier run left would pass for what this one gave (a sheet of
    // 2 pages drawn where one of 7 was would show 5 pages of the other). The
    // --devmode file the run started from stays: it is the user's input,
    // read already.
    for (const char* name : {"/devmode.bin", "/devmode.txt"}) {
        std::error_code ec;
        if (!o.devmode.empty() && fs::equivalent(o.devmode, o.out + name, ec)) continue;
        if (!fs::remove(o.out + name, ec) && ec) {
            std::cerr << "sheetshot: cannot remove " << o.out << name << ": " << ec.message()
                      << "\n";
            return kExitFailed;
        }
    }
    if (const std::string why = pagefiles::RemovePages(o.out, 1); !why.empty()) {
        std::cerr << "sheetshot: " << why << "\n";
        return kExitFailed;
    }
    if (!stepped) {
        const std::vector<std::u16string> titles = ps.PageTitles();
        for (size_t i = 0; i < titles.size(); ++i) {
            if (!ps.SelectPage(static_cast<int>(i))) {
                std::cerr << "sheetshot: page " << i + 1 << " refused\n";
                return kExitFailed;
            }
            const std::string file = pagefiles::PageName(i + 1, 1);
            const std::string stem = file.substr(0, file.size() - 4);
            if (!Shot(run, ps.Window(), std::u16string(stem.begin(), stem.end()))) {
                std::cerr << "sheetshot: " << run.failures.back() << "\n";
                return kExitFailed;
            }
            std::cout << i + 1 << "\t" << Narrow(titles[i]) << "\t" << file << "\n";
        }
        ps.Cancel();
        if (!run.failures.empty()) {
            for (const std::string& f : run.failures) std::cerr << "sheetshot: " << f << "\n";
            return kExitFailed;
        }
        return kExitOk;
    }

    bool cancelled = false;
    for (size_t i = 0; i < steps.steps.size(); ++i) {
        const size_t before = run.failures.size();
        cancelled = steps.steps[i].kind == sheetshot::Action::kCancel;
        const bool done = !ps.Closed() && Act(run, steps.steps[i], ps.Window(), &ps);
        if (!done || run.failures.size() != before) {
            std::cerr << "sheetshot: step " << i + 1 << " refused";
            if (run.failures.size() != before) std::cerr << ": " << run.failures.back();
            std::cerr << "\n";
            return kExitFailed;
        }
    }
    if (!ps.Closed() && !PressOk(run, ps)) {
        std::cerr << "sheetshot: "
                  << (run.failures.empty() ? std::string("OK refused") : run.failures.back())
                  << "\n";
        return kExitFailed;
    }
    if (!run.failures.empty()) {
        for (const std::string& f : run.failures) std::cerr << "sheetshot: " << f << "\n";
        return kExitFailed;
    }
    // OK stores the preferences as the user's; a sheet a step cancelled, or
    // one the user may not change, stores nothing.
    if (usersOwn && !o.readOnly && ps.Result() == CPSUI_OK) {
        if (DWORD err = userdevmode::Store(sheet.Printer(), sheet.Devmode())) {
            std::cerr << "sheetshot: cannot store the printing preferences as the user's (error "
                      << err << ")"
                      << (settingsBefore && settingsBefore->PutBack()
                              ? "; the user's settings were left as they were"
                              : "; the user's settings file may hold part of them")
                      << "\n";
            return kExitFailed;
        }
    }
    // A cancelled sheet gave no DEVMODE: whatever it holds is not the user's.
    if (cancelled) return kExitOk;
    // The job secrets never reach a file: both forms give their length only.
    const std::vector<uint8_t> out = uispec::testing::MaskSecrets(sheet.Devmode());
    {
        std::ofstream bin(o.out + "/devmode.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(out.data()),
                  static_cast<std::streamsize>(out.size()));
        std::ofstream txt(o.out + "/devmode.txt");
        txt << uispec::testing::DescribeDevmode(out);
        if (!bin || !txt) {
            std::cerr << "sheetshot: cannot write the DEVMODE into " << o.out << "\n";
            return kExitFailed;
        }
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    return Main(argc, argv);
}
