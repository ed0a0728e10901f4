// The class library's core without windows: run-time classes, the wide
// string, the module state. A static library: every module that links it has
// its own copy of everything here (its own module state, application object
// and window maps), and no C++ object crosses from one module to another.
#pragma once

#include <cstdarg>
#include <string>

#include "winplat/windows.h"

// Text is wide throughout.
typedef WCHAR TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
#ifndef _T
#define _T(x) u##x
#endif
#ifndef ASSERT
#define ASSERT(e) ((void)0)
#endif
#ifndef VERIFY
#define VERIFY(e) ((void)(e))
#endif
#ifndef TRACE
#define TRACE(...) ((void)0)
#endif

class CObject;

// --- Run-time classes ---------------------------------------------------------------

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();  // null unless the class is dynamically creatable
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
  public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;
    static const CRuntimeClass classCObject;

  protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

#define DECLARE_DYNAMIC(name)               \
  public:                                   \
    static const CRuntimeClass class##name; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(name) \
    DECLARE_DYNAMIC(name)       \
    static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(name, base, creator)                                         \
    const CRuntimeClass name::class##name = {#name, static_cast<int>(sizeof(name)), creator, \
                                             RUNTIME_CLASS(base)};                           \
    const CRuntimeClass* name::GetRuntimeClass() const {                                     \
        return RUNTIME_CLASS(name);                                                          \
    }

#define IMPLEMENT_DYNAMIC(name, base) IMPLEMENT_RUNTIMECLASS_(name, base, nullptr)
#define IMPLEMENT_DYNCREATE(name, base) \
    CObject* name::CreateObject() {     \
        return new name;                \
    }                                   \
    IMPLEMENT_RUNTIMECLASS_(name, base, name::CreateObject)

// --- Strings ------------------------------------------------------------------------

// A wide string. Format and AppendFormat take the Windows printf conversions
// (in a wide format %s is wide, %hs narrow; %ld is 32 bits; %I64d 64 bits).
class CString {
  public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) = default;
    CString(LPCWSTR s) {
        if (s) s_ = s;
    }
    CString(LPCWSTR s, int length);
    CString(LPCSTR ansi);  // converted with the ANSI code page
    CString(WCHAR ch, int repeat = 1);
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) = default;
    CString& operator=(LPCWSTR s);
    CString& operator=(LPCSTR ansi);
    CString& operator=(WCHAR ch);
    CString& operator+=(const CString& s) {
        s_ += s.s_;
        return *this;
    }
    CString& operator+=(LPCWSTR s) {
        if (s) s_ += s;
        return *this;
    }
    CString& operator+=(WCHAR ch) {
        s_ += ch;
        return *this;
    }

    operator LPCWSTR() const { return s_.c_str(); }
    LPCWSTR GetString() const { return s_.c_str(); }
    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    WCHAR GetAt(int i) const;
    void SetAt(int i, WCHAR ch);
    WCHAR operator[](int i) const { return GetAt(i); }

    int Compare(LPCWSTR s) const;
    int CompareNoCase(LPCWSTR s) const;
    int Find(WCHAR ch, int start = 0) const;
    int Find(LPCWSTR sub, int start = 0) const;
    int ReverseFind(WCHAR ch) const;
    int FindOneOf(LPCWSTR set) const;
    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int n) const;
    CString SpanIncluding(LPCWSTR set) const;
    CString SpanExcluding(LPCWSTR set) const;
    CString Tokenize(LPCWSTR delims, int& start) const;

    int Replace(WCHAR from, WCHAR to);
    int Replace(LPCWSTR from, LPCWSTR to);
    int Remove(WCHAR ch);
    int Insert(int at, WCHAR ch);
    int Insert(int at, LPCWSTR s);
    int Delete(int at, int count = 1);
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(LPCWSTR set);
    CString& TrimLeft(LPCWSTR set);
    CString& TrimRight(LPCWSTR set);
    CString& TrimLeft(WCHAR ch);
    CString& TrimRight(WCHAR ch);

    void Format(LPCWSTR format, ...);
    void AppendFormat(LPCWSTR format, ...);
    void FormatV(LPCWSTR format, va_list args);
    void AppendFormatV(LPCWSTR format, va_list args);
    void Format(UINT formatId, ...);
    // The string of this id from the current resource module; FALSE (and
    // empty) when it has none.
    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE module, UINT id);

    // A buffer of at least `minLength` characters (and a NUL) to write into;
    // ReleaseBuffer takes the length given, or up to the first NUL.
    LPWSTR GetBuffer(int minLength = 0);
    LPWSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    const std::u16string& str() const { return s_; }

  private:
    std::u16string s_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCWSTR b);
CString operator+(LPCWSTR a, const CString& b);
CString operator+(const CString& a, WCHAR b);
CString operator+(WCHAR a, const CString& b);
inline bool operator==(const CString& a, const CString& b) {
    return a.str() == b.str();
}
inline bool operator==(const CString& a, LPCWSTR b) {
    return a.Compare(b) == 0;
}
inline bool operator==(LPCWSTR a, const CString& b) {
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
inline bool operator!=(const CString& a, LPCWSTR b) {
    return !(a == b);
}
inline bool operator!=(LPCWSTR a, const CString& b) {
    return !(a == b);
}
inline bool operator<(const CString& a, const CString& b) {
    return a.str() < b.str();
}

// The ANSI form of a text (the ANSI code page), for the few calls that take one.
class CStringA {
  public:
    CStringA() = default;
    CStringA(LPCSTR s) {
        if (s) s_ = s;
    }
    explicit CStringA(LPCWSTR wide);
    explicit CStringA(const CString& wide) : CStringA(wide.GetString()) {}
    operator LPCSTR() const { return s_.c_str(); }
    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }

  private:
    std::string s_;
};

// --- The module state -----------------------------------------------------------------

class CWinApp;

// What the class library knows of the module it is linked into. Each module
// has one; AFX_MANAGE_STATE makes one current for a scope.
struct AFX_MODULE_STATE {
    CWinApp* m_pCurrentWinApp = nullptr;
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    LPCWSTR m_lpszCurrentAppName = nullptr;
    BOOL m_bDLL = FALSE;
};

AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxGetStaticModuleState();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
CWinApp* AfxGetApp();
LPCWSTR AfxGetAppName();

// Makes a module state current until the end of the scope.
class AFX_MAINTAIN_STATE2 {
  public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

  private:
    AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)
