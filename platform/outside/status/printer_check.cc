// The check of a printer file against what the stand-ins read from it
// (README.md): each block's fields by name, each field of the kind its
// reader takes or a list of such answers in call order. A field the
// stand-ins would not read is refused too: misspelt, it would leave the
// simulated printer silently without the answer it was meant to give.
#include "printer_check.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace outside::sim {
namespace {

using Json = nlohmann::json;

enum class Kind {
    kNumber,  // a whole number (or true/false, read as 1/0)
    kText,
    kTexts,  // a list of texts
    kBlock,  // an object with fields of its own
    kItems,  // an object whose every member is a block
};

struct Rule {
    const char* name;
    Kind kind;
    const std::vector<Rule>* fields = nullptr;  // kBlock, kItems: the block's fields
};

const std::vector<Rule> kDepartment = {{"counting", Kind::kNumber},
                                       {"known", Kind::kTexts},
                                       {"answer", Kind::kNumber},
                                       {"return", Kind::kNumber}};
const std::vector<Rule> kPreCheck = {{"return", Kind::kNumber},
                                     {"state", Kind::kNumber},
                                     {"code", Kind::kNumber},
                                     {"detail", Kind::kNumber},
                                     {"loadedPaper", Kind::kNumber}};
const std::vector<Rule> kPortLie = {{"trayBytes", Kind::kNumber},
                                    {"textLength", Kind::kNumber},
                                    {"noNul", Kind::kNumber},
                                    {"blockSize", Kind::kNumber}};
const std::vector<Rule> kPort = {{"kind", Kind::kNumber},
                                 {"level", Kind::kNumber},
                                 {"address", Kind::kText},
                                 {"description", Kind::kText},
                                 {"maxTray", Kind::kNumber},
                                 {"trays", Kind::kTexts},
                                 {"maxOutputTray", Kind::kNumber},
                                 {"outputTrays", Kind::kTexts},
                                 {"spoolerType", Kind::kNumber},
                                 {"hdd", Kind::kNumber},
                                 {"duplex", Kind::kNumber},
                                 {"memoryKB", Kind::kNumber},
                                 {"punch", Kind::kNumber},
                                 {"finisher", Kind::kText},
                                 {"department", Kind::kBlock, &kDepartment},
                                 {"preCheck", Kind::kBlock, &kPreCheck},
                                 {"monitor", Kind::kNumber},
                                 {"lie", Kind::kBlock, &kPortLie}};
const std::vector<Rule> kItem = {{"value", Kind::kNumber},
                                 {"number", Kind::kNumber},
                                 {"strings", Kind::kTexts},
                                 {"type", Kind::kNumber},
                                 {"fails", Kind::kNumber}};
const std::vector<Rule> kChange = [] {
    std::vector<Rule> change = kItem;
    change.push_back({"query", Kind::kText});
    return change;
}();
const std::vector<Rule> kPrinterLie = {
    {"number", Kind::kNumber}, {"secondNumber", Kind::kNumber}, {"noNul", Kind::kNumber}};
const std::vector<Rule> kPrinter = {{"schema", Kind::kItems, &kItem},
                                    {"changes", Kind::kBlock, &kChange},
                                    {"lie", Kind::kBlock, &kPrinterLie}};

std::string What(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "true or false";
        case Json::value_t::number_float:
            return "a number with a fraction";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "a whole number";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        default:
            return "no JSON value";
    }
}

std::string Member(const std::string& where, const std::string& key) {
    return where + "[" + Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
}

bool Refuse(std::string* why, const std::string& where, const Json& v, const char* wanted) {
    *why = where + " is " + What(v) + ", not " + wanted;
    return false;
}

bool CheckField(const Json& v, const Rule& rule, const std::string& where, std::string* why);

bool CheckBlock(const Json& v, const std::vector<Rule>& rules, const std::string& where,
                std::string* why) {
    if (!v.is_object()) return Refuse(why, where, v, "an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const Rule* rule = nullptr;
        for (const Rule& r : rules)
            if (it.key() == r.name) rule = &r;
        if (!rule) {
            *why = Member(where, it.key()) + " is no field of " + where;
            return false;
        }
        if (!CheckField(it.value(), *rule, Member(where, it.key()), why)) return false;
    }
    return true;
}

// One answer of a field.
bool CheckAnswer(const Json& v, const Rule& rule, const std::string& where, std::string* why) {
    switch (rule.kind) {
        case Kind::kNumber:
            return v.is_number_integer() || v.is_boolean() ||
                   Refuse(why, where, v, "a whole number");
        case Kind::kText:
            return v.is_string() || Refuse(why, where, v, "a text");
        case Kind::kTexts:
            if (!v.is_array()) return Refuse(why, where, v, "a list of texts");
            for (size_t i = 0; i < v.size(); ++i)
                if (!v[i].is_string())
                    return Refuse(why, where + "[" + std::to_string(i) + "]", v[i], "a text");
            return true;
        case Kind::kBlock:
            return CheckBlock(v, *rule.fields, where, why);
        case Kind::kItems:
            if (!v.is_object()) return Refuse(why, where, v, "an object");
            for (auto it = v.begin(); it != v.end(); ++it)
                if (!CheckBlock(it.value(), *rule.fields, Member(where, it.key()), why))
                    return false;
            return true;
    }
    return true;
}

// A field is one answer or a list of answers in call order (for a list of
// texts, a list of such lists), as Pick reads it.
bool CheckField(const Json& v, const Rule& rule, const std::string& where, std::string* why) {
    const bool answers =
        v.is_array() && (rule.kind != Kind::kTexts || (!v.empty() && v.front().is_array()));
    if (!answers) return CheckAnswer(v, rule, where, why);
    if (v.empty()) {
        *why = where + " is an empty list of answers";
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i)
        if (!CheckAnswer(v[i], rule, where + "[" + std::to_string(i) + "]", why)) return false;
    return true;
}

}  // namespace

bool CheckPrinterText(const std::string& text, std::string* why) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        *why = "the file is empty";
        return false;
    }
    Json printer;
    try {
        printer = Json::parse(text);
    } catch (const Json::parse_error& e) {
        *why = "the file is no JSON text (at byte " + std::to_string(e.byte) + ")";
        return false;
    } catch (const Json::exception&) {
        // A number beyond what a double holds (1e615): no text the stand-ins
        // could read either.
        *why = "the file is no JSON text (a number out of range)";
        return false;
    }
    if (!printer.is_object()) return Refuse(why, "the file", printer, "an object");
    // An object without either describes no printer: the stand-ins would
    // answer nothing, and the job would go unchecked in silence. A block
    // without ports ({"ports": {}}) is a printer that has none.
    if (!printer.contains("ports") && !printer.contains("printers")) {
        *why = "the file has neither \"ports\" nor \"printers\"";
        return false;
    }
    for (auto it = printer.begin(); it != printer.end(); ++it) {
        const bool ports = it.key() == "ports";
        if (!ports && it.key() != "printers") {
            *why = "the file's field " +
                   Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace) +
                   " is none of \"ports\" and \"printers\"";
            return false;
        }
        if (!it->is_object()) return Refuse(why, it.key(), *it, "an object");
        for (auto block = it->begin(); block != it->end(); ++block)
            if (!CheckBlock(*block, ports ? kPort : kPrinter, Member(it.key(), block.key()), why))
                return false;
    }
    return true;
}

}  // namespace outside::sim
