#include "text.h"

#include <cstring>
#include <vector>

#include "local_dlg.h"
#include "pclscript/common/driverfiles.h"
#include "session_context.h"
#include "uispec/src/model_query.h"

void AnsiToCString(CString& out, const char* text) {
    if (!text) text = "";
    // A character never takes fewer bytes than UTF-16 units.
    std::vector<WCHAR> wide(std::strlen(text) + 1);
    pclscript::ToWide(wide.data(), text, static_cast<int>(wide.size()));
    out = wide.data();
}

std::u16string AnsiFieldText(const char* ansi, size_t room) {
    std::string s(ansi, strnlen(ansi, room));
    CString w;
    AnsiToCString(w, s.c_str());
    return std::u16string(w.GetString());
}

void SetAnsiField(char* field, size_t room, const std::u16string& text) {
    std::memset(field, 0, room);
    uispec::ToNarrow(field, text.c_str(), static_cast<int>(room));
}

std::u16string PageText(const uispec::UiSessionContext* c, UINT id) {
    LString s;
    if (c && c->localizer)
        c->localizer->LoadString(id, s);
    else
        CLocalize(AfxGetResourceHandle()).LoadString(id, s);
    return std::u16string(s.begin(), s.end());
}

std::u16string PlaceArgument(const std::u16string& format, const std::u16string& arg) {
    const size_t at = format.find(u"%s");
    if (at == std::u16string::npos) return format;
    return format.substr(0, at) + arg + format.substr(at + 2);
}
