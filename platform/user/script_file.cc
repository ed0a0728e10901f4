// Modal UI in a process without a Script of the test surface: the script
// file named by the setting ui.script answers it (responders by template id
// or caption doing simple actions, message boxes by a piece of their text),
// every modal window shown is recorded in the history file beside it, and
// what nobody answers gets the configured unattended answer, if any.
//
// The script (JSON, UTF-8):
//   {"dialogs": [{"template": 300, "caption": "Name",
//                 "actions": [{"type": 1001, "text": "abc"},
//                             {"replace": 1003, "text": ""},  // the whole text
//                             {"select": 1002, "text": "A4"},   // or "index", "data"
//                             {"device": "nodes"},  // "arrival", "removal", "devmode"
//                             {"click": 1}]}],
//    "messageBoxes": [{"match": "overwrite", "answer": "IDYES", "times": 3}]}
// The first entry that matches answers (a dialog entry's template and
// caption must both match where given), at most "times" windows in a process
// (kDefaultTimes without it): a question that asks again whenever it is
// answered, as a retry does, would otherwise go on for ever where a person
// would stop. A window past that is left to the unattended answer, the
// reason in stderr and the history. The history, <name>.history.json
// beside the script, is a JSON array of what was shown, in the order shown;
// processes append to it under a lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "ui_internal.h"
#include "winplat/services_testing.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "internal/thread_object.h"

namespace winplat::test::ui {
namespace {

using Json = nlohmann::json;

struct Action {
    enum Kind { kClick, kType, kReplace, kSelectText, kSelectIndex, kSelectData, kDevice } kind;
    int id = 0;
    std::u16string text;
    long long number = 0;
};
// How many windows a rule answers in a process when its "times" does not
// say, and the most it may say.
constexpr long long kDefaultTimes = 10, kMostTimes = 1000;

struct DialogRule {
    bool hasTemplate = false;
    int templateId = 0;
    bool hasCaption = false;
    std::u16string caption;
    std::vector<Action> actions;
    long long times = kDefaultTimes;
};
struct BoxRule {
    std::u16string match;
    int answer = 0;
    long long times = kDefaultTimes;
};
struct FileScript {
    std::vector<DialogRule> dialogs;
    std::vector<BoxRule> boxes;
};

// The checks throw this with the offending field named.
struct Refused {
    std::string what;
};

void Only(const Json& o, const std::string& field, std::initializer_list<const char*> keys) {
    if (!o.is_object()) throw Refused{field + ": must be an object"};
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = it.key() == "comment";
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) throw Refused{field + "." + it.key() + ": unknown field"};
    }
}

long long Integer(const Json& v, const std::string& field, long long lo, long long hi) {
    if (!v.is_number_integer()) throw Refused{field + ": must be an integer"};
    long long n = v.get<long long>();
    if (n < lo || n > hi) throw Refused{field + ": out of range"};
    return n;
}

std::u16string Text(const Json& v, const std::string& field) {
    std::u16string out;
    if (!v.is_string() || !FromUtf8(v.get_ref<const std::string&>(), out))
        throw Refused{field + ": must be a UTF-8 text"};
    return out;
}

int Answer(const Json& v, const std::string& field) {
    static const std::pair<const char*, int> kNames[] = {
        {"IDOK", IDOK},       {"IDCANCEL", IDCANCEL},     {"IDABORT", IDABORT},
        {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE},     {"IDYES", IDYES},
        {"IDNO", IDNO},       {"IDTRYAGAIN", IDTRYAGAIN}, {"IDCONTINUE", IDCONTINUE}};
    if (v.is_string())
        for (auto& [name, id] : kNames)
            if (v.get_ref<const std::string&>() == name) return id;
    if (v.is_number_integer()) return static_cast<int>(Integer(v, field, 1, 0xFFFF));
    throw Refused{field + ": must be a button id or its name (IDOK, IDYES, ...)"};
}

