/*
 * Turns the text of a JSON steps file into a Steps value that the runner can carry out without
 * checking its form again. ParseSteps walks the top-level lists and hands each entry to small
 * readers, which check type, range and field names before they convert anything. Every reader is
 * given the path of its value, such as "steps[2].click", and throws Refused with that path at the
 * first problem. ParseSteps catches it and reports it as a plain false with a message, so the
 * throwing stays inside this code.
 */
#include "steps.h"

#include <nlohmann/json.hpp>

namespace sheetshot {

namespace {

using Json = nlohmann::json;

// A refusal with the place it was found.
struct Refused {
    // The complete message, place first and cause after it, for example "steps[0].click: out of
    // range".
    std::string why;
};

// Decodes one UTF-8 sequence per round: the lead byte gives the length n and the first bits, and
// each further byte adds six. A code point above U+FFFF becomes a surrogate pair. The bytes F0 9F
// 98 80 give 0x1F600; less 0x10000 that is 0xF600, whose upper part 0x3D makes D83D and lower ten
// bits 0x200 make DE00.
std::u16string Utf16(const std::string& s, const std::string& where) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            throw Refused{where + ": bad UTF-8"};
        }
        // Must come before the loop below, which reads s[i + 1] to s[i + n - 1]; a sequence cut
        // off by the end of the string stops here.
        if (s.size() - i < n) throw Refused{where + ": bad UTF-8"};
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) throw Refused{where + ": bad UTF-8"};
            cp = cp << 6 | (d & 0x3F);
        }
        // Four bytes can carry values up to 0x1FFFFF, beyond the last code point, and D800 to DFFF
        // are reserved for the halves of pairs, so neither may pass as a character.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw Refused{where + ": bad UTF-8"};
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

// Hands back the reference it was given, so a caller can check and bind in one line; the value
// still belongs to the parsed document.
const Json& Object(const Json& j, const std::string& where) {
    if (!j.is_object()) throw Refused{where + ": not an object"};
    return j;
}

// Refuses a misspelt optional field instead of ignoring it. It also keeps an action to one verb:
// {"click": 5, "shot": "a"} is read as a click and then refused for "shot".
void OnlyKeys(const Json& j, std::initializer_list<const char*> keys, const std::string& where) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) throw Refused{where + ": unknown field \"" + it.key() + "\""};
    }
}

// Reads 64 bits before checking the range, so 70000 or -1 is refused and not cut down to some
// other valid ID. Zero passes; callers that need at least 1 check that themselves.
int Id(const Json& j, const std::string& where) {
    if (!j.is_number_integer()) throw Refused{where + ": not a whole number"};
    const int64_t v = j.get<int64_t>();
    if (v < 0 || v > 0xFFFF) throw Refused{where + ": out of range"};
    return static_cast<int>(v);
}

std::u16string Text(const Json& j, const std::string& where) {
    if (!j.is_string()) throw Refused{where + ": not a string"};
    return Utf16(j.get<std::string>(), where);
}

