/*
 * Answers calls from a JSON printer file and keeps a log of them on disk, which is the state that
 * carries over from one load of the library to the next. A caller finds its block through Port or
 * Printer, counts its earlier calls in the log, and hands that count to Pick to choose the answer.
 * Log then appends the call, so the count has to be taken first, or the call would count itself.
 */
#include "sim.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace outside::sim {
namespace {

// The first call only asks for the size, and 0 or 1 counts as no setting. The second call's result
// becomes the string's length, which drops the unused rest of the buffer.
std::u16string SettingPath() {
    const DWORD need = WinplatOutsidePrinterFile(nullptr, 0);
    if (need <= 1) return {};
    std::u16string path(need, u'\0');
    const DWORD got = WinplatOutsidePrinterFile(path.data(), need);
    path.resize(got);
    return path;
}

bool ReadWindowsFile(const std::u16string& path, std::string* text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    text->clear();
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    // A successful read of zero bytes is the end of the file. A failed read also ends the loop but
    // leaves ok false, so a partly read text is reported as a failure.
    while ((ok = ReadFile(f, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0)
        text->append(chunk, got);
    CloseHandle(f);
    return ok;
}

bool WriteWindowsFile(const std::u16string& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(f);
    return ok;
}

std::u16string LogPath() {
    std::u16string path = SettingPath();
    if (path.empty()) return {};
    const size_t slash = path.find_last_of(u"\\/");
    // A dot counts only after the last slash: C:\a\p.json gives C:\a\p.calls.json, while C:\a.b\p
    // keeps its whole path and gives C:\a.b\p.calls.json.
    const size_t dot = path.find_last_of(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        path.resize(dot);
    return path + u".calls.json";
}

Json ReadLog() {
    std::string text;
    const std::u16string path = LogPath();
    if (path.empty() || !ReadWindowsFile(path, &text)) return Json::array();
    // With exceptions off, a text that does not parse yields a discarded value, which is no array,
    // so it reads as an empty log.
    Json log = Json::parse(text, nullptr, false);
    return log.is_array() ? log : Json::array();
}

// Each call reads the file afresh: a test may change the printer between
// calls, and the library is loaded and freed around each use.
Json g_printer;

}  // namespace

Json Calls() {
    return ReadLog();
}

const Json* Printer() {
    const std::u16string path = SettingPath();
    if (path.empty()) return nullptr;
    std::string text;
    if (!ReadWindowsFile(path, &text)) {
        std::fprintf(stderr, "outside: the printer file named by outside.printer cannot be read\n");
        return nullptr;
    }
    // This replaces the tree that earlier results of Printer, Port and Pick point into, so those
    // pointers must not be used after another call.
    g_printer = Json::parse(text, nullptr, false);
    if (!g_printer.is_object()) {
        std::fprintf(stderr, "outside: the printer file is no JSON object\n");
        return nullptr;
    }
    return &g_printer;
}

const Json* Port(const std::string& portName) {
    const Json* printer = Printer();
    if (!printer) return nullptr;
    auto ports = printer->find("ports");
    if (ports == printer->end() || !ports->is_object()) return nullptr;
    auto port = ports->find(portName);
    if (port == ports->end() || !port->is_object()) return nullptr;
    return &*port;
}

size_t CallIndex(const std::string& exportName, const std::string& key) {
    size_t n = 0;
    for (const Json& call : ReadLog()) {
        if (!call.is_object()) continue;
        auto e = call.find("export");
        if (e == call.end() || *e != exportName) continue;
        for (const char* kind : {"port", "printer"}) {
            auto k = call.find(kind);
            if (k != call.end() && *k == key) ++n;
        }
    }
    return n;
}

const Json* Pick(const Json* block, const char* field, size_t call, bool listField) {
    if (!block || !block->is_object()) return nullptr;
    auto it = block->find(field);
    if (it == block->end()) return nullptr;
    const Json& v = *it;
    // For a list field, ["A","B"] is one answer and [["A"],["B"]] is two. An empty list is
    // returned as it stands, which keeps the index below from underflowing.
    const bool answers = v.is_array() && !v.empty() && (!listField || v.front().is_array());
    if (!answers) return &v;
    return &v[call < v.size() ? call : v.size() - 1];
}

long long Number(const Json* value, long long fallback) {
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<long long>();
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return fallback;
}

void Log(const std::string& exportName, const char* keyKind, const std::string& key,
         const Json& request, const Json& answer) {
    const std::u16string path = LogPath();
    if (path.empty()) return;
    Json log = ReadLog();
    log.push_back(
        {{"export", exportName}, {keyKind, key}, {"request", request}, {"answer", answer}});
    if (!WriteWindowsFile(path, log.dump(1, ' ', false, Json::error_handler_t::replace)))
        std::fprintf(stderr, "outside: the calls log cannot be written\n");
}

std::string PortOfBlock(const void* block) {
    if (!block) return {};
    HGLOBAL h = const_cast<void*>(block);
    const SIZE_T size = GlobalSize(h);
    constexpr SIZE_T kNameAt = 8, kNameSize = 128;
    if (size <= kNameAt) return {};
    const char* p = static_cast<const char*>(block) + kNameAt;
    // The name ends at its NUL or at this limit: a block of 100 bytes leaves 92, one of 200 is
    // capped at 128.
    const SIZE_T room = size - kNameAt < kNameSize ? size - kNameAt : kNameSize;
    return std::string(p, strnlen(p, room));
}

}  // namespace outside::sim
