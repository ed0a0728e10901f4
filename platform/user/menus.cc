// Pop-up menus. A menu is a list of items kept by handle; tracking it shows
// nothing: the test script picks the item (scripted.h), and outside tests
// the menu is dismissed, as a user who never clicks would leave it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/text.h"
#include "scripted.h"
#include "winplat/windows.h"

using namespace winplat;

namespace {

// Keeps each menu as a vector of items in one map, and touches that map only under one mutex.
// Items are appended, checked or disabled through a handle, and a shared lookup sets the last
// error when the handle is unknown. Tracking copies the items into a request, has a command
// chosen, checks it against that copy, then returns it or posts it to the owner. The lock is
// released before messages are sent, because a window procedure may call back into these
// functions.
struct Item {
    UINT flags = 0;
    UINT id = 0;
    std::u16string text;
};

std::mutex g_mu;
std::map<uintptr_t, std::vector<Item>> g_menus;
uintptr_t g_next = 0;

// Handles count up and are never reused, so a destroyed menu's handle stays
// invalid.
HMENU MakeHandle(uintptr_t n) {
    // Handles step by 4 from a nonzero base, so none is null: the first menu, n = 1, gets
    // 0x4D000004.
    return reinterpret_cast<HMENU>(0x4D000000u + n * 4);
}

// The caller must hold g_mu and drop the pointer before releasing it, since another call could
// then erase the menu.
std::vector<Item>* Find(HMENU menu) {
    auto it = g_menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == g_menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

// By position a separator can be found; by id separators are skipped, because they all carry id 0.
// Among duplicate ids the first wins.
Item* FindItem(std::vector<Item>& items, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION) return item < items.size() ? &items[item] : nullptr;
    for (Item& i : items)
        if (!(i.flags & MF_SEPARATOR) && i.id == item) return &i;
    return nullptr;
}

constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED;

BOOL Append(HMENU menu, UINT flags, UINT_PTR id, std::u16string text) {
    // Only the state bits and MF_SEPARATOR are accepted, so a submenu (MF_POPUP) is refused before
    // the menu is looked up.
    if (flags & ~(kStateFlags | MF_SEPARATOR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_mu);
    std::vector<Item>* items = Find(menu);
    if (!items) return FALSE;
    Item item;
    item.flags = flags;
    item.id = (flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(id);
    item.text = (flags & MF_SEPARATOR) ? u"" : std::move(text);
    items->push_back(std::move(item));
    return TRUE;
}

// False (with the last error) when the menu or the owner is wrong.
bool Track(HMENU menu, UINT flags, int x, int y, HWND owner, UINT& command) {
    command = 0;
    test::ui::MenuRequest r;
    {
        // This pass only validates, and a bad menu is reported ahead of a bad owner. The pointer
        // is not kept, as the lock ends with the block.
        std::lock_guard lock(g_mu);
        std::vector<Item>* items = Find(menu);
        if (!items) return false;
        if (!IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
    }
    if (!user::OwnedByThisThread(owner)) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return false;
    }
    // The owner may still change the items before the menu shows.
    if (!(flags & TPM_NONOTIFY))
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    {
        // The menu is looked up again because the owner's handler ran unlocked and may have added
        // items or destroyed it.
        std::lock_guard lock(g_mu);
        std::vector<Item>* items = Find(menu);
        if (!items) return false;
        for (const Item& i : *items) r.items.push_back({i.id, i.text, i.flags});
    }
    r.owner = owner;
    r.at = {x, y};
    r.flags = flags;
    user::CommonTicket ticket;
    user::AskMenu(r, command, ticket);
    std::u16string picked;
    // Zero means nothing was picked. A command that is absent or disabled is reported as a script
    // mistake and reset to 0, so it ends like a dismissal.
    if (command) {
        const test::ui::MenuItem* found = nullptr;
        for (const test::ui::MenuItem& i : r.items)
            if (!(i.flags & MF_SEPARATOR) && i.id == command) found = &i;
        if (!found) {
            user::ScriptMistake("pop-up menu has no command " + std::to_string(command));
            command = 0;
        } else if (found->flags & (MF_GRAYED | MF_DISABLED)) {
            user::ScriptMistake("pop-up menu item \"" + ToUtf8(found->text) + "\" is disabled");
            command = 0;
        } else {
            picked = found->text;
        }
    }
    // Reached even when nothing was picked, with empty text and command 0; tracking still counts
    // as successful.
    user::FinishCommon(ticket, picked, command);
    return true;
}

}  // namespace

WINPLAT_API HMENU CreatePopupMenu(void) {
    std::lock_guard lock(g_mu);
    HMENU h = MakeHandle(++g_next);
    // Indexing a missing key inserts an empty vector, which is what makes the handle valid.
    g_menus[reinterpret_cast<uintptr_t>(h)];
    return h;
}

WINPLAT_API BOOL DestroyMenu(HMENU menu) {
    std::lock_guard lock(g_mu);
    if (!Find(menu)) return FALSE;
    g_menus.erase(reinterpret_cast<uintptr_t>(menu));
    return TRUE;
}

WINPLAT_API BOOL IsMenu(HMENU menu) {
    std::lock_guard lock(g_mu);
    return g_menus.count(reinterpret_cast<uintptr_t>(menu)) ? TRUE : FALSE;
}

WINPLAT_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    return Append(menu, flags, id, text ? std::u16string(text) : std::u16string());
}

WINPLAT_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    return Append(menu, flags, id, text ? AnsiToWide(text) : std::u16string());
}

WINPLAT_API int GetMenuItemCount(HMENU menu) {
    std::lock_guard lock(g_mu);
    std::vector<Item>* items = Find(menu);
    // An empty menu gives 0, an invalid handle -1.
    return items ? static_cast<int>(items->size()) : -1;
}

WINPLAT_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(g_mu);
    std::vector<Item>* items = Find(menu);
    Item* i = items ? FindItem(*items, item, flags) : nullptr;
    if (!i) return static_cast<DWORD>(-1);
    DWORD was = i->flags & MF_CHECKED;
    // Only the check bit is replaced, so MF_BYPOSITION in flags is not stored. Checking a grayed
    // item turns 1 into 9 and returns 0, its earlier check state.
    i->flags = (i->flags & ~static_cast<UINT>(MF_CHECKED)) | (flags & MF_CHECKED);
    return was;
}

WINPLAT_API BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(g_mu);
    std::vector<Item>* items = Find(menu);
    Item* i = items ? FindItem(*items, item, flags) : nullptr;
    if (!i) return -1;
    BOOL was = static_cast<BOOL>(i->flags & (MF_GRAYED | MF_DISABLED));
    // MF_ENABLED is zero, so passing it clears both bits.
    i->flags = (i->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) |
               (flags & (MF_GRAYED | MF_DISABLED));
    return was;
}

WINPLAT_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner,
                                  LPTPMPARAMS params) {
    if (params && params->cbSize != sizeof(TPMPARAMS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UINT command = 0;
    bool ok = Track(menu, flags, x, y, owner, command);
    // The command itself is the result here and nothing is posted; failure and dismissal both give
    // 0.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    if (!ok) return FALSE;
    // Posted rather than sent, so the owner handles it from its message loop after this call
    // returns. The id is cut to 16 bits: 0x10005 arrives as 5.
    if (command) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}

WINPLAT_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                const RECT* rect) {
    (void)reserved;
    (void)rect;
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
