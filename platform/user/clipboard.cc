// The clipboard: one per process, opened by one thread at a time, holding
// Unicode text. Data handed to SetClipboardData belongs to the clipboard from
// then on and is freed when the clipboard is emptied or the text replaced;
// GetClipboardData lends the clipboard's own block.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "internal/faults.h"

namespace winplat::user {
namespace {

struct Clipboard {
    bool open = false;
    std::thread::id opener;
    HGLOBAL text = nullptr;  // CF_UNICODETEXT, owned by the clipboard
};

std::mutex g_mu;
Clipboard g_clip;

bool OpenHere() {
    return g_clip.open && g_clip.opener == std::this_thread::get_id();
}

// A block the memory functions know; locking it is the only sure test.
bool ValidBlock(HGLOBAL mem) {
    if (!mem || !GlobalLock(mem)) return false;
    GlobalUnlock(mem);
    return true;
}

// Frees the held text outside the clipboard's lock.
void FreeText(HGLOBAL text) {
    if (text) GlobalFree(text);
}

}  // namespace

void PutClipboardText(const std::u16string& text) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (!mem) return;
    auto* p = static_cast<char16_t*>(GlobalLock(mem));
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(mem);
    HGLOBAL old;
    {
        std::lock_guard lock(g_mu);
        old = g_clip.text;
        g_clip.text = mem;
    }
    FreeText(old);
}

bool ReadClipboardText(HWND opener, std::u16string& text) {
    if (!OpenClipboard(opener)) return false;
    bool got = false;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        SIZE_T bytes = GlobalSize(mem);
        if (auto* p = static_cast<const char16_t*>(GlobalLock(mem))) {
            // Within the block, whether or not its writer ended it.
            size_t n = 0, max = bytes / sizeof(char16_t);
            while (n < max && p[n]) ++n;
            text.assign(p, n);
            GlobalUnlock(mem);
            got = true;
        }
    }
    CloseClipboard();
    return got;
}

bool WriteClipboardText(HWND opener, const std::u16string& text) {
    // The block first: without memory the clipboard keeps what it held.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (!mem) return false;
    auto* p = static_cast<char16_t*>(GlobalLock(mem));
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(mem);
    bool done = false;
    if (OpenClipboard(opener)) {
        done = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        CloseClipboard();
    }
    if (!done) GlobalFree(mem);
    return done;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API BOOL OpenClipboard(HWND newOwner) {
    if (newOwner && !IsWindow(newOwner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (DWORD fault = ClipboardOpenFault()) {
        SetLastError(fault);
        return FALSE;
    }
    std::lock_guard lock(g_mu);
    // Another thread has it open: it is refused until that thread closes it.
    if (g_clip.open && g_clip.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_clip.open = true;
    g_clip.opener = std::this_thread::get_id();
    return TRUE;
}

WINPLAT_API BOOL CloseClipboard(void) {
    std::lock_guard lock(g_mu);
    if (!OpenHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    g_clip.open = false;
    return TRUE;
}

WINPLAT_API BOOL EmptyClipboard(void) {
    HGLOBAL old;
    {
        std::lock_guard lock(g_mu);
        if (!OpenHere()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        old = g_clip.text;
        g_clip.text = nullptr;
    }
    FreeText(old);
    return TRUE;
}

WINPLAT_API HANDLE SetClipboardData(UINT format, HANDLE data) {
    {
        std::lock_guard lock(g_mu);
        if (!OpenHere()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
    }
    // Text only; rendering on request (no data) is not offered.
    if (format != CF_UNICODETEXT || !data) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!ValidBlock(data)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGLOBAL old;
    {
        std::lock_guard lock(g_mu);
        old = g_clip.text;
        g_clip.text = data;
    }
    if (old != data) FreeText(old);
    return data;
}

WINPLAT_API HANDLE GetClipboardData(UINT format) {
    std::lock_guard lock(g_mu);
    if (!OpenHere()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format != CF_UNICODETEXT || !g_clip.text) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    return g_clip.text;
}

WINPLAT_API BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard lock(g_mu);
    return format == CF_UNICODETEXT && g_clip.text != nullptr;
}