// One action; `inDialog` allows only what a dialog's answer may do.
Action ReadAction(const Json& j, const std::string& where, bool inDialog) {
    Object(j, where);
    Action a;
    // The first matching key decides the kind. In a dialog's answer "page", "ok" and "cancel" have
    // no branch of their own, since Act needs a sheet for them and a dialog's responder passes
    // none.
    if (j.contains("page") && !inDialog) {
        OnlyKeys(j, {"page"}, where);
        a.kind = Action::kPage;
        const Json& p = j["page"];
        if (p.is_string()) {
            a.text = Text(p, where + ".page");
            // No page has an empty title: such a step could only fail later,
            // and read back it would look like a tab number that is none.
            if (a.text.empty()) throw Refused{where + ".page: a page title is not empty"};
        } else {
            // Kept counting from 1: Act takes a zero pageIndex to mean "select by title" and
            // subtracts 1 from any other.
            a.pageIndex = Id(p, where + ".page");
            if (a.pageIndex < 1) throw Refused{where + ".page: tabs count from 1"};
        }
    } else if (j.contains("click")) {
        OnlyKeys(j, {"click"}, where);
        a.kind = Action::kClick;
        a.id = Id(j["click"], where + ".click");
    } else if (j.contains("type") || j.contains("replace")) {
        const std::string verb = j.contains("type") ? "type" : "replace";
        OnlyKeys(j, {verb.c_str(), "text"}, where);
        a.kind = verb == "type" ? Action::kType : Action::kReplace;
        a.id = Id(j[verb], where + "." + verb);
        if (!j.contains("text")) throw Refused{where + ": \"" + verb + "\" without \"text\""};
        a.text = Text(j["text"], where + ".text");
    } else if (j.contains("select")) {
        OnlyKeys(j, {"select", "text", "index", "data"}, where);
        a.kind = Action::kSelect;
        a.id = Id(j["select"], where + ".select");
        // Each contains() counts as 0 or 1, so both a missing choice and a double one, such as
        // text with index (2), are refused.
        const int given = j.contains("text") + j.contains("index") + j.contains("data");
        if (given != 1) throw Refused{where + ": \"select\" takes one of text, index, data"};
        if (j.contains("text")) {
            a.by = Action::kByText;
            a.text = Text(j["text"], where + ".text");
        } else if (j.contains("index")) {
            a.by = Action::kByIndex;
            // The upper bound is the largest 32-bit int, because Act casts the index to int.
            if (!j["index"].is_number_integer() || j["index"].get<int64_t>() < 0 ||
                j["index"].get<int64_t>() > 0x7FFFFFFF)
                throw Refused{where + ".index: not an item index"};
            a.index = j["index"].get<int64_t>();
        } else {
            a.by = Action::kByData;
            if (!j["data"].is_number_integer()) throw Refused{where + ".data: not a whole number"};
            // Item data is a 64-bit pattern: a non-negative number keeps its full unsigned range,
            // and a negative one wraps, so -1 becomes 0xFFFFFFFFFFFFFFFF.
            a.data = j["data"].is_number_unsigned()
                         ? j["data"].get<uint64_t>()
                         : static_cast<uint64_t>(j["data"].get<int64_t>());
        }
    } else if (j.contains("shot")) {
        OnlyKeys(j, {"shot", "control"}, where);
        a.kind = Action::kShot;
        a.text = Text(j["shot"], where + ".shot");
        // The name becomes a file name in the output folder: nothing that
        // leaves it.
        if (a.text.empty() || a.text.size() > 64) throw Refused{where + ".shot: bad name"};
        for (char16_t c : a.text)
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                  (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'))
                throw Refused{where + ".shot: a name of letters, digits, '-' and '_'"};
        // Act draws the whole window when the ID is 0, so "control": 0 does that too.
        if (j.contains("control")) a.id = Id(j["control"], where + ".control");
    } else if ((j.contains("ok") || j.contains("cancel")) && !inDialog) {
        const char* key = j.contains("ok") ? "ok" : "cancel";
        OnlyKeys(j, {key}, where);
        // The value carries no choice, so {"ok": false} is refused rather than read as "do not
        // press". The type test comes first because get<bool>() throws on other types.
        if (!j[key].is_boolean() || !j[key].get<bool>()) throw Refused{where + ": expected true"};
        a.kind = j.contains("ok") ? Action::kOk : Action::kCancel;
    } else {
        throw Refused{where + ": not an action"};
    }
    return a;
}

// Takes a button by its exact name or by number. "IDYES" and 6 give the same answer; 8 to 11 have
// no name in the table and can be given only as numbers.
int Answer(const Json& j, const std::string& where) {
    static const std::pair<const char*, int> kNames[] = {
        {"IDOK", 1},     {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4},
        {"IDIGNORE", 5}, {"IDYES", 6},    {"IDNO", 7}};
    if (j.is_string()) {
        for (const auto& [name, value] : kNames)
            if (j.get<std::string>() == name) return value;
        throw Refused{where + ": unknown answer"};
    }
    const int v = Id(j, where);
    if (v < 1 || v > 11) throw Refused{where + ": unknown answer"};
    return v;
}

}  // namespace

