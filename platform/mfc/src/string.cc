// The wide string and its Windows printf.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "afx.h"

namespace {

std::u16string Widen(LPCSTR ansi, int length = -1) {
    std::u16string out;
    if (!ansi) return out;
    int n = MultiByteToWideChar(CP_ACP, 0, ansi, length, nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, ansi, length, out.data(), n);
    if (length < 0 && !out.empty() && out.back() == 0) out.pop_back();
    return out;
}

std::string Narrow(LPCWSTR wide, int length = -1) {
    std::string out;
    if (!wide) return out;
    int n = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty() && out.back() == 0) out.pop_back();
    return out;
}

size_t WLen(LPCWSTR s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// Case changes and case-blind comparison touch the ASCII letters only, as
// the C locale of the Windows runtime does.
WCHAR Upper(WCHAR c) {
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c;
}
WCHAR Lower(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
}

bool InSet(LPCWSTR set, WCHAR c) {
    for (; set && *set; ++set)
        if (*set == c) return true;
    return false;
}

// --- printf -------------------------------------------------------------------

struct Spec {
    std::string flags;  // of "-+ 0#"
    int width = -1;
    int precision = -1;
};

void Pad(std::u16string& out, const std::u16string& body, const Spec& s) {
    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    bool left = s.flags.find('-') != std::string::npos;
    if (!left && body.size() < width) out.append(width - body.size(), u' ');
    out += body;
    if (left && body.size() < width) out.append(width - body.size(), u' ');
}

// Numbers and floating values go through the C library with the same
// flags, width and precision, so they read as its printf would.
template <typename T>
void CNumber(std::u16string& out, const Spec& s, const char* length, char conv, T value) {
    std::string fmt = "%" + s.flags;
    if (s.width >= 0) fmt += std::to_string(s.width);
    if (s.precision >= 0) fmt += "." + std::to_string(s.precision);
    fmt += length;
    fmt += conv;
    int n = std::snprintf(nullptr, 0, fmt.c_str(), value);
    if (n < 0) return;
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), fmt.c_str(), value);
    buf.resize(static_cast<size_t>(n));
    for (char c : buf) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

enum class Size { kDefault, kShort, kChar, kLong, kLongLong, kPtr, kWide, kDouble };

void FormatInto(std::u16string& out, LPCWSTR f, va_list args) {
    if (!f) return;
    while (*f) {
        if (*f != u'%') {
            out += *f++;
            continue;
        }
        ++f;
        if (*f == u'%') {
            out += u'%';
            ++f;
            continue;
        }
        Spec s;
        while (*f && std::strchr("-+ 0#", static_cast<int>(*f)) && *f < 0x80) s.flags += char(*f++);
        if (*f == u'*') {
            s.width = va_arg(args, int);
            if (s.width < 0) {
                s.flags += '-';
                s.width = -s.width;
            }
            ++f;
        } else {
            while (*f >= u'0' && *f <= u'9') s.width = std::max(s.width, 0) * 10 + (*f++ - u'0');
        }
        if (*f == u'.') {
            ++f;
            s.precision = 0;
            if (*f == u'*') {
                s.precision = va_arg(args, int);
                if (s.precision < 0) s.precision = -1;
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9') s.precision = s.precision * 10 + (*f++ - u'0');
            }
        }
        Size size = Size::kDefault;
        if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            size = Size::kLongLong, f += 3;
        } else if (f[0] == u'I' && f[1] == u'3' && f[2] == u'2') {
            size = Size::kDefault, f += 3;
        } else if (f[0] == u'I') {
            size = Size::kPtr, ++f;
        } else if (f[0] == u'l' && f[1] == u'l') {
            size = Size::kLongLong, f += 2;
        } else if (f[0] == u'h' && f[1] == u'h') {
            size = Size::kChar, f += 2;
        } else if (f[0] == u'h') {
            size = Size::kShort, ++f;
        } else if (f[0] == u'l' || f[0] == u'w') {
            size = Size::kLong, ++f;
        } else if (f[0] == u'L') {
            size = Size::kDouble, ++f;
        } else if (f[0] == u'z' || f[0] == u't' || f[0] == u'j') {
            size = f[0] == u'j' ? Size::kLongLong : Size::kPtr, ++f;
        }
        WCHAR conv = *f;
        if (!conv) break;
        ++f;
        switch (conv) {
            case u'd':
            case u'i': {
                long long v;
                if (size == Size::kLongLong)
                    v = va_arg(args, long long);
                else if (size == Size::kPtr)
                    v = static_cast<long long>(va_arg(args, intptr_t));
                else
                    v = va_arg(args, int);  // a Windows long is 32 bits wide
                if (size == Size::kShort) v = static_cast<short>(v);
                if (size == Size::kChar) v = static_cast<signed char>(v);
                CNumber(out, s, "ll", 'd', v);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                unsigned long long v;
                if (size == Size::kLongLong)
                    v = va_arg(args, unsigned long long);
                else if (size == Size::kPtr)
                    v = static_cast<unsigned long long>(va_arg(args, uintptr_t));
                else
                    v = va_arg(args, unsigned);
                if (size == Size::kShort) v = static_cast<unsigned short>(v);
                if (size == Size::kChar) v = static_cast<unsigned char>(v);
                CNumber(out, s, "ll", static_cast<char>(conv), v);
                break;
            }
            case u'p': {
                // As Windows shows a pointer: every digit, upper case.
                auto v = static_cast<unsigned long long>(
                    reinterpret_cast<uintptr_t>(va_arg(args, void*)));
                Spec p = s;
                p.precision = static_cast<int>(2 * sizeof(void*));
                CNumber(out, p, "ll", 'X', v);
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                CNumber(out, s, "", static_cast<char>(conv), va_arg(args, double));
                break;
            case u'c':
            case u'C': {
                // %c is the format's own width (wide here); %hc and %C narrow.
                int v = va_arg(args, int);
                bool narrow = size == Size::kShort || (conv == u'C' && size != Size::kLong);
                std::u16string body;
                if (narrow) {
                    char a = static_cast<char>(v);
                    body = Widen(&a, 1);
                } else {
                    body = static_cast<char16_t>(v);
                }
                Pad(out, body, s);
                break;
            }
            case u's':
            case u'S': {
                bool narrow = size == Size::kShort || (conv == u'S' && size != Size::kLong);
                std::u16string body;
                if (narrow) {
                    auto a = va_arg(args, const char*);
                    if (!a) a = "(null)";
                    size_t n = std::strlen(a);
                    if (s.precision >= 0) n = std::min(n, static_cast<size_t>(s.precision));
                    body = Widen(a, static_cast<int>(n));
                } else {
                    auto w = va_arg(args, const char16_t*);
                    if (!w) w = u"(null)";
                    size_t n = 0;
                    while (w[n] && (s.precision < 0 || n < static_cast<size_t>(s.precision))) ++n;
                    body.assign(w, n);
                }
                Pad(out, body, s);
                break;
            }
            case u'n':
                // Writing through an argument is refused: formats may come
                // from resources, and a count is never needed here.
                (void)va_arg(args, void*);
                break;
            default:
                // An unknown conversion is shown as written.
                out += u'%';
                out += conv;
                break;
        }
    }
}

}  // namespace

