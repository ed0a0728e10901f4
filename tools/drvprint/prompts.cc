#include "tools/drvprint/prompts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/drv_target.h"
#include "mdlspec/modelspec.h"
#include "tools/drvprint/host_files.h"
#include "mdlspec/src/query.h"
#include "winplat/host.h"
#include "winplat/ui_testing.h"

namespace drvprint {

namespace fs = std::filesystem;

const char kPromptUsage[] =
    "Print-time prompts: --job-type none|check|mailbox|secure|memory|confidential\n"
    "sets the job type (one the model does not offer: exit 2); --ask LIST\n"
    "(comma-separated) asks at print time for: ids (the job type's IDs; needs a\n"
    "job type that has IDs to ask), dept (the department ID); user and job (the\n"
    "user and job name) are refused (exit 2): alone they ask nothing, and the\n"
    "combined prompt keeps its job-information group hidden. With --root the\n"
    "printer's user's stored settings decide what is asked: an --ask they do\n"
    "not ask already is refused (exit 2). The prompt program\n"
    "shows the dialogs; --ui-script FILE answers them (the window system's\n"
    "script format; unreadable or over 16 MB: exit 2) and their history is\n"
    "written beside FILE as NAME.history.json, readable by its owner alone (a\n"
    "failed step gives an edit's text as its length only); a history that\n"
    "cannot be written is warned of and the job printed all the same. Without\n"
    "a script every dialog is cancelled and\n"
    "every message box answered No. What a prompt left unanswered does depends\n"
    "on the prompt: the job type's ID prompt and the combined prompt (IDs and\n"
    "department ID in one, LXC4530) have a Cancel, and a job whose prompt is\n"
    "cancelled or fails leaves OUTPUT as it was (makes none where there was\n"
    "none) and exits 1, naming the prompt cancelled by its caption; the\n"
    "department prompt alone (LX4535, LX3020) has no Cancel, and a job whose\n"
    "department ID was not given prints without it.\n"
    "A hold job is never sent with an ID or a password it asks for empty: such\n"
    "a job is refused (exit 2, naming the field) unless it is asked at print\n"
    "time, since no option carries one and the driver takes none from a\n"
    "--devmode file (sheetshot's hold them masked, as asterisks). Most job types\n"
    "ask it only with --ask ids (mailbox, secure mailbox, and confidential print\n"
    "on LXC4530); a type whose model asks it every time asks by itself\n"
    "(confidential print on LX4535); check then print asks none at print time:\n"
    "the driver sends the user ID its user stored on the Job Type page, so it\n"
    "prints with --root on a printer whose user stored one there, and is refused\n"
    "elsewhere. Memory print sends no ID. A --devmode\n"
    "file's department ID is not sent either: with the department counter on it\n"
    "must be asked (--ask dept).\n";

std::vector<uint64_t> ModelAnswer(const ModelSpecFile* spec, WORD id, WORD index, DWORD selector,
                                  DWORD* size) {
    DWORD need = 0, count = 0;
    const DWORD probe =
        mdlspec::GetMyPrinterInfo({spec, id, index, selector, nullptr, &need, &count});
    *size = 0;
    if ((probe != 0 && probe != mdlspec::kTooSmall) || need == 0) return {};
    std::vector<uint64_t> block(need / 8 + 1);
    DWORD got = need;
    if (mdlspec::GetMyPrinterInfo({spec, id, index, selector, block.data(), &got, &count}) != 0 ||
        got > need)
        return {};
    *size = got;
    return block;
}

namespace {

constexpr DWORD kAskIdsFlag = 0x1;  // PrivateDevmode.jobTypeFlags
constexpr WORD kDeptCounterOn = 0x1, kDeptAskAtPrint = 0x4,
               kDeptAskedAtPrint = kDeptCounterOn | kDeptAskAtPrint;
constexpr BYTE kCombinedPrompt = 0x40;  // platform flags, byte 4
constexpr DWORD kDeptCounterAndAsk = 0x11;

// Job types by their option names (index: the type), with the model's
// record of each and its bit in PrivateDevmode.modelFeatures1, which the
// model library sets where the model offers the type and the Job Type page
// shows it by.
struct JobType {
    const char* name;
    WORD record;
    DWORD offered;
};
constexpr JobType kJobTypes[] = {
    {"none", 0, 0},
    {"check", MI_JOB_CHECK_THEN_PRINT, MF1_JOB_CHECK_THEN_PRINT},
    {"mailbox", MI_JOB_MAILBOX, MF1_JOB_MAILBOX},
    {"secure", MI_JOB_SECURE_MAILBOX, MF1_JOB_SECURE_MAILBOX},
    {"memory", MI_JOB_MEMORY_PRINT, MF1_JOB_MEMORY_PRINT},
    {"confidential", MI_JOB_CONFIDENTIAL_PRINT, MF1_JOB_CONFIDENTIAL_PRINT}};
// A job type's record flags: its user ID or password is asked (0x2, 0x4)
// at print time (0x80); with 0x100 only when the user says so (--ask ids),
// without it every time. 0x40: the type needs neither.
constexpr DWORD kIdAsked = 0x2, kPasswordAsked = 0x4, kIdsAsked = 0x6, kIdsAskedAtPrint = 0x80,
                kAskedWhenTold = 0x100, kNoIdFields = 0x40;
// The units a job type's record may need (its u32 at +4).
struct Unit {
    DWORD bit;
    const char* name;
};
constexpr Unit kUnits[] = {
    {0x1, "a hard disk"}, {0x2, "a memory module"}, {0x4, "a duplex unit"}, {0x8, "a finisher"}};
// The PJL items that carry a hold job's ID and its password.
constexpr DWORD kPjlIdItem = 17, kPjlPasswordItem = 18;

// A u32 of a model answer (0 when the answer is absent or short).
DWORD ModelWord(const ModelSpecFile* spec, WORD id, WORD index, DWORD selector, size_t at,
                bool* present = nullptr) {
    DWORD size = 0;
    const std::vector<uint64_t> block = ModelAnswer(spec, id, index, selector, &size);
    if (present) *present = size >= at + 4;
    if (size < at + 4) return 0;
    DWORD v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(block.data()) + at, 4);
    return v;
}

// A text model answer up to its first NUL ("" when absent).
std::string ModelText(const ModelSpecFile* spec, WORD id) {
    DWORD size = 0;
    const std::vector<uint64_t> block = ModelAnswer(spec, id, 0, 1, &size);
    const auto* text = reinterpret_cast<const char*>(block.data());
    return size ? std::string(text, strnlen(text, size)) : std::string();
}

// Whether the model's PJL header carries the item.
bool HasPjlItem(const ModelSpecFile* spec, DWORD item) {
    constexpr size_t kRecord = 16;  // item, text flags, length, unused
    DWORD size = 0;
    const std::vector<uint64_t> block = ModelAnswer(spec, MI_PJL_ITEMS, 0, 3, &size);
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        DWORD v = 0;
        std::memcpy(&v, bytes + at, 4);
        if (v == item) return true;
    }
    return false;
}