// Fills a local Steps and moves it out at the end, so on failure *out is untouched. Either pointer
// may be null. A list that is absent stays empty, and "{}" is a valid file.
bool ParseSteps(const std::string& text, Steps* out, std::string* error) {
    Steps s;
    try {
        const Json j = Json::parse(text);
        Object(j, "steps file");
        OnlyKeys(j, {"steps", "dialogs", "messageBoxes", "fileDialogs"}, "steps file");
        // Fields are looked up with contains() first, here and below, because operator[] on a
        // const Json requires the key to exist.
        if (j.contains("steps")) {
            if (!j["steps"].is_array()) throw Refused{"steps: not an array"};
            for (size_t i = 0; i < j["steps"].size(); ++i)
                s.steps.push_back(
                    ReadAction(j["steps"][i], "steps[" + std::to_string(i) + "]", false));
        }
        if (j.contains("dialogs")) {
            if (!j["dialogs"].is_array()) throw Refused{"dialogs: not an array"};
            for (size_t i = 0; i < j["dialogs"].size(); ++i) {
                const std::string where = "dialogs[" + std::to_string(i) + "]";
                const Json& d = Object(j["dialogs"][i], where);
                OnlyKeys(d, {"template", "caption", "actions"}, where);
                DialogAnswer a;
                if (d.contains("template")) {
                    a.templateId = Id(d["template"], where + ".template");
                    a.hasTemplate = true;
                }
                if (d.contains("caption")) {
                    a.caption = Text(d["caption"], where + ".caption");
                    a.hasCaption = true;
                }
                // One of the two is enough. With both, Main registers the answer by template, and
                // the responder does nothing when the caption shown differs.
                if (!a.hasTemplate && !a.hasCaption)
                    throw Refused{where + ": needs a template or a caption"};
                if (d.contains("actions")) {
                    if (!d["actions"].is_array()) throw Refused{where + ".actions: not an array"};
                    for (size_t k = 0; k < d["actions"].size(); ++k)
                        a.actions.push_back(ReadAction(
                            d["actions"][k], where + ".actions[" + std::to_string(k) + "]", true));
                }
                s.dialogs.push_back(std::move(a));
            }
        }
        if (j.contains("messageBoxes")) {
            if (!j["messageBoxes"].is_array()) throw Refused{"messageBoxes: not an array"};
            for (size_t i = 0; i < j["messageBoxes"].size(); ++i) {
                const std::string where = "messageBoxes[" + std::to_string(i) + "]";
                const Json& b = Object(j["messageBoxes"][i], where);
                OnlyKeys(b, {"match", "answer"}, where);
                if (!b.contains("match") || !b.contains("answer"))
                    throw Refused{where + ": needs match and answer"};
                s.messageBoxes.push_back(
                    {Text(b["match"], where + ".match"), Answer(b["answer"], where + ".answer")});
            }
        }
        if (j.contains("fileDialogs")) {
            if (!j["fileDialogs"].is_array()) throw Refused{"fileDialogs: not an array"};
            for (size_t i = 0; i < j["fileDialogs"].size(); ++i) {
                const std::string where = "fileDialogs[" + std::to_string(i) + "]";
                const Json& f = Object(j["fileDialogs"][i], where);
                OnlyKeys(f, {"title", "path"}, where);
                if (!f.contains("title") || !f.contains("path"))
                    throw Refused{where + ": needs title and path"};
                // Order matters for equal titles: Main's responder returns the first entry whose
                // title matches, so a later one with the same title is not reached.
                s.fileDialogs.push_back(
                    {Text(f["title"], where + ".title"), Text(f["path"], where + ".path")});
            }
        }
    } catch (const Refused& r) {
        if (error) *error = r.why;
        return false;
    } catch (const nlohmann::json::exception& e) {
        // Json::parse throws on malformed text; catching the library's base exception here turns
        // that into a message and a false as well.
        if (error) *error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (out) *out = std::move(s);
    return true;
}

}  // namespace sheetshot
