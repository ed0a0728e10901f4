// Private-profile (INI) files.
//
// Windows' rules kept here: sections and keys compare without case; blanks
// around keys and values are dropped and one pair of matching quotes around a
// value is removed; a missing key gives the default (trailing blanks removed,
// "" for none); a value longer than the buffer is cut to size - 1 characters
// and returns size - 1; a null section lists the section names and a null key
// the keys, each terminated, with one more terminator at the end; a list that
// does not fit is cut, ends in two terminators and returns size - 2. Lines
// starting with ';' are comments. A file name without a folder lies in the
// Windows folder. Files are rewritten whole through a temporary file.
#include "profile.h"

#include <sys/stat.h>

#include <cstring>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat::ini {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == 0x0B || c == 0x0C;
}

std::u16string Trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::u16string(s.substr(b, e - b));
}

Line Classify(std::u16string raw) {
    Line l;
    l.raw = std::move(raw);
    std::u16string t = Trim(l.raw);
    if (t.empty()) return l;
    if (t[0] == u';') {
        l.kind = Line::Comment;
        return l;
    }
    if (t[0] == u'[') {
        size_t close = t.find(u']');
        l.kind = Line::Section;
        l.name = Trim(std::u16string_view(t).substr(
            1, close == std::u16string::npos ? std::u16string::npos : close - 1));
        return l;
    }
    l.kind = Line::Entry;
    size_t eq = t.find(u'=');
    if (eq == std::u16string::npos) {
        l.name = t;
        return l;
    }
    l.name = Trim(std::u16string_view(t).substr(0, eq));
    l.value = Trim(std::u16string_view(t).substr(eq + 1));
    if (l.value.size() >= 2 && (l.value[0] == u'"' || l.value[0] == u'\'') &&
        l.value.back() == l.value[0])
        l.value = l.value.substr(1, l.value.size() - 2);
    return l;
}

long SectionEnd(const Document& doc, long sectionIndex) {
    size_t i = static_cast<size_t>(sectionIndex) + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Line::Section) ++i;
    return static_cast<long>(i);
}

}  // namespace

Document Parse(std::string_view bytes, unsigned codePage) {
    Document doc;
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        doc.unicode = true;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
    } else if (codePage == 0) {
        for (char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
    } else if (!bytes.empty()) {
        int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
        if (n > 0) {
            text.resize(static_cast<size_t>(n));
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                text.data(), n);
        }
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find(u'\n', start);
        size_t end = nl == std::u16string::npos ? text.size() : nl;
        std::u16string raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == u'\r') raw.pop_back();
        // A terminator inside a line ends what Windows reads of it.
        size_t nul = raw.find(u'\0');
        if (nul != std::u16string::npos) raw.resize(nul);
        doc.lines.push_back(Classify(std::move(raw)));
        if (nl == std::u16string::npos) break;
        start = nl + 1;
    }
    return doc;
}

std::string Serialize(const Document& doc, unsigned codePage) {
    std::u16string text;
    for (const auto& l : doc.lines) {
        text += l.raw;
        text += u"\r\n";
    }
    std::string out;
    if (doc.unicode) {
        out = "\xFF\xFE";
        for (char16_t c : text) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        return out;
    }
    if (text.empty()) return out;
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    }
    return out;
}

