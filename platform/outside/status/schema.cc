// Stand-in for the maker's device-option library (OVSCHMA6): one item of the
// printer's configuration at a time. The item's type comes from its section
// in the schema file the caller names; its value, number and strings from the
// printer file the setting outside.printer names, under "printers" and the
// printer's name.
#include <algorithm>
#include <cstring>
#include <string>

#include "sim.h"
#include "status_protocol.h"

using namespace outside::sim;

namespace {

constexpr size_t kStringChars = 64;

std::string Utf8(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text) {
        const char16_t c = *text;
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

std::u16string Wide(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 || i + 1 >= text.size()) {
            out += c;
            i += 1;
        } else if (c < 0xE0 || i + 2 >= text.size()) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) |
                                         (text[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

const Json* PrinterBlock(const std::string& name) {
    const Json* printer = Printer();
    if (!printer) return nullptr;
    auto printers = printer->find("printers");
    if (printers == printer->end() || !printers->is_object()) return nullptr;
    auto it = printers->find(name);
    return it != printers->end() && it->is_object() ? &*it : nullptr;
}

// How many earlier calls of the export asked this printer the same request
// without a buffer: a call with a buffer reads the answer its sizing call got.
size_t AnswerIndex(const char* exportName, const std::string& printer, const Json& request,
                   bool buffer) {
    Json sizing = request;
    sizing["buffer"] = false;
    size_t n = 0;
    for (const Json& call : Calls()) {
        if (!call.is_object() || call.value("export", "") != exportName) continue;
        auto p = call.find("printer");
        auto r = call.find("request");
        if (p != call.end() && *p == printer && r != call.end() && *r == sizing) ++n;
    }
    return buffer && n > 0 ? n - 1 : n;
}

struct Answer {
    bool ok = false;
    DWORD type = 0, number = 0, value = 0;
    Json strings = Json::array();
};

// The item `query` of the printer: its type from the schema file, the rest
// from `fields` (the item's answers, then `fallback`'s).
Answer AnswerFor(const std::u16string& query, const WCHAR* schemaFile, const Json* fields,
                 const Json* fallback, size_t call) {
    Answer a;
    auto field = [&](const char* name, bool list = false) -> const Json* {
        if (const Json* v = Pick(fields, name, call, list)) return v;
        return Pick(fallback, name, call, list);
    };
    if (Number(field("fails"), 0)) return a;
    const UINT fromFile =
        schemaFile ? GetPrivateProfileIntW(query.c_str(), u"Type", -1, schemaFile) : UINT(-1);
    const long long type = Number(field("type"), static_cast<int>(fromFile));
    if (type < 0) return a;  // no such section: the library knows no such item
    a.type = static_cast<DWORD>(type);
    a.value = static_cast<DWORD>(Number(field("value"), 0));
    const Json* strings = field("strings", true);
    if (strings && strings->is_array()) a.strings = *strings;
    a.number =
        static_cast<DWORD>(Number(field("number"), static_cast<long long>(a.strings.size())));
    a.ok = true;
    return a;
}

// Writes the strings into the caller's buffer: as many as the sizing call
// reported, 64 characters each. "lie": {"noNul": 1} fills every string to
// its end; {"secondNumber": N} reports another count with the strings.
void WriteStrings(const Answer& a, const Json* lie, WCHAR* buffer, DWORD* number) {
    const bool noNul = lie && Number(Pick(lie, "noNul", 0), 0);
    const size_t n = std::min<size_t>(a.number, a.strings.size());
    for (size_t i = 0; i < n; ++i) {
        WCHAR* slot = buffer + i * kStringChars;
        std::fill(slot, slot + kStringChars, noNul ? u'X' : u'\0');
        const std::u16string s =
            a.strings[i].is_string() ? Wide(a.strings[i].get<std::string>()) : std::u16string();
        std::copy_n(s.begin(), std::min(s.size(), kStringChars), slot);
    }
    if (lie) *number = static_cast<DWORD>(Number(Pick(lie, "secondNumber", 0), *number));
}

BOOL Reply(const char* exportName, const std::string& printer, const Json& request, const Answer& a,
           const Json* lie, WCHAR* buffer, DWORD* type, DWORD* number, DWORD* value) {
    Json logged = request;
    logged["buffer"] = buffer != nullptr;
    if (!a.ok) {
        Log(exportName, "printer", printer, logged, false);
        return FALSE;
    }
    DWORD n = a.number;
    if (lie && lie->contains("number")) n = static_cast<DWORD>(Number(Pick(lie, "number", 0), n));
    if (buffer) {
        Answer written = a;
        written.number = n;
        WriteStrings(written, lie, buffer, &n);
    }
    if (type) *type = a.type;
    if (number) *number = n;
    if (value) *value = a.value;
    Log(exportName, "printer", printer, logged,
        {{"type", a.type}, {"number", n}, {"value", a.value}, {"strings", a.strings}});
    return TRUE;
}

const Json* LieOf(const Json* printer) {
    const Json* lie = Pick(printer, "lie", 0);
    return lie && lie->is_object() ? lie : nullptr;
}

const Json* SchemaAnswers(const Json* printer, const std::string& query) {
    const Json* schema = Pick(printer, "schema", 0);
    if (!schema || !schema->is_object()) return nullptr;
    auto it = schema->find(query);
    return it != schema->end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

DRV_EXPORT BOOL GetOptionInfoFromSchema(LPCWSTR printerName, LPCWSTR query, LPCWSTR schemaFile,
                                        DWORD*, DWORD* type, DWORD* number, DWORD* value,
                                        WCHAR* buffer) {
    const std::string name = Utf8(printerName);
    const Json* printer = PrinterBlock(name);
    if (!printer || !query) return FALSE;
    const std::string q = Utf8(query);
    const Json request = {{"query", q}};
    const size_t call = AnswerIndex("GetOptionInfoFromSchema", name, request, buffer != nullptr);
    const Answer a = AnswerFor(query, schemaFile, SchemaAnswers(printer, q), nullptr, call);
    return Reply("GetOptionInfoFromSchema", name, request, a, LieOf(printer), buffer, type, number,
                 value);
}

// The changed item: the printer's "changes" in call order, each a query with
// answers of its own beside that query's schema answers. The item argument is
// only logged: this library keeps no changes of its own to look it up in.
DRV_EXPORT BOOL GetOptionInfo(LPCWSTR printerName, LPARAM item, LPCWSTR schemaFile, DWORD*,
                              DWORD* type, DWORD* number, DWORD* value, WCHAR* buffer) {
    const std::string name = Utf8(printerName);
    const Json* printer = PrinterBlock(name);
    if (!printer) return FALSE;
    const Json request = {{"item", static_cast<long long>(item)}};
    const size_t call = AnswerIndex("GetOptionInfo", name, request, buffer != nullptr);
    const Json* change = Pick(printer, "changes", call);
    Answer a;
    if (change && change->is_object() && change->contains("query") &&
        (*change)["query"].is_string()) {
        const std::string q = (*change)["query"].get<std::string>();
        a = AnswerFor(Wide(q), schemaFile, change, SchemaAnswers(printer, q), 0);
    }
    return Reply("GetOptionInfo", name, request, a, LieOf(printer), buffer, type, number, value);
}
