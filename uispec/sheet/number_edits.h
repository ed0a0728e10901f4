// Edit controls that take numbers only: typed characters are filtered and a
// paste keeps the leading number of the clipboard's text.
#pragma once

#include <string>

#include "afxwin.h"

// A decimal number with the user's separator (an integer with integerOnly).
class CDoubleEdit : public CEdit {
    DECLARE_MESSAGE_MAP()
  public:
    CDoubleEdit();
    // The text read as a number, either separator.
    double GetValue() const;
    afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
    afx_msg LRESULT OnPaste(WPARAM, LPARAM);

    BOOL integerOnly = FALSE;
    std::u16string decimalSeparator;
};

// A decimal integer; with allowNegative, "-" toggles the sign in front.
class CIntEdit : public CEdit {
    DECLARE_MESSAGE_MAP()
  public:
    afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
    afx_msg LRESULT OnPaste(WPARAM, LPARAM);

    BOOL allowNegative = FALSE;
};