long FindSection(const Document& doc, std::u16string_view section) {
    for (size_t i = 0; i < doc.lines.size(); ++i)
        if (doc.lines[i].kind == Line::Section && EqualNoCase(doc.lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

long FindKey(const Document& doc, long sectionIndex, std::u16string_view key) {
    if (sectionIndex < 0) return -1;
    long end = SectionEnd(doc, sectionIndex);
    for (long i = sectionIndex + 1; i < end; ++i) {
        const Line& l = doc.lines[static_cast<size_t>(i)];
        if (l.kind == Line::Entry && EqualNoCase(l.name, key)) return i;
    }
    return -1;
}

std::vector<std::u16string> SectionNames(const Document& doc) {
    std::vector<std::u16string> out;
    for (const auto& l : doc.lines)
        if (l.kind == Line::Section) out.push_back(l.name);
    return out;
}

std::vector<std::u16string> Keys(const Document& doc, long sectionIndex) {
    std::vector<std::u16string> out;
    if (sectionIndex < 0) return out;
    long end = SectionEnd(doc, sectionIndex);
    for (long i = sectionIndex + 1; i < end; ++i) {
        const Line& l = doc.lines[static_cast<size_t>(i)];
        if (l.kind == Line::Entry) out.push_back(l.name);
    }
    return out;
}

std::vector<std::u16string> SectionLines(const Document& doc, long sectionIndex) {
    std::vector<std::u16string> out;
    if (sectionIndex < 0) return out;
    long end = SectionEnd(doc, sectionIndex);
    for (long i = sectionIndex + 1; i < end; ++i) {
        const Line& l = doc.lines[static_cast<size_t>(i)];
        if (l.kind == Line::Entry) out.push_back(Trim(l.raw));
    }
    return out;
}

void SetValue(Document& doc, std::u16string_view section, std::u16string_view key,
              std::u16string_view value) {
    std::u16string line = std::u16string(key) + u"=" + std::u16string(value);
    long s = FindSection(doc, section);
    if (s < 0) {
        if (!doc.lines.empty() && !Trim(doc.lines.back().raw).empty())
            doc.lines.push_back(Classify(u""));
        doc.lines.push_back(Classify(u"[" + std::u16string(section) + u"]"));
        doc.lines.push_back(Classify(line));
        return;
    }
    long k = FindKey(doc, s, key);
    if (k >= 0) {
        doc.lines[static_cast<size_t>(k)] = Classify(line);
        return;
    }
    // After the section's last entry, before trailing blank lines.
    long end = SectionEnd(doc, s);
    long at = end;
    while (at > s + 1 && doc.lines[static_cast<size_t>(at - 1)].kind == Line::Blank) --at;
    doc.lines.insert(doc.lines.begin() + at, Classify(line));
}

bool DeleteKey(Document& doc, std::u16string_view section, std::u16string_view key) {
    long k = FindKey(doc, FindSection(doc, section), key);
    if (k < 0) return false;
    doc.lines.erase(doc.lines.begin() + k);
    return true;
}

bool DeleteSection(Document& doc, std::u16string_view section) {
    long s = FindSection(doc, section);
    if (s < 0) return false;
    doc.lines.erase(doc.lines.begin() + s, doc.lines.begin() + SectionEnd(doc, s));
    return true;
}

}  // namespace winplat::ini

using namespace winplat;

namespace {

DWORD ProfilePath(const std::u16string& file, sandbox::HostPath& hp) {
    std::u16string path = file;
    if (path.find_first_of(u"\\/:") == std::u16string::npos)
        path = sandbox::WindowsFolder() + u"\\" + path;
    return sandbox::Resolve(path, hp);
}

// The parsed form of a file's bytes. Programs read one file key by key, and
// parsing (code page conversion, a string per line) is most of a read: a file
// whose bytes are those parsed last time is not parsed again. The bytes are
// compared whole, so a change is never missed, whatever the file's times say.
std::shared_ptr<const ini::Document> Parsed(const std::string& host, std::string bytes,
                                            unsigned codePage) {
    struct Entry {
        std::string bytes;
        unsigned codePage;
        std::shared_ptr<const ini::Document> doc;
    };
    static std::mutex mu;
    static std::map<std::string, Entry> cache;
    {
        std::lock_guard<std::mutex> g(mu);
        auto it = cache.find(host);
        if (it != cache.end() && it->second.codePage == codePage && it->second.bytes == bytes)
            return it->second.doc;
    }
    auto doc = std::make_shared<const ini::Document>(ini::Parse(bytes, codePage));
    std::lock_guard<std::mutex> g(mu);
    if (cache.size() >= 16) cache.clear();
    cache[host] = Entry{std::move(bytes), codePage, doc};
    return doc;
}

// Reads a profile file; null (and the last error) when it cannot be read.
std::shared_ptr<const ini::Document> LoadShared(const std::u16string& file, sandbox::HostPath& hp) {
    if (DWORD e = ProfilePath(file, hp)) {
        SetLastError(e);
        return nullptr;
    }
    std::string bytes;
    if (!hp.exists || hp.isDir || !sandbox::ReadWholeFile(hp.host, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return Parsed(hp.host, std::move(bytes), AnsiCodePage());
}

// A copy of the file's contents to change and write back.
bool Load(const std::u16string& file, ini::Document& doc, sandbox::HostPath& hp) {
    const std::shared_ptr<const ini::Document> read = LoadShared(file, hp);
    if (!read) return false;
    doc = *read;
    return true;
}

// What a read asks for: a list (of names or lines) or one value.
struct Answer {
    bool isList = false;
    std::vector<std::u16string> list;
    std::u16string value;
};

Answer Query(const WCHAR* section, const WCHAR* key, const WCHAR* def, const std::u16string& file) {
    Answer a;
    sandbox::HostPath hp;
    const std::shared_ptr<const ini::Document> read = LoadShared(file, hp);
    const bool loaded = read != nullptr;
    static const ini::Document kEmpty{};
    const ini::Document& doc = loaded ? *read : kEmpty;
    if (!section) {
        a.isList = true;
        if (loaded) a.list = ini::SectionNames(doc);
        return a;
    }
    if (!key) {
        a.isList = true;
        if (loaded) a.list = ini::Keys(doc, ini::FindSection(doc, WStr(section)));
        return a;
    }
    long k = loaded ? ini::FindKey(doc, ini::FindSection(doc, WStr(section)), WStr(key)) : -1;
    if (k >= 0) {
        a.value = doc.lines[static_cast<size_t>(k)].value;
        SetLastError(0);
    } else {
        a.value = WStr(def);
        while (!a.value.empty() && a.value.back() == u' ') a.value.pop_back();
        if (loaded) SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return a;
}

// Writes a list of texts, each terminated, plus a final terminator; cut to
// fit with two terminators at the end (size - 2 returned).
template <class Char, class Str>
DWORD EmitList(const std::vector<Str>& items, Char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    size_t pos = 0;
    for (const auto& s : items) {
        if (pos + s.size() + 1 > size - 1) {
            // Cut: as much as fits, then two terminators. A list that filled
            // the buffer to its last element already ends in a terminator.
            size_t room = pos >= size - 2 ? 0 : size - 2 - pos;
            for (size_t i = 0; i < room; ++i) buffer[pos + i] = static_cast<Char>(s[i]);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            SetLastError(ERROR_MORE_DATA);
            return size - 2;
        }
        for (size_t i = 0; i < s.size(); ++i) buffer[pos + i] = static_cast<Char>(s[i]);
        pos += s.size();
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    if (pos == 0 && size > 1) buffer[1] = 0;
    return static_cast<DWORD>(pos);
}

DWORD EmitValueW(const std::u16string& v, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (v.size() >= size) {
        std::copy(v.begin(), v.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_MORE_DATA);
        return size - 1;
    }
    std::copy(v.begin(), v.end(), buffer);
    buffer[v.size()] = 0;
    return static_cast<DWORD>(v.size());
}

// The ANSI form of a text cut to at most `room` bytes without splitting a
// double-byte character.
std::string AnsiFit(const std::u16string& v, size_t room, bool& cut) {
    std::string a = WideToAnsi(v);
    cut = a.size() > room;
    if (!cut) return a;
    size_t i = 0;
    UINT cp = AnsiCodePage();
    while (i < a.size()) {
        size_t len = IsDBCSLeadByteEx(cp, static_cast<BYTE>(a[i])) && i + 1 < a.size() ? 2 : 1;
        if (i + len > room) break;
        i += len;
    }
    return a.substr(0, i);
}

}  // namespace

WINPLAT_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                                           LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Answer a = Query(section, key, defaultValue, WStr(fileName));
    return a.isList ? EmitList(a.list, buffer, size) : EmitValueW(a.value, buffer, size);
}

WINPLAT_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                                           LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string s = AnsiToWide(section), k = AnsiToWide(key), d = AnsiToWide(defaultValue);
    Answer a = Query(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                     defaultValue ? d.c_str() : nullptr, AnsiToWide(fileName));
    if (!buffer || size == 0) return 0;
    bool cut = false;
    if (a.isList) {
        std::vector<std::string> items;
        for (const auto& w : a.list) items.push_back(WideToAnsi(w));
        return EmitList(items, buffer, size);
    }
    std::string v = AnsiFit(a.value, size - 1, cut);
    memcpy(buffer, v.data(), v.size());
    buffer[v.size()] = 0;
    if (cut) {
        SetLastError(ERROR_MORE_DATA);
        return size - 1;
    }
    return static_cast<DWORD>(v.size());
}

WINPLAT_API DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Answer a = Query(nullptr, nullptr, nullptr, WStr(fileName));
    return EmitList(a.list, buffer, size);
}

WINPLAT_API DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size,
                                            LPCWSTR fileName) {
    if (!fileName || !section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ini::Document doc;
    sandbox::HostPath hp;
    std::vector<std::u16string> lines;
    if (Load(WStr(fileName), doc, hp))
        lines = ini::SectionLines(doc, ini::FindSection(doc, WStr(section)));
    return EmitList(lines, buffer, size);
}

// The section's lines as the file holds them, without conversion: texts in
// another code page than the system's reach the caller byte for byte (a
// file in UTF-16 is converted to the system code page).
WINPLAT_API DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size,
                                            LPCSTR fileName) {
    if (!fileName || !section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    sandbox::HostPath hp;
    std::string bytes;
    std::vector<std::string> items;
    if (!ProfilePath(AnsiToWide(fileName), hp) && hp.exists && !hp.isDir &&
        sandbox::ReadWholeFile(hp.host, bytes)) {
        bool unicode = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                       static_cast<unsigned char>(bytes[1]) == 0xFE;
        ini::Document doc = ini::Parse(bytes, unicode ? AnsiCodePage() : 0);
        std::u16string name;
        if (unicode) {
            name = AnsiToWide(section);
        } else {
            for (const char* p = section; *p; ++p)
                name += static_cast<char16_t>(static_cast<unsigned char>(*p));
        }
        for (const auto& line : ini::SectionLines(doc, ini::FindSection(doc, name))) {
            if (unicode) {
                items.push_back(WideToAnsi(line));
            } else {
                std::string raw;
                for (char16_t c : line) raw += static_cast<char>(c);
                items.push_back(std::move(raw));
            }
        }
    }
    return EmitList(items, buffer, size);
}

// A leading number (decimal, or hexadecimal after "0x"), negative allowed;
// a value that is no number gives 0, a missing key the default.
WINPLAT_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue,
                                       LPCWSTR fileName) {
    if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
    ini::Document doc;
    sandbox::HostPath hp;
    if (!Load(WStr(fileName), doc, hp)) return static_cast<UINT>(defaultValue);
    long k = ini::FindKey(doc, ini::FindSection(doc, WStr(section)), WStr(key));
    if (k < 0) return static_cast<UINT>(defaultValue);
    const std::u16string& v = doc.lines[static_cast<size_t>(k)].value;
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) neg = v[i++] == u'-';
    uint32_t n = 0;
    if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
        for (i += 2; i < v.size(); ++i) {
            char16_t c = v[i];
            int d = (c >= u'0' && c <= u'9')   ? c - u'0'
                    : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                    : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                               : -1;
            if (d < 0) break;
            n = n * 16 + static_cast<uint32_t>(d);
        }
    } else {
        for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i)
            n = n * 10 + static_cast<uint32_t>(v[i] - u'0');
    }
    return neg ? static_cast<UINT>(0u - n) : n;
}

