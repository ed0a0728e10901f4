// Edit controls that hold typed and pasted text to input rules: a byte limit
// (a character above 255 counting two) and the character classes of an ID or
// a password. A page subclasses its dialog's edit with one of them.
#pragma once

#include "afxwin.h"
#include "input_rules.h"

// EM_LIMITTEXT of this edit counts bytes, not characters.
class CMultiByteLimitEdit : public CEdit {
    DECLARE_MESSAGE_MAP()
  public:
    afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
    afx_msg LRESULT OnPaste(WPARAM, LPARAM);
};

// An edit applying `rules` (set with ConfigureRuleEdit) to typing and pasting.
class CMultiCapEdit : public CEdit {
    DECLARE_MESSAGE_MAP()
  public:
    CMultiCapEdit() : rules{} {}
    afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
    afx_msg LRESULT OnPaste(WPARAM, LPARAM);

    EditInputRules rules;
};