Action ReadAction(const Json& a, const std::string& f) {
    Only(a, f, {"click", "type", "replace", "select", "text", "index", "data", "device"});
    Action act{};
    size_t keys = a.size() - (a.contains("comment") ? 1 : 0);
    int verbs = a.contains("click") + a.contains("type") + a.contains("replace") +
                a.contains("select") + a.contains("device");
    if (verbs != 1) throw Refused{f + ": needs one of click, type, replace, select or device"};
    if (a.contains("device")) {
        act.kind = Action::kDevice;
        static const char* const kEvents[] = {"arrival", "removal", "nodes", "devmode"};
        const Json& d = a["device"];
        bool known = false;
        for (const char* e : kEvents) known = known || (d.is_string() && d == e);
        if (!known) throw Refused{f + ".device: must be arrival, removal, nodes or devmode"};
        act.text = Text(d, f + ".device");
        if (keys != 1) throw Refused{f + ": a device action takes nothing more"};
    } else if (a.contains("click")) {
        act.kind = Action::kClick;
        act.id = static_cast<int>(Integer(a["click"], f + ".click", -1, 0xFFFF));
        if (keys != 1) throw Refused{f + ": a click takes nothing more"};
    } else if (a.contains("type") || a.contains("replace")) {
        const char* verb = a.contains("type") ? "type" : "replace";
        act.kind = a.contains("type") ? Action::kType : Action::kReplace;
        act.id = static_cast<int>(Integer(a[verb], f + "." + verb, -1, 0xFFFF));
        if (!a.contains("text") || keys != 2) throw Refused{f + ": " + verb + " takes a text"};
        act.text = Text(a["text"], f + ".text");
    } else {
        act.id = static_cast<int>(Integer(a["select"], f + ".select", -1, 0xFFFF));
        if (keys != 2) throw Refused{f + ": select takes one of text, index or data"};
        if (a.contains("text")) {
            act.kind = Action::kSelectText;
            act.text = Text(a["text"], f + ".text");
        } else if (a.contains("index")) {
            act.kind = Action::kSelectIndex;
            act.number = Integer(a["index"], f + ".index", 0, 0x7FFFFFFF);
        } else if (a.contains("data")) {
            act.kind = Action::kSelectData;
            act.number = Integer(a["data"], f + ".data", INT32_MIN, UINT32_MAX);
        } else {
            throw Refused{f + ": select takes one of text, index or data"};
        }
    }
    return act;
}

FileScript ReadScript(const std::string& text) {
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) throw Refused{"script: not JSON"};
    Only(doc, "script", {"dialogs", "messageBoxes"});
    FileScript out;
    if (doc.contains("dialogs")) {
        const Json& list = doc["dialogs"];
        if (!list.is_array()) throw Refused{"dialogs: must be a list"};
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& d = list[i];
            std::string f = "dialogs[" + std::to_string(i) + "]";
            Only(d, f, {"template", "caption", "actions", "times"});
            DialogRule r;
            if (d.contains("times")) r.times = Integer(d["times"], f + ".times", 1, kMostTimes);
            if (d.contains("template")) {
                r.hasTemplate = true;
                r.templateId = static_cast<int>(Integer(d["template"], f + ".template", 1, 0xFFFF));
            }
            if (d.contains("caption")) {
                r.hasCaption = true;
                r.caption = Text(d["caption"], f + ".caption");
            }
            if (!r.hasTemplate && !r.hasCaption) throw Refused{f + ": needs a template or caption"};
            if (d.contains("actions")) {
                const Json& acts = d["actions"];
                if (!acts.is_array()) throw Refused{f + ".actions: must be a list"};
                for (size_t k = 0; k < acts.size(); ++k)
                    r.actions.push_back(
                        ReadAction(acts[k], f + ".actions[" + std::to_string(k) + "]"));
            }
            out.dialogs.push_back(std::move(r));
        }
    }
    if (doc.contains("messageBoxes")) {
        const Json& list = doc["messageBoxes"];
        if (!list.is_array()) throw Refused{"messageBoxes: must be a list"};
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& b = list[i];
            std::string f = "messageBoxes[" + std::to_string(i) + "]";
            Only(b, f, {"match", "answer", "times"});
            if (!b.contains("match") || !b.contains("answer"))
                throw Refused{f + ": needs match and answer"};
            BoxRule r{Text(b["match"], f + ".match"), Answer(b["answer"], f + ".answer")};
            if (b.contains("times")) r.times = Integer(b["times"], f + ".times", 1, kMostTimes);
            out.boxes.push_back(std::move(r));
        }
    }
    return out;
}

