// How the common dialogs and pop-up menus (commdlg.cc, menus.cc) reach the
// test script (ui_testing.cc). Nothing is shown: the script answers, or,
// without a script, the user is taken to have cancelled.
#pragma once

#include <optional>
#include <string>

#include "winplat/ui_testing.h"

namespace winplat::user {

enum class Asked {
    kNoScript,    // outside tests: cancelled, nothing recorded
    kUnscripted,  // a script lives but nothing answers: a failure of the test
    kAnswered,
};
// Where the request went in the script's history, for its outcome.
struct CommonTicket {
    const void* script = nullptr;
    size_t index = 0;
};

Asked AskFile(const test::ui::FileRequest& request, std::optional<test::ui::FileChoice>& choice,
              CommonTicket& ticket);
Asked AskFont(const test::ui::FontRequest& request, std::optional<test::ui::FontChoice>& choice,
              CommonTicket& ticket);
Asked AskColor(const test::ui::ColorRequest& request, std::optional<COLORREF>& choice,
               CommonTicket& ticket);
Asked AskMenu(const test::ui::MenuRequest& request, UINT& command, CommonTicket& ticket);
// The outcome of a request: what was chosen (or why it was refused) and the
// result (1 OK, 0 cancelled; a menu's command).
void FinishCommon(const CommonTicket& ticket, const std::u16string& text, INT_PTR result);
// A responder's mistake (an item that cannot be picked, a filter that does
// not exist): a failure of the test.
void ScriptMistake(const std::string& what);

}  // namespace winplat::user
