// The steps file of sheetshot: what to do in an open sheet, and how to answer
// the dialogs and message boxes it opens. Read whole or refused with the
// reason: unknown fields, wrong types and values out of range are errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sheetshot {

struct Action {
    // kType types where the caret is; kReplace replaces the field's whole
    // text, the same wherever the focus was (an empty text empties it).
    enum Kind { kPage, kClick, kType, kReplace, kSelect, kShot, kOk, kCancel } kind = kClick;
    int id = 0;           // control id (click, type, replace, select; shot: 0 = the window)
    int pageIndex = 0;    // page: 1-based tab index, 0 when given by title
    std::u16string text;  // page title, typed text, selected item text, shot name
    // select: exactly one of text, index and data.
    enum By { kByText, kByIndex, kByData } by = kByText;
    int64_t index = 0;
    uint64_t data = 0;
};

struct DialogAnswer {
    int templateId = 0;  // 0: any
    std::u16string caption;
    bool hasTemplate = false, hasCaption = false;
    std::vector<Action> actions;  // click, type, replace, select, shot
};

struct BoxAnswer {
    std::u16string match;
    int answer = 1;  // IDOK ...
};

// An open or save file dialog of this title is answered with this path.
struct FileAnswer {
    std::u16string title;
    std::u16string path;
};

struct Steps {
    std::vector<Action> steps;
    std::vector<DialogAnswer> dialogs;
    std::vector<BoxAnswer> messageBoxes;
    std::vector<FileAnswer> fileDialogs;
};

// False with the reason (where and what) when the text is not a steps file.
bool ParseSteps(const std::string& json, Steps* out, std::string* error);

}  // namespace sheetshot