// The history file, changed under an exclusive lock so that processes
// sharing it never lose an entry. `change` edits the array.
void EditHistory(const std::string& hostPath, const std::function<void(Json&)>& change) {
    // A history moved aside, by this process or by another while this one
    // waited for the lock, is no longer the history: the file at hostPath
    // is opened again, never written through the moved one.
    for (int round = 0; round < 8; ++round) {
        int fd = open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        while (flock(fd, LOCK_EX) < 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (fstat(fd, &held) != 0 || stat(hostPath.c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        std::string text;
        char buf[65536];
        for (;;) {
            ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        Json history = text.empty() ? Json::array() : Json::parse(text, nullptr, false);
        // A history that is not ours is kept aside, whole, rather than
        // overwritten, beside any kept before it; the next round makes a new
        // one.
        if (!history.is_array()) {
            const bool aside = !test::MoveAsideToFreeName(hostPath, ".unreadable").empty();
            close(fd);
            if (aside) continue;
            return;
        }
        change(history);
        // Texts that are not valid Unicode are written with replacement
        // characters.
        std::string out = history.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        if (ftruncate(fd, 0) == 0) {
            size_t done = 0;
            while (done < out.size()) {
                ssize_t n =
                    pwrite(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        }
        close(fd);  // and with it the lock
        return;
    }
}

// What this thread shows now, innermost last: where each went in the history.
struct Shown {
    HWND dlg;
    std::string history;
    size_t index;
    size_t failuresBefore;
};
std::vector<Shown>& ThreadShown() {
    return winplat::PerThread<std::vector<Shown>>();
}

// Whether the rule `label` of the script (its history path and text) may
// answer one more window in this process; counts the window when it may. A
// script whose text changed is a new script with counts of its own.
bool TakeAnswer(const std::string& history, const std::string& text, const std::string& label,
                long long times) {
    static std::mutex mu;
    static std::map<std::string, long long> answered;
    const std::string key =
        history + '\n' + std::to_string(std::hash<std::string>{}(text)) + '\n' + label;
    std::lock_guard lock(mu);
    long long& n = answered[key];
    if (n >= times) return false;
    ++n;
    return true;
}

bool Matches(const DialogRule& r, const Modal& m) {
    if (m.messageBox) return false;
    if (r.hasTemplate && r.templateId != m.templateId) return false;
    if (r.hasCaption && r.caption != m.caption) return false;
    return true;
}

void Act(HWND dlg, const Action& a) {
    HWND c = Find(dlg, a.id);
    switch (a.kind) {
        case Action::kClick:
            Click(c);
            break;
        case Action::kType:
            Type(c, a.text);
            break;
        case Action::kReplace:
            Replace(c, a.text);
            break;
        case Action::kSelectText:
            Select(c, a.text);
            break;
        case Action::kSelectIndex:
            SelectIndex(c, static_cast<int>(a.number));
            break;
        case Action::kSelectData:
            SelectData(c, static_cast<ULONG_PTR>(a.number));
            break;
        case Action::kDevice:
            winplat::test::DeviceAction(ToUtf8(a.text));
            break;
    }
}

}  // namespace

bool CheckScriptText(const std::string& json, std::string* error) {
    try {
        ReadScript(json);
        return true;
    } catch (const Refused& r) {
        if (error) *error = r.what;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

bool CheckScriptFile(std::string* error) {
    const std::u16string scriptPath = CurrentSettings().uiScript;
    if (scriptPath.empty()) return true;
    const std::string named = "the script file " + ToUtf8(scriptPath) + " (setting ui.script)";
    sandbox::HostPath host;
    std::string text;
    if (sandbox::Resolve(scriptPath, host) != 0) {
        if (error) *error = named + " cannot be mapped into the sandbox";
        return false;
    }
    if (!host.exists || host.isDir || !sandbox::ReadWholeFile(host.host, text)) {
        if (error) *error = named + " cannot be read";
        return false;
    }
    std::string why;
    if (!CheckScriptText(text, &why)) {
        if (error) *error = named + " is no script: " + why;
        return false;
    }
    return true;
}

}  // namespace winplat::test::ui

namespace winplat::user {

using test::ui::Json;

bool ScriptFileStarted(const ModalStart& start) {
    std::u16string scriptPath = CurrentSettings().uiScript;
    if (scriptPath.empty()) return false;
    sandbox::HostPath host;
    if (sandbox::Resolve(scriptPath, host) != 0) {
        fprintf(stderr, "winplat: ui.script %s cannot be mapped into the sandbox\n",
                ToUtf8(scriptPath).c_str());
        return false;
    }
    std::string historyPath = host.host;
    if (historyPath.size() > 5 && historyPath.compare(historyPath.size() - 5, 5, ".json") == 0)
        historyPath.resize(historyPath.size() - 5);
    historyPath += ".history.json";

    test::ui::Modal m = test::ui::DescribeModal(start);
    Json entry = {{"kind", m.messageBox ? "messageBox" : "dialog"},
                  {"template", m.templateId},
                  {"caption", ToUtf8(m.caption)},
                  {"text", ToUtf8(m.text)},
                  {"flags", m.flags},
                  {"pid", getpid()},
                  {"result", nullptr},
                  {"answeredBy", "nobody"},
                  {"failures", Json::array()}};
    test::ui::FileScript script;
    std::string text, problem;
    if (sandbox::ReadWholeFile(host.host, text)) {
        try {
            script = test::ui::ReadScript(text);
        } catch (const test::ui::Refused& r) {
            problem = r.what;
        } catch (const std::exception& e) {
            problem = e.what();
        }
    } else {
        problem = "the file cannot be read";
    }
    if (!problem.empty()) entry["failures"].push_back("unreadable script: " + problem);
    size_t index = 0;
    test::ui::EditHistory(historyPath, [&](Json& h) {
        index = h.size();
        h.push_back(entry);
    });
    test::ui::ThreadShown().push_back({start.dlg, historyPath, index, test::ui::Failures().size()});

    // The first rule that matches drives the window, as long as it may.
    const std::string what =
        std::string(m.messageBox ? "message box" : "dialog") + " \"" + ToUtf8(m.caption) + "\"";
    auto mayAnswer = [&](const std::string& label, long long times) {
        if (test::ui::TakeAnswer(historyPath, text, label, times)) return true;
        test::ui::ReportFailure("the script's " + label + " has answered the " +
                                std::to_string(times) +
                                " windows it may in this process (its \"times\"): " + what +
                                " is not answered by the script");
        return false;
    };
    if (m.messageBox) {
        for (size_t i = 0; i < script.boxes.size(); ++i) {
            const test::ui::BoxRule& r = script.boxes[i];
            if (m.caption.find(r.match) == std::u16string::npos &&
                m.text.find(r.match) == std::u16string::npos)
                continue;
            if (!mayAnswer("messageBoxes[" + std::to_string(i) + "]", r.times)) return false;
            if (!test::ui::Click(test::ui::Find(start.dlg, r.answer)))
                EndDialog(start.dlg, IDCANCEL);
            return true;
        }
        return false;
    }
    for (size_t i = 0; i < script.dialogs.size(); ++i) {
        const test::ui::DialogRule& r = script.dialogs[i];
        if (!test::ui::Matches(r, m)) continue;
        if (!mayAnswer("dialogs[" + std::to_string(i) + "]", r.times)) return false;
        for (const test::ui::Action& a : r.actions) {
            if (!IsWindow(start.dlg) || DialogEnded(start.dlg)) break;
            test::ui::Act(start.dlg, a);
        }
        if (IsWindow(start.dlg) && !DialogEnded(start.dlg)) {
            test::ui::ReportFailure("dialog \"" + ToUtf8(m.caption) +
                                    "\" was left open by its script");
            EndDialog(start.dlg, IDCANCEL);
        }
        return true;
    }
    return false;
}

void ScriptFileEnded(HWND dlg, INT_PTR result, const char* answeredBy) {
    auto it = std::find_if(test::ui::ThreadShown().rbegin(), test::ui::ThreadShown().rend(),
                           [&](const test::ui::Shown& s) { return s.dlg == dlg; });
    if (it == test::ui::ThreadShown().rend()) return;
    test::ui::Shown shown = *it;
    test::ui::ThreadShown().erase(std::next(it).base());
    std::vector<std::string> failures = test::ui::Failures();
    test::ui::EditHistory(shown.history, [&](Json& h) {
        if (shown.index >= h.size() || !h[shown.index].is_object()) return;
        Json& e = h[shown.index];
        e["result"] = static_cast<long long>(result);
        e["answeredBy"] = answeredBy;
        if (!e["failures"].is_array()) e["failures"] = Json::array();
        for (size_t i = shown.failuresBefore; i < failures.size(); ++i)
            e["failures"].push_back(failures[i]);
    });
}

bool AnswerUnattended(HWND dlg, const ModalStart& start) {
    Settings settings = CurrentSettings();
    if (start.messageBox) {
        if (!settings.unattendedMessageBox) return false;
        int want = *settings.unattendedMessageBox;
        LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
        int defId = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDCANCEL;
        int first = defId;
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (SendMessageW(c, WM_GETDLGCODE, 0, 0) &
                (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                first = GetDlgCtrlID(c);
                break;
            }
        // A button the box does not have: its default button answers.
        int id = want == kFirstButton     ? first
                 : want == kDefaultButton ? defId
                 : GetDlgItem(dlg, want)  ? want
                                          : defId;
        EndDialog(dlg, id);
        return true;
    }
    if (!settings.unattendedDialog) return false;
    // As though its button were pressed, so that the dialog's procedure does
    // what it does then; a procedure that stays open is ended anyway.
    int id = *settings.unattendedDialog;
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    if (IsWindow(dlg) && !DialogEnded(dlg)) EndDialog(dlg, id);
    return true;
}

}  // namespace winplat::user