// A null value deletes the key, a null key the whole section.
WINPLAT_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                            LPCWSTR fileName) {
    if (!section) {
        if (!key && !value) return TRUE;  // flushing: files are always written through
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sandbox::HostPath hp;
    if (DWORD e = ProfilePath(WStr(fileName), hp)) {
        SetLastError(e);
        return FALSE;
    }
    if (hp.isDir) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ini::Document doc;
    std::string bytes;
    if (hp.exists && sandbox::ReadWholeFile(hp.host, bytes))
        doc = ini::Parse(bytes, AnsiCodePage());
    std::u16string s = WStr(section);
    bool changed;
    if (!key) {
        changed = ini::DeleteSection(doc, s);
    } else if (!value) {
        changed = ini::DeleteKey(doc, s, WStr(key));
    } else {
        ini::SetValue(doc, s, WStr(key), WStr(value));
        changed = true;
    }
    if (!changed) return TRUE;
    if (DWORD e =
            sandbox::WriteFileAtomic(hp.host, ini::Serialize(doc, AnsiCodePage()), hp.windows)) {
        SetLastError(e);
        return FALSE;
    }
    return TRUE;
}

WINPLAT_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                            LPCSTR fileName) {
    std::u16string s = AnsiToWide(section), k = AnsiToWide(key), v = AnsiToWide(value),
                   f = AnsiToWide(fileName);
    return WritePrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                      value ? v.c_str() : nullptr, fileName ? f.c_str() : nullptr);
}