// A secret as sheetshot writes it: asterisks of its length. No ID, password
// or department code is ever typed so (no input rule lets an asterisk in):
// it is emptied, so that whatever keeps the DEVMODE's secrets never sends or
// offers it. True when it was.
bool Unmask(char (&field)[32]) {
    const size_t n = strnlen(field, sizeof field);
    if (n == 0 || !std::all_of(field, field + n, [](char c) { return c == '*'; })) return false;
    std::memset(field, 0, sizeof field);
    return true;
}

}  // namespace

std::string HistoryPathFor(const std::string& script) {
    std::string base = script;
    if (base.size() > 5 && base.compare(base.size() - 5, 5, ".json") == 0)
        base.resize(base.size() - 5);
    return base + ".history.json";
}

bool ParsePromptOption(int argc, const char* const* argv, int* i, PromptOptions* o,
                       std::string* why) {
    const std::string a = argv[*i];
    if (a != "--job-type" && a != "--ask" && a != "--ui-script") return false;
    if (*i + 1 >= argc) {
        *why = a + " needs a value";
        return true;
    }
    const std::string v = argv[++*i];
    if (a == "--job-type") {
        for (WORD t = 0; t < std::size(kJobTypes); ++t)
            if (v == kJobTypes[t].name) o->jobType = t;
        if (!o->jobType)
            *why = "--job-type takes none, check, mailbox, secure, memory or confidential";
    } else if (a == "--ask") {
        size_t start = 0;
        while (start <= v.size()) {
            const size_t comma = v.find(',', start);
            const std::string item =
                v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (item == "ids")
                o->askIds = true;
            else if (item == "dept")
                o->askDept = true;
            else if (item == "user")
                o->askUser = true;
            else if (item == "job")
                o->askJob = true;
            else {
                *why = "--ask takes a list of ids, dept, user and job, not \"" + item + "\"";
                return true;
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        o->uiScript = v;
    }
    return true;
}

const char* JobTypeName(WORD type) {
    return type < std::size(kJobTypes) ? kJobTypes[type].name : "";
}

void ApplyPromptOptions(const PromptOptions& o, DriverDevmodeA* asked) {
    if (o.jobType) asked->priv.jobType = *o.jobType;
}

bool CheckPromptOptions(const PromptOptions& o, const ModelSpecFile* spec, DriverDevmodeA* revised,
                        std::string* why, bool fromFile) {
    PrivateDevmode& p = revised->priv;
    const bool known = p.jobType < std::size(kJobTypes);
    const std::string label =
        o.jobType ? "--job-type " + std::string(kJobTypes[*o.jobType].name)
                  : "the DEVMODE file's job type " + (known ? std::string(kJobTypes[p.jobType].name)
                                                            : std::to_string(p.jobType));
    // The revision keeps any job type; a type the model does not offer would
    // print as an ordinary job, its pages in the tray for anyone.
    if (o.jobType || (fromFile && p.jobType != 0)) {
        const DWORD offered = known ? kJobTypes[p.jobType].offered : 0;
        if ((o.jobType && p.jobType != *o.jobType) || !known ||
            (offered && !(p.modelFeatures1 & offered))) {
            *why = "the model does not offer " + label;
            return false;
        }
    }
    if (o.askIds) {
        if (p.jobType == 0 || p.jobType >= std::size(kJobTypes)) {
            *why = "--ask ids needs a --job-type";
            return false;
        }
        const JobType& type = kJobTypes[p.jobType];
        const DWORD flags = ModelWord(spec, type.record, 0, 1, 0);
        if (!(flags & kIdsAsked) || !(flags & kIdsAskedAtPrint)) {
            *why = std::string("the model does not offer --ask ids with --job-type ") + type.name +
                   " (the job type has no IDs to ask at print time)";
            return false;
        }
        p.jobTypeFlags |= kAskIdsFlag;
    }
    if (o.askDept) {
        if ((ModelWord(spec, MI_DEPT_CODE, 0, 1, 0) & kDeptCounterAndAsk) != kDeptCounterAndAsk) {
            *why = "the model does not offer --ask dept";
            return false;
        }
        p.deptCounterFlags |= kDeptCounterOn | kDeptAskAtPrint;
    }
    if (o.askUser || o.askJob) {
        // No prompt of the driver takes the names: alone they ask nothing,
        // and the combined prompt keeps its job-information group hidden, so
        // the job would print with the names it already has.
        const DWORD flags = ModelWord(spec, MI_PLATFORM_FLAGS, kPlatformKeyX64, 1, 4);
        *why = std::string("the model does not offer --ask ") + (o.askUser ? "user" : "job") +
               ((flags & kCombinedPrompt)
                    ? " (its combined prompt keeps the job information hidden: nothing could be "
                      "typed)"
                    : " (without a combined prompt the names are not asked)");
        return false;
    }

    Unmask(p.jobUserId);
    Unmask(p.secureBoxId);
    Unmask(p.jobPassword);
    Unmask(p.deptCode);
    return true;
}

std::string HoldFieldsSentEmpty(const ModelSpecFile* spec, const PrivateDevmode& p,
                                const std::string& label, bool sandboxPrinter) {
    if (p.jobType == 0 || p.jobType >= std::size(kJobTypes)) return {};
    const DWORD flags = ModelWord(spec, kJobTypes[p.jobType].record, 0, 1, 0);
    if (flags & kNoIdFields) return {};
    const bool askable = (flags & kIdsAsked) && (flags & kIdsAskedAtPrint);
    if (askable && (!(flags & kAskedWhenTold) || (p.jobTypeFlags & kAskIdsFlag))) return {};
    // Where the stream carries each field: the check job's ID on its PJL line
    // where the model has mailboxes; the mailbox's and the secure box's on
    // their PJL lines or their ESC commands; the confidential job's password
    // on its PJL line. Memory print sends none.
    const DWORD mf1 = p.modelFeatures1;
    const WORD type = p.jobType;
    const bool idSent = (type == 1 && HasPjlItem(spec, kPjlIdItem) &&
                         (mf1 & (MF1_JOB_MAILBOX | MF1_JOB_SECURE_MAILBOX))) ||
                        type == 2 || type == 3;
    const bool passwordSent = type == 3 || (type == 5 && HasPjlItem(spec, kPjlPasswordItem));
    std::string missing;
    if ((flags & kIdAsked) && idSent && !(type == 3 ? p.secureBoxId : p.jobUserId)[0])
        missing = type == 3 ? "box ID" : "user ID";
    if ((flags & kPasswordAsked) && passwordSent && !p.jobPassword[0])
        missing += (missing.empty() ? "" : " and ") + std::string("password");
    if (missing.empty()) return {};
    // Such a type is offered: the driver sends what its user stored on the
    // Job Type page, which a printer of the job's own never holds.
    if (!askable)
        return label + " would send its " + missing +
               " empty: the model does not ask it at print time, and the driver takes it only "
               "from its user's stored settings (the Job Type page's), never from an option or a "
               "DEVMODE file; " +
               (sandboxPrinter ? std::string("the printer's user has stored none")
                               : std::string("a job's own printer has none: print with --root on "
                                             "a sandbox's printer whose user set it there "
                                             "(sheetshot --root)"));
    return "the model does not offer " + label + " without its " + missing +
           ": the job would send it empty (no option carries one, and the driver does not take "
           "one from a DEVMODE file), " +
           (askable ? "so it must be asked at print time (--ask ids)"
                    : "and the model does not ask it at print time");
}

std::string DeptCodeNotSent(const ModelSpecFile* spec, const PrivateDevmode& p) {
    if (!(p.deptCounterFlags & kDeptCounterOn) || (p.deptCounterFlags & kDeptAskAtPrint) ||
        p.deptCode[0])
        return {};
    const bool askable =
        (ModelWord(spec, MI_DEPT_CODE, 0, 1, 0) & kDeptCounterAndAsk) == kDeptCounterAndAsk;
    return std::string(
               "the model does not offer the DEVMODE file's department ID without asking it: the "
               "job would send none (the driver does not take one from a DEVMODE file), ") +
           (askable ? "so it must be asked at print time (--ask dept)"
                    : "and the model does not ask it at print time");
}

std::string AskBeyondStoredSettings(const PromptOptions& o, const ModelSpecFile* spec,
                                    const PrivateDevmode& p, const std::string& printer) {
    // As the driver decides it: a type whose record asks its IDs at print
    // time asks them every time, or only where its user ticked the box.
    const bool knownType = p.jobType < std::size(kJobTypes);
    const DWORD flags =
        knownType && p.jobType ? ModelWord(spec, kJobTypes[p.jobType].record, 0, 1, 0) : 0;
    const bool askable = (flags & kIdsAsked) && (flags & kIdsAskedAtPrint);
    const bool idsAsked = askable && (!(flags & kAskedWhenTold) || (p.jobTypeFlags & kAskIdsFlag));
    std::string option, why;
    if (o.askIds && !idsAsked) {
        option = "ids";
        const std::string type = knownType ? kJobTypes[p.jobType].name : std::to_string(p.jobType);
        why = askable ? "they do not ask the " + type +
                            " job type's IDs (its Job Type page leaves the job type's \"Input "
                            "when printing\" unticked); to have them asked, its user ticks it "
                            "there"
                      : "they give the job type " + type +
                            ", which has no IDs to ask (as its Job Type page sets it); its user "
                            "chooses the job type there";
    } else if (o.askDept && (p.deptCounterFlags & kDeptAskedAtPrint) != kDeptAskedAtPrint) {
        // The prompt asks only with the counter on.
        option = "dept";
        why = (p.deptCounterFlags & kDeptCounterOn)
                  ? "they do not ask the department ID (its Job Type page leaves the department "
                    "counter's \"Input when printing\" unticked); to have it asked, its user "
                    "ticks it there"
                  : "its department counter is off, so nothing asks the department ID; to have "
                    "it asked, the printer's properties turn the counter on (their Device "
                    "page's \"Dept. Counter\", sheetshot --sheet properties) and its user ticks "
                    "the department counter's \"Input when printing\" on its Job Type page";
    } else {
        return {};
    }
    return "the printer \"" + printer +
           "\" asks at print time what its user's settings ask, not --ask " + option + ": " + why +
           " (sheetshot --root)";
}

std::string JobTypeUnits(const ModelSpecFile* spec, WORD type) {
    if (type == 0 || type >= std::size(kJobTypes)) return {};
    const DWORD needs = ModelWord(spec, kJobTypes[type].record, 0, 1, 4);
    std::string units;
    for (const Unit& u : kUnits)
        if (needs & u.bit) units += (units.empty() ? "" : " and ") + std::string(u.name);
    return units;
}

bool CheckUiScript(const std::string& path, std::string* text, std::string* why) {
    std::string error, cause;
    if (!ReadWhole(path, text, &cause)) {
        *why = "cannot read the UI script " + path + ": " + cause;
        return false;
    }
    if (!winplat::test::ui::CheckScriptText(*text, &error)) {
        *why = "the UI script " + path + " is unreadable: " + error;
        return false;
    }
    return true;
}

bool InstallDeptCounter(const PromptOptions& o, const ModelSpecFile* spec, std::string* why,
                        bool counterOn) {
    if (!o.askDept && !counterOn) return true;
    const std::string maker = ModelText(spec, MI_MAKER_NAME),
                      family = ModelText(spec, MI_FAMILY_NAME);
    // The installer's key is one level each for maker and family.
    if (maker.empty() || family.empty() || maker.find('\\') != std::string::npos ||
        family.find('\\') != std::string::npos) {
        *why = "the model names no maker and family for its installer's settings";
        return false;
    }
    const std::string root =
        drv::kBuildTarget == drv::Target::kX86 ? "SOFTWARE\\" : "SOFTWARE\\Wow6432Node\\";
    const std::string name = root + maker + "\\" + family;
    const std::u16string wide(name.begin(), name.end());
    HKEY key = nullptr;
    const DWORD installed = 1;
    const bool ok =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(wide.c_str()), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS &&
        RegSetValueExW(key, u"Capabilities", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&installed),
                       sizeof installed) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    if (!ok) *why = "cannot write the installer's department counter setting";
    return ok;
}

bool InstallUiScript(const PromptOptions& o, std::string* text, std::string* why) {
    std::string settings = "ui.unattended.dialog=IDCANCEL\nui.unattended.msgbox=IDNO\n";
    // Without a script of the user's, one that answers nothing: every window
    // still gets the unattended answer, and the history that the window
    // system keeps beside a script says which prompt stopped the job.
    const std::string none = "{}";
    const std::string& script = o.uiScript.empty() ? none : *text;
    // The script may hold IDs and passwords: its copy is its owner's alone.
    const std::u16string copy = o.jobFolder + u"ui.script";
    const std::string host = winplat::host::HostPathOf(copy);
    const mode_t old = umask(077);
    std::string cause;
    const bool written = WriteWhole(host, script, false, &cause);
    umask(old);
    std::error_code ec;
    fs::permissions(host, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec && cause.empty()) cause = ec.message();
    std::fill(text->begin(), text->end(), '\0');
    text->clear();
    if (written && !ec) {
        settings += "ui.script=" + fs::path(copy).string() + "\n";
    } else if (!o.uiScript.empty()) {
        *why = "cannot copy the UI script into the job's sandbox: " + cause;
        return false;
    } else {
        // The empty script only names the prompt that stops a job: the job
        // goes on without it, its prompts cancelled all the same.
        fs::remove(host, ec);
    }
    if (!winplat::host::ApplySettings(settings)) {
        *why = "the window system refused the prompt settings";
        return false;
    }
    return true;
}

bool SaveUiHistory(const PromptOptions& o, std::string* why) {
    if (o.uiScript.empty()) return true;
    // The history quotes the dialogs as they were shown: as private as the
    // sandbox's own copy.
    return CopyLogBack(HistoryPathFor(winplat::host::HostPathOf(o.jobFolder + u"ui.script")),
                       HistoryPathFor(o.uiScript), "the prompts' history", why, true, true);
}

std::string CancelledPrompt(const PromptOptions& o, std::string* lastMessage) {
    if (lastMessage) lastMessage->clear();
    std::string text;
    if (!ReadWhole(HistoryPathFor(winplat::host::HostPathOf(o.jobFolder + u"ui.script")), &text))
        return {};
    const nlohmann::json history = nlohmann::json::parse(text, nullptr, false);
    if (!history.is_array()) return {};
    // The windows in the order shown: the prompts come first, and the first
    // one cancelled ends the job; a question answered No or cancelled after
    // a prompt that went on (the department prompt, which has no Cancel)
    // is what stopped it then, and no prompt is named. A message a prompt
    // shows while it is open (an answer it refused) comes after the prompt.
    std::string caption, message;
    for (const nlohmann::json& e : history) {
        if (!e.is_object()) continue;
        const auto kind = e.find("kind"), result = e.find("result"), shown = e.find("caption");
        if (kind == e.end() || !kind->is_string() || result == e.end() ||
            !result->is_number_integer())
            continue;
        const long long answer = result->get<long long>();
        if (*kind == "dialog") {
            caption = answer == IDCANCEL && shown != e.end() && shown->is_string()
                          ? shown->get<std::string>()
                          : std::string();
            message.clear();
        } else if (answer == IDNO || answer == IDCANCEL) {
            caption.clear();
            message.clear();
        } else if (!caption.empty()) {
            const auto words = e.find("text");
            if (words != e.end() && words->is_string()) {
                message = words->get<std::string>();
                std::replace(message.begin(), message.end(), '\n', ' ');
                std::replace(message.begin(), message.end(), '\r', ' ');
            }
        }
    }
    if (lastMessage && !caption.empty()) *lastMessage = message;
    return caption;
}

std::string DeclinedQuestion(const PromptOptions& o) {
    std::string text;
    if (!ReadWhole(HistoryPathFor(winplat::host::HostPathOf(o.jobFolder + u"ui.script")), &text))
        return {};
    const nlohmann::json history = nlohmann::json::parse(text, nullptr, false);
    if (!history.is_array()) return {};
    std::string question;
    for (const nlohmann::json& e : history) {
        if (!e.is_object()) continue;
        const auto kind = e.find("kind"), result = e.find("result"), shown = e.find("text"),
                   caption = e.find("caption");
        if (kind == e.end() || *kind != "messageBox" || result == e.end() ||
            !result->is_number_integer() || shown == e.end() || !shown->is_string())
            continue;
        const long long answer = result->get<long long>();
        if (answer != IDNO && answer != IDCANCEL) continue;
        // One line: the box's own line breaks would split the error line.
        std::string words = shown->get<std::string>();
        std::replace(words.begin(), words.end(), '\n', ' ');
        question = "\"" + words + "\"";
        if (caption != e.end() && caption->is_string() && !caption->get<std::string>().empty())
            question += " (" + caption->get<std::string>() + ")";
    }
    return question;
}

}  // namespace drvprint
