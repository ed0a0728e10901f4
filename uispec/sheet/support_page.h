// The Support page (dialog 900): the product and version text, the driver
// folder's files and their versions, the maker's web pages and the support
// contacts. Every text naming the product or its maker comes from the model.
#pragma once

#include <string>

#include "core/drv_target.h"
#include "prop_page.h"

namespace uispec {

// A web address the page may open: "http://" or "https://" (any case)
// followed by something, with no control character and no space.
BOOL IsOpenableWebAddress(const std::u16string& address);
// A printer address that may follow "http://": letters, digits, ".", "-",
// ":" and brackets only.
BOOL IsPlainHostAddress(const char* address, size_t room);
// The build number the fixed version text ends with when the version file
// gives none.
const char16_t* FixedVersionBuild(drv::Target target);

}  // namespace uispec

class CAboutDlg : public CPropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CAboutDlg(uispec::UiSessionContext* context);
    ~CAboutDlg() override;
    BOOL OnSetActive() override;

  protected:
    BOOL OnInitDialog() override;

    afx_msg void OnLogoClick();
    afx_msg void OnStatusWebPage();
    afx_msg void OnDriverDownload();
    afx_msg void OnSupportContacts();
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hit, UINT message);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);

  private:
    void ArrangeLogo();
    void SetVersionText();
    void FillFileList();
    void AddFileLine(std::u16string& list, const std::u16string& folder,
                     const std::u16string& name);
    void Open(const std::u16string& address);

    BOOL isNt5OrLater_ = TRUE;
    std::u16string supportUrl_, statusUrl_, downloadUrl_;
    HBITMAP logo_ = nullptr;
    HCURSOR linkCursor_ = nullptr;
    COLORREF textColor_[3]{}, backColor_[3]{};
    HBRUSH brush_[3]{};
    BOOL statusPageOffered_ = FALSE;
};