CString::CString(LPCWSTR s, int length) {
    if (s && length > 0) s_.assign(s, static_cast<size_t>(length));
}
CString::CString(LPCSTR ansi) : s_(Widen(ansi)) {}
CString::CString(WCHAR ch, int repeat) {
    if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}
CString& CString::operator=(LPCWSTR s) {
    if (s)
        s_ = std::u16string(s);  // may point into ourselves
    else
        s_.clear();
    return *this;
}
CString& CString::operator=(LPCSTR ansi) {
    s_ = Widen(ansi);
    return *this;
}
CString& CString::operator=(WCHAR ch) {
    s_.assign(1, ch);
    return *this;
}

WCHAR CString::GetAt(int i) const {
    return i >= 0 && i < GetLength() ? s_[static_cast<size_t>(i)] : 0;
}
void CString::SetAt(int i, WCHAR ch) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
}

int CString::Compare(LPCWSTR s) const {
    int r = s_.compare(s ? s : u"");
    return r < 0 ? -1 : r > 0;
}
int CString::CompareNoCase(LPCWSTR s) const {
    std::u16string a = s_, b = s ? s : u"";
    for (auto& c : a) c = Lower(c);
    for (auto& c : b) c = Lower(c);
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0;
}
int CString::Find(WCHAR ch, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    auto at = s_.find(ch, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}
int CString::Find(LPCWSTR sub, int start) const {
    if (!sub || start < 0 || start > GetLength()) return -1;
    auto at = s_.find(sub, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}
int CString::ReverseFind(WCHAR ch) const {
    auto at = s_.rfind(ch);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}
int CString::FindOneOf(LPCWSTR set) const {
    if (!set) return -1;
    auto at = s_.find_first_of(set);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}
CString CString::Left(int n) const {
    return Mid(0, n);
}
CString CString::Right(int n) const {
    n = std::clamp(n, 0, GetLength());
    return Mid(GetLength() - n, n);
}
CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}
CString CString::Mid(int first, int n) const {
    first = std::clamp(first, 0, GetLength());
    n = std::clamp(n, 0, GetLength() - first);
    CString r;
    r.s_ = s_.substr(static_cast<size_t>(first), static_cast<size_t>(n));
    return r;
}
CString CString::SpanIncluding(LPCWSTR set) const {
    int n = 0;
    while (n < GetLength() && InSet(set, s_[static_cast<size_t>(n)])) ++n;
    return Left(n);
}
CString CString::SpanExcluding(LPCWSTR set) const {
    int n = 0;
    while (n < GetLength() && !InSet(set, s_[static_cast<size_t>(n)])) ++n;
    return Left(n);
}
CString CString::Tokenize(LPCWSTR delims, int& start) const {
    if (start < 0) return CString();
    int i = start;
    while (i < GetLength() && InSet(delims, s_[static_cast<size_t>(i)])) ++i;
    if (i >= GetLength()) {
        start = -1;
        return CString();
    }
    int j = i;
    while (j < GetLength() && !InSet(delims, s_[static_cast<size_t>(j)])) ++j;
    start = j + 1;
    return Mid(i, j - i);
}

int CString::Replace(WCHAR from, WCHAR to) {
    int n = 0;
    for (auto& c : s_)
        if (c == from) c = to, ++n;
    return n;
}
int CString::Replace(LPCWSTR from, LPCWSTR to) {
    size_t fl = WLen(from);
    if (!fl) return 0;
    std::u16string t = to ? to : u"";
    int n = 0;
    for (size_t at = s_.find(from); at != std::u16string::npos; at = s_.find(from, at + t.size())) {
        s_.replace(at, fl, t);
        ++n;
    }
    return n;
}
int CString::Remove(WCHAR ch) {
    auto before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
}
int CString::Insert(int at, WCHAR ch) {
    at = std::clamp(at, 0, GetLength());
    s_.insert(s_.begin() + at, ch);
    return GetLength();
}
int CString::Insert(int at, LPCWSTR s) {
    at = std::clamp(at, 0, GetLength());
    if (s) s_.insert(static_cast<size_t>(at), std::u16string(s));
    return GetLength();
}
int CString::Delete(int at, int count) {
    if (at >= 0 && at < GetLength() && count > 0)
        s_.erase(static_cast<size_t>(at), static_cast<size_t>(std::min(count, GetLength() - at)));
    return GetLength();
}
CString& CString::MakeUpper() {
    for (auto& c : s_) c = Upper(c);
    return *this;
}
CString& CString::MakeLower() {
    for (auto& c : s_) c = Lower(c);
    return *this;
}
CString& CString::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}
namespace {
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}
}  // namespace
CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimRight() {
    while (!s_.empty() && IsSpace(s_.back())) s_.pop_back();
    return *this;
}
CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::TrimLeft(LPCWSTR set) {
    size_t i = 0;
    while (i < s_.size() && InSet(set, s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimRight(LPCWSTR set) {
    while (!s_.empty() && InSet(set, s_.back())) s_.pop_back();
    return *this;
}
CString& CString::Trim(LPCWSTR set) {
    return TrimRight(set).TrimLeft(set);
}
CString& CString::TrimLeft(WCHAR ch) {
    WCHAR set[2] = {ch, 0};
    return TrimLeft(set);
}
CString& CString::TrimRight(WCHAR ch) {
    WCHAR set[2] = {ch, 0};
    return TrimRight(set);
}

void CString::Format(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}
void CString::AppendFormat(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}
void CString::FormatV(LPCWSTR format, va_list args) {
    std::u16string out;
    FormatInto(out, format, args);
    s_ = std::move(out);
}
void CString::AppendFormatV(LPCWSTR format, va_list args) {
    std::u16string out;
    FormatInto(out, format, args);
    s_ += out;
}
void CString::Format(UINT formatId, ...) {
    CString f;
    f.LoadString(formatId);
    va_list args;
    va_start(args, formatId);
    FormatV(f, args);
    va_end(args);
}

BOOL CString::LoadString(UINT id) {
    return LoadString(AfxGetResourceHandle(), id);
}
BOOL CString::LoadString(HINSTANCE module, UINT id) {
    s_.clear();
    // Grown until the text is seen whole (two characters to spare).
    for (int cap = 256; cap <= (1 << 16); cap *= 2) {
        std::u16string buf(static_cast<size_t>(cap), u'\0');
        int n = LoadStringW(module, id, buf.data(), cap);
        if (n <= 0) return FALSE;
        if (n < cap - 1) {
            s_.assign(buf.data(), static_cast<size_t>(n));
            return TRUE;
        }
    }
    return FALSE;
}

LPWSTR CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
    return s_.data();
}
LPWSTR CString::GetBufferSetLength(int length) {
    s_.resize(static_cast<size_t>(std::max(length, 0)));
    return s_.data();
}
void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        s_.resize(WLen(s_.c_str()));
    else
        s_.resize(std::min(static_cast<size_t>(newLength), s_.size()));
}

CString operator+(const CString& a, const CString& b) {
    CString r = a;
    return r += b;
}
CString operator+(const CString& a, LPCWSTR b) {
    CString r = a;
    return r += b;
}
CString operator+(LPCWSTR a, const CString& b) {
    CString r = a;
    return r += b;
}
CString operator+(const CString& a, WCHAR b) {
    CString r = a;
    return r += b;
}
CString operator+(WCHAR a, const CString& b) {
    CString r(a);
    return r += b;
}

CStringA::CStringA(LPCWSTR wide) : s_(Narrow(wide)) {}
