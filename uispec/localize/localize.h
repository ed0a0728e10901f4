// The localisation engine: dialog templates and strings of a resource module
// in the language of the text files beside it, through a binary cache.
//
// One source, two builds: the wide build (the UI library) and, with
// LOCALIZE_ANSI defined, the ANSI build (the replay library), whose strings
// come out in the system's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "winplat/windows.h"

#if defined(LOCALIZE_ANSI)
typedef char LTCHAR;
#else
typedef WCHAR LTCHAR;
#endif
typedef std::basic_string<LTCHAR> LString;

// The cache file (.RCB): a header, the dialog index, the string index, the
// dialog data and the string data; all numbers little-endian.
struct RcbHeader {
    char magic[4];  // "LCBN", written last
    uint32_t formatVersion;
    uint32_t rctVersion;
    uint32_t moduleVersionMS;
    uint32_t moduleVersionLS;
    FILETIME moduleTime;
    FILETIME rctTime;
    FILETIME rcpTime;
    uint32_t langId;
    uint32_t dialogIndexOffset;
    uint32_t dialogCount;
    uint32_t stringIndexOffset;
    uint32_t stringCount;
    uint32_t dialogDataOffset;
    uint32_t stringDataOffset;
};
static_assert(sizeof(RcbHeader) == 72);
static_assert(offsetof(RcbHeader, moduleTime) == 20 && offsetof(RcbHeader, langId) == 44);
static_assert(offsetof(RcbHeader, dialogIndexOffset) == 48 &&
              offsetof(RcbHeader, stringDataOffset) == 68);

struct RcbIndexEntry {
    uint32_t id;
    uint32_t offset;  // from the start of its data area
    uint32_t size;    // 0: known, not held
};
static_assert(sizeof(RcbIndexEntry) == 12);

// Key to value of one section of the text files.
typedef std::map<std::u16string, std::u16string> LocalizeMap;

class CLocalize {
  public:
    explicit CLocalize(HMODULE module);
    virtual ~CLocalize();
    CLocalize(const CLocalize&) = delete;
    CLocalize& operator=(const CLocalize&) = delete;

    BOOL IsCacheValid();
    BOOL BuildCache();
    // The template from the cache (a block this object owns until it is
    // destroyed or reads another), else the module's RT_DIALOG resource,
    // else null.
    const void* LoadDialogTemplate(UINT dialogId);
    // The text of a string id; its length.
    int LoadString(UINT stringId, LString& text);
    // Copies the text cut to maxLength - 1 characters; an empty text leaves
    // the buffer untouched. Returns 0.
    int LoadStringToBuffer(UINT stringId, LTCHAR* buffer, int maxLength);

    // Used by BuildCache: the key/value map of one section (TRUE when not
    // empty), and one dialog localised into `out` (its size, or -1).
    BOOL ReadSection(const std::u16string& section, LocalizeMap& map);
    int LocalizeDialogTemplate(const void* resource, DWORD size, UINT dialogId, uint8_t* out,
                               size_t capacity, LocalizeMap& map);

    // The paths this object works with (empty when the module's path is too
    // long to localise).
    const std::u16string& RctPath() const { return rctPath_; }
    const std::u16string& RcpPath() const { return rcpPath_; }
    const std::u16string& RcbPath() const { return rcbPath_; }
    DWORD LangId() const { return langId_; }

  private:
    std::u16string cachedString(UINT id, bool& found);
    std::u16string moduleString(UINT id);
    bool rawSection(const std::u16string& file, const std::u16string& section, std::string& bytes);
    std::u16string convert(const std::string& bytes) const;

    std::u16string rctPath_;
    std::u16string rcpPath_;
    std::u16string rcbPath_;
    HMODULE module_;
    DWORD langId_ = 0;
    BOOL threadCodePage_ = FALSE;
    uint8_t* loadedTemplate_ = nullptr;
};

namespace localize {

// The escapes of the text files: a text in double quotes loses them; \" \'
// \? \\ \n \r \t become their characters; any other backslash stays.
std::u16string UnescapeLocalizedText(const std::u16string& text);
std::vector<std::u16string> SplitAtCommas(const std::u16string& text);

// Walks a DLGTEMPLATE or DLGTEMPLATEEX with its items inside `size` bytes;
// false when any part lies outside.
bool CheckDialogTemplate(const void* data, size_t size);

// The conversions of a printf format (type, size and '*' of each); a text
// with %n never passes.
bool SameConversions(const std::u16string& localized, const std::u16string& builtIn);

// Checks a whole cache file's bytes as LoadString and LoadDialogTemplate do
// before they trust it.
bool CheckRcb(const uint8_t* data, size_t size);

}  // namespace localize
