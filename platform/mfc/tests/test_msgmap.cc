// Message maps: typed handlers, a derived map over its base, commands,
// notifications and user messages, reflection to the control (its own
// notification, owner drawing, colours), the handle map and the creation
// hook; PreTranslateMessage through the modal loop's message filter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../user/tests/dialog_util.h"
#include "afxcmn.h"
#include "winplat/ui_testing.h"

namespace ui = winplat::test::ui;
using usertest::TemplateBuilder;

namespace {

// Drives message maps with simulated input and compares what the handlers did. Most handlers
// append a word to g_log, which the tests clear before an action and compare after it, so both the
// choice of handler and the order of calls show up in one string. CTestDlg sits over CBaseDlg and
// ties its controls to member objects, which lets messages sent to the dialog be passed back to
// the control concerned. The later tests need no shared dialog: they cover windows tied to objects
// by the creation hook, filtering in the modal loop and scripted message boxes.
std::string g_log;

enum : int {
    kA = 110,
    kB = 111,
    kR1 = 120,
    kR2 = 121,
    kR3 = 122,
    kCombo = 130,
    kSpin = 140,
    kEdit = 150,
    kEdit2 = 151,
    kList = 160,
    kLabel = 170,
    kPainted = 171,
};

// An edit that hears its own changes (so its parent does not) and refuses '!'.
class CLogEdit : public CEdit {
    DECLARE_MESSAGE_MAP()
  protected:
    afx_msg void OnOwnChange() { g_log += "edit:own-change "; }
    afx_msg void OnChar(UINT c, UINT, UINT) {
        if (c == '!') {
            g_log += "edit:refused ";
            return;
        }
        // Default passes the current message on to the edit's original window procedure, which
        // inserts the character. Returning early for '!' skips that, so the text stays as it is
        // and no change notification follows.
        Default();
    }
};
BEGIN_MESSAGE_MAP(CLogEdit, CEdit)
ON_CONTROL_REFLECT(EN_CHANGE, OnOwnChange)
ON_WM_CHAR()
END_MESSAGE_MAP()

// A list that draws its own items.
class CSwatchList : public CListBox {
  public:
    std::string draws;
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        // The cast makes the id of an empty list, which is the unsigned form of -1, read as -1 in
        // the log.
        draws += std::to_string(static_cast<int>(dis->itemID)) + " ";
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(&dis->rcItem, RGB(0, 128, 0));
    }
};

// A label that picks its own colours.
class CColourLabel : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    int asked = 0;
    CBrush brush{RGB(255, 255, 0)};

  protected:
    // The background colour set here fills behind the letters and the returned brush fills the
    // rest, so the two must match. The brush is a member because the control paints with its
    // handle after this method has returned; a local one would be deleted by then.
    afx_msg HBRUSH CtlColor(CDC* dc, UINT kind) {
        ++asked;
        EXPECT_EQ(kind, static_cast<UINT>(CTLCOLOR_STATIC));
        dc->SetBkColor(RGB(255, 255, 0));
        return brush;
    }
};
BEGIN_MESSAGE_MAP(CColourLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// A pane that paints itself: a blue field in a red frame.
class CPaintedPane : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    int painted = 0;

  protected:
    afx_msg void OnPaint() {
        ++painted;
        // CPaintDC calls BeginPaint, which marks the area as painted. Without it Windows would go
        // on sending WM_PAINT.
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
        CBrush brush(RGB(0, 0, 255));
        // The old pen and brush are kept so that they can be selected again before pen and brush
        // go out of scope. A GDI object should not be deleted while a device context still has it
        // selected.
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        dc.Rectangle(&r);
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
    }
};
BEGIN_MESSAGE_MAP(CPaintedPane, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

class CBaseDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
  protected:
    afx_msg void OnA() { g_log += "base:A "; }
    afx_msg void OnB() { g_log += "base:B "; }
};
BEGIN_MESSAGE_MAP(CBaseDlg, CDialog)
ON_BN_CLICKED(kA, OnA)
ON_BN_CLICKED(kB, OnB)
END_MESSAGE_MAP()

class CTestDlg : public CBaseDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CLogEdit edit;
    CSwatchList list;
    CColourLabel label;
    CPaintedPane pane;
    CSpinButtonCtrl spin;
    CComboBox combo;
    bool initDone = false;

    // Each DDX_Control subclasses the control with that id, so the member object receives its
    // messages from then on. kEdit2 is left out on purpose: the tests need one edit without an
    // object of its own.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kEdit, edit);
        DDX_Control(dx, kList, list);
        DDX_Control(dx, kLabel, label);
        DDX_Control(dx, kPainted, pane);
        DDX_Control(dx, kSpin, spin);
        DDX_Control(dx, kCombo, combo);
    }
    BOOL OnInitDialog() override {
        // The base call runs DoDataExchange, which gives the member objects their windows. The
        // calls on spin, combo and list below need those windows, so they must come after it.
        CBaseDlg::OnInitDialog();
        initDone = true;
        spin.SetRange(0, 10);
        spin.SetPos(5);
        combo.AddString(u"One");
        combo.AddString(u"Two");
        list.AddString(u"x");
        list.AddString(u"y");
        return TRUE;
    }

  protected:
    afx_msg void OnB() { g_log += "derived:B "; }
    afx_msg void OnRadio(UINT id) { g_log += "radio:" + std::to_string(id) + " "; }
    afx_msg void OnCombo() { g_log += "combo "; }
    // The map names this handler for kEdit, yet the log must not show it: CLogEdit handles the
    // reflected EN_CHANGE first, and that keeps it from the parent.
    afx_msg void OnEditToParent() { g_log += "parent:edit "; }
    afx_msg void OnEdit2() { g_log += "parent:edit2 "; }
    // A nonzero result refuses the step. From the starting position 5, the first click gives 5 + 1
    // = 6, which is not above 6 and goes through; the second gives 6 + 1 = 7 and is refused. Both
    // are logged, and the position ends at 6.
    afx_msg void OnDelta(NMHDR* hdr, LRESULT* result) {
        auto* ud = reinterpret_cast<NMUPDOWN*>(hdr);
        g_log += "delta:" + std::to_string(ud->iDelta) + " ";
        *result = ud->iPos + ud->iDelta > 6;  // refuses to go above 6
    }
    // The sum goes back through SendMessage to the sender, so parameters 5 and 6 must return 11.
    afx_msg LRESULT OnApp(WPARAM w, LPARAM l) {
        g_log += "app:" + std::to_string(w) + "," + std::to_string(l) + " ";
        return static_cast<LRESULT>(w + static_cast<WPARAM>(l));
    }
    afx_msg BOOL OnHelpInfo(HELPINFO* info) {
        g_log += "help:" + std::to_string(info->iCtrlId) + " ";
        return TRUE;
    }
    afx_msg void OnContextMenu(CWnd* wnd, CPoint) {
        g_log += "context:" + std::to_string(wnd ? wnd->GetDlgCtrlID() : -1) + " ";
    }
};
// Lookup starts in this map and moves on to CBaseDlg when nothing matches. A click on kB is found
// here and never gets to the base entry, while kA has no entry here and ends at the base handler.
BEGIN_MESSAGE_MAP(CTestDlg, CBaseDlg)
ON_BN_CLICKED(kB, OnB)
ON_COMMAND_RANGE(kR1, kR3, OnRadio)
ON_CBN_SELCHANGE(kCombo, OnCombo)
ON_EN_CHANGE(kEdit, OnEditToParent)
ON_EN_CHANGE(kEdit2, OnEdit2)
ON_NOTIFY(UDN_DELTAPOS, kSpin, OnDelta)
ON_MESSAGE(WM_APP + 1, OnApp)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

TemplateBuilder Form() {
    TemplateBuilder t(false, DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, u"Maps", 200, 150);
    const DWORD v = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    t.item(u"Button", kA, v, 5, 5, 40, 14, u"A");
    t.item(u"Button", kB, v, 50, 5, 40, 14, u"B");
    t.item(u"Button", kR1, v | BS_AUTORADIOBUTTON | WS_GROUP, 5, 25, 40, 10, u"R1");
    t.item(u"Button", kR2, v | BS_AUTORADIOBUTTON, 50, 25, 40, 10, u"R2");
    t.item(u"Button", kR3, v | BS_AUTORADIOBUTTON, 95, 25, 40, 10, u"R3");
    t.item(u"ComboBox", kCombo, v | CBS_DROPDOWNLIST | WS_GROUP, 5, 40, 60, 50, u"");
    t.item(u"msctls_updown32", kSpin, WS_CHILD | WS_VISIBLE, 70, 40, 11, 14, u"");
    t.item(u"Edit", kEdit, v | WS_BORDER, 5, 60, 60, 12, u"");
    t.item(u"Edit", kEdit2, v | WS_BORDER, 70, 60, 60, 12, u"");
    // LBS_OWNERDRAWFIXED makes the list ask its parent to draw each item, and that request is what
    // comes back to CSwatchList::DrawItem. LBS_HASSTRINGS lets the list still store the added
    // text.
    t.item(u"ListBox", kList, v | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 5, 80, 60, 30, u"");
    t.item(u"Static", kLabel, WS_CHILD | WS_VISIBLE, 70, 80, 60, 10, u"Label");
    t.item(u"Static", kPainted, WS_CHILD | WS_VISIBLE, 140, 80, 40, 30, u"");
    return t;
}

struct MsgMapTest : ::testing::Test {
    TemplateBuilder form = Form();
    CTestDlg dlg;
    void SetUp() override {
        // The log outlives each test, so it is emptied before the dialog is created.
        g_log.clear();
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        ASSERT_TRUE(dlg.CreateIndirect(form.get()));
        dlg.ShowWindow(SW_SHOW);
        ui::Pump();
    }
    void TearDown() override {
        dlg.DestroyWindow();
        ui::SetFailureHandler(nullptr);
    }
};

// The cases run in order on one dialog, so control state carries over from one to the next while
// the log is emptied for each. The spin position is checked after the loop for that reason.
TEST_F(MsgMapTest, HandlersPerMessageKind) {
    ASSERT_TRUE(dlg.initDone);
    HWND h = dlg.m_hWnd;
    struct Case {
        const char* label;
        std::function<void()> act;
        std::string want;
    } cases[] = {
        {"button in the base map only", [&] { ui::Click(ui::Find(h, kA)); }, "base:A "},
        {"the derived map's entry hides the base's", [&] { ui::Click(ui::Find(h, kB)); },
         "derived:B "},
        {"a command range gets its id", [&] { ui::Click(ui::Find(h, kR2)); }, "radio:121 "},
        {"a combo box choice", [&] { ui::Select(ui::Find(h, kCombo), u"Two"); }, "combo "},
        {"a notification with its result: refused past 6", [&] { ui::Spin(ui::Find(h, kSpin), 2); },
         "delta:1 delta:1 "},
        {"a control's own notification stays with it", [&] { ui::Type(ui::Find(h, kEdit), u"a"); },
         "edit:own-change "},
        {"the control's own map refuses a character", [&] { ui::Type(ui::Find(h, kEdit), u"!"); },
         "edit:refused "},
        {"another edit tells its parent", [&] { ui::Type(ui::Find(h, kEdit2), u"z"); },
         "parent:edit2 "},
        {"a user message with its result",
         [&] { EXPECT_EQ(dlg.SendMessage(WM_APP + 1, 5, 6), 11); }, "app:5,6 "},
        {"F1 on a control reaches the dialog", [&] { ui::Help(ui::Find(h, kEdit2)); }, "help:151 "},
        {"a right click on a button", [&] { ui::RightClick(ui::Find(h, kA)); }, "context:110 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_log.clear();
        c.act();
        EXPECT_EQ(g_log, c.want);
    }
    // The low word holds the position and the high word an error flag, so the mask keeps the flag
    // out of the comparison.
    EXPECT_EQ(dlg.spin.GetPos() & 0xFFFF, 6);
}

TEST_F(MsgMapTest, OwnerDrawingAndColoursGoBackToTheControl) {
    // Showing the dialog in SetUp may already have drawn the items. Clearing the record here means
    // that it holds just the drawing done by the render below.
    dlg.list.draws.clear();
    ui::Image img = ui::Render(dlg.m_hWnd);
    ASSERT_GT(img.width, 0);
    EXPECT_EQ(dlg.list.draws, "0 1 ");
    EXPECT_GT(dlg.label.asked, 0);
    // The list's items are green where the list drew them, the label yellow.
    CRect frame;
    dlg.GetWindowRect(&frame);
    CPoint item(5, 2);  // inside the first item
    dlg.list.ClientToScreen(&item);
    // The image starts at the window's outer top left corner, caption included, so a client point
    // is first turned into screen coordinates and then has the frame's corner subtracted.
    int x = item.x - frame.left, y = item.y - frame.top;
    EXPECT_EQ(img.At(x, y), 0x008000u);
    CRect lab;
    dlg.label.GetWindowRect(&lab);
    // Image values have red in the high byte, unlike COLORREF: RGB(255, 255, 0) is 0x00FFFF as a
    // COLORREF but is expected here as 0xFFFF00. The point lies near the right edge, clear of the
    // text at the left.
    EXPECT_EQ(img.At(lab.right - frame.left - 2, lab.top - frame.top + 1), 0xFFFF00u);
    // The pane painted itself through its own map: frame and field.
    EXPECT_GT(dlg.pane.painted, 0);
    CRect pane;
    dlg.pane.GetWindowRect(&pane);
    // The pen is one pixel wide, so the frame is the leftmost column itself. One pixel further
    // right would already be the blue field.
    EXPECT_EQ(img.At(pane.left - frame.left, pane.top - frame.top + 5), 0xFF0000u);
    EXPECT_EQ(img.At(pane.CenterPoint().x - frame.left, pane.CenterPoint().y - frame.top),
              0x0000FFu);
}

TEST_F(MsgMapTest, DrawingTemporariesNeverDeleteWhatTheyWrap) {
    // The test owns these brushes and deletes them itself at the end. The wrappers from FromHandle
    // just refer to them, so trimming a wrapper must leave its brush usable.
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < 300; ++i) {
        brushes.push_back(CreateSolidBrush(RGB(i & 0xFF, 0, 0)));
        CBrush* temp = CBrush::FromHandle(brushes.back());
        ASSERT_EQ(static_cast<HBRUSH>(*temp), brushes.back());
    }
    EXPECT_EQ(CGdiObject::FromHandle(brushes[0]), CBrush::FromHandle(brushes[0]))
        << "one temporary per handle";
    dlg.SendMessage(WM_APP + 1, 0, 0);  // the end of an outermost message trims them
    LOGBRUSH lb{};
    for (HBRUSH b : brushes) {
        // GetObjectW returns the number of bytes written, or 0 for a handle that no longer exists,
        // so the full size proves that the brush survived.
        ASSERT_EQ(GetObjectW(b, sizeof lb, &lb), static_cast<int>(sizeof lb)) << "still alive";
        DeleteObject(b);
    }
}

TEST_F(MsgMapTest, HandleMapPermanentTemporaryAndGone) {
    HWND edit2 = ::GetDlgItem(dlg.m_hWnd, kEdit2);
    EXPECT_EQ(CWnd::FromHandle(dlg.m_hWnd), &dlg);
    // The permanent lookup does not make a temporary, and no member object is tied to this edit,
    // so null is the right answer.
    EXPECT_EQ(CWnd::FromHandlePermanent(edit2), nullptr);
    CWnd* temp = CWnd::FromHandle(edit2);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, edit2);
    EXPECT_EQ(CWnd::FromHandle(edit2), temp) << "the same temporary while the window lives";
    EXPECT_EQ(dlg.GetDlgItem(kEdit), &dlg.edit);
    // A temporary is of its window's control class, so it may be used as one.
    struct Kind {
        int id;
        const CRuntimeClass* cls;
    } kinds[] = {{kA, RUNTIME_CLASS(CButton)},
                 {kEdit2, RUNTIME_CLASS(CEdit)},
                 {kList, RUNTIME_CLASS(CListBox)},
                 {kSpin, RUNTIME_CLASS(CSpinButtonCtrl)}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.cls->m_lpszClassName);
        EXPECT_TRUE(dlg.GetDlgItem(k.id)->IsKindOf(k.cls));
    }

    // Subclassing puts a permanent object in the place of the temporary one for this handle. It is
    // undone a few lines down so that the window is free for the next owner.
    CEdit mine;
    ASSERT_TRUE(mine.SubclassDlgItem(kEdit2, &dlg));
    EXPECT_EQ(CWnd::FromHandle(edit2), &mine);
    EXPECT_FALSE(CWnd().Attach(edit2)) << "a window has one owner";
    EXPECT_EQ(mine.UnsubclassWindow(), edit2);
    EXPECT_EQ(CWnd::FromHandlePermanent(edit2), nullptr);

    CWnd attached;
    ASSERT_TRUE(attached.Attach(edit2));
    // Detach has to come before attached goes out of scope, because the destructor of a CWnd
    // destroys a window that it still holds.
    EXPECT_EQ(attached.Detach(), edit2);

    // The z-order places are objects too.
    EXPECT_TRUE(dlg.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(::GetTopWindow(nullptr), dlg.m_hWnd);

    // The handle is copied first because destroying the window clears the member, and the last
    // check still needs the old value.
    HWND gone = dlg.edit.m_hWnd;
    ::DestroyWindow(gone);
    EXPECT_EQ(dlg.edit.m_hWnd, nullptr) << "the object lets its window go";
    EXPECT_EQ(CWnd::FromHandle(gone), nullptr);
}

// A window made through the class library sees its own WM_CREATE: the hook
// attached it before the first message.
class CPlainWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
  public:
    // Doubles as a switch: an object made with new sets it and deletes itself at the end, while
    // one on the stack leaves it null and must not be deleted.
    bool* deleted = nullptr;
    // This is the last call the object gets for its window, so it may delete itself here. Nothing
    // may touch a member after that, which is why the flag is set through the pointer first.
    void PostNcDestroy() override {
        g_log += "postncdestroy ";
        if (deleted) {
            *deleted = true;
            delete this;
        }
    }

  protected:
    afx_msg int OnCreate(LPCREATESTRUCTW cs) {
        g_log += "create:" + std::to_string(cs->cx) + " ";
        // Zero lets the creation go on; -1 would make Windows destroy the new window.
        return 0;
    }
    afx_msg void OnDestroy() {
        g_log += "destroy ";
        Default();
    }
};
BEGIN_MESSAGE_MAP(CPlainWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST(CreationHook, AttachesBeforeTheFirstMessageAndLetsGoAtTheLast) {
    usertest::RegisterRecorder();
    g_log.clear();
    bool deleted = false;
    auto* w = new CPlainWnd;
    w->deleted = &deleted;
    ASSERT_TRUE(w->CreateEx(0, usertest::kClass, u"plain", WS_OVERLAPPEDWINDOW, 0, 0, 120, 80,
                            nullptr, nullptr));
    // The object deletes itself while the window is being destroyed, so the handle is kept apart
    // and w is not used after that call.
    HWND h = w->m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(h), w);
    EXPECT_EQ(g_log, "create:120 ");
    ::DestroyWindow(h);
    EXPECT_EQ(g_log, "create:120 destroy postncdestroy ");
    EXPECT_TRUE(deleted);

    // A refused creation leaves the object without a window.
    CPlainWnd refused;
    EXPECT_FALSE(refused.CreateEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(refused.m_hWnd, nullptr);
    MSG m;
    // Takes whatever is left in this thread's queue without dispatching it, so that later tests do
    // not meet it.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// The modal loop offers every message to the objects of its windows first:
// here they feed a tooltip and keep one character from the edit.
class CFilterDlg : public CDialog {
  public:
    CString text;
    int offered = 0;
    CToolTipCtrl tip;
    std::u16string tipShown;
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, kEdit, text); }
    // Posts the whole session before the modal loop has begun: a mouse move, the characters a, x
    // and b, and then OK. Posted messages come out in that order, so the dialog closes itself
    // after the last character.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CWnd* edit = GetDlgItem(kEdit);
        tip.Create(this);
        tip.AddTool(edit, u"Type here");
        tip.Activate(TRUE);
        CRect r;
        edit->GetClientRect(&r);
        CPoint mid = r.CenterPoint();
        CPoint screen = mid;
        // Two coordinate systems are needed for the same point: the cursor is placed in screen
        // coordinates, while WM_MOUSEMOVE carries client coordinates of the edit.
        edit->ClientToScreen(&screen);
        ::SetCursorPos(screen.x, screen.y);
        edit->PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(mid.x, mid.y));
        for (char16_t c : std::u16string(u"axb")) edit->PostMessage(WM_CHAR, c, 1);
        PostMessage(WM_COMMAND, IDOK);
        return TRUE;
    }
    void OnOK() override {
        // The tip must be read before the base call, which takes the text from the edit and ends
        // the dialog.
        tipShown = ui::ShownTooltip();
        CDialog::OnOK();
    }
    // Returning TRUE tells the loop that the message is finished with, so it is not dispatched.
    // All three characters are counted but x is dropped here, which leaves ab in the edit. The
    // tooltip is fed first so that it sees every message offered.
    BOOL PreTranslateMessage(MSG* msg) override {
        tip.RelayEvent(msg);
        if (msg->message == WM_CHAR) ++offered;
        if (msg->message == WM_CHAR && msg->wParam == 'x') return TRUE;
        return CDialog::PreTranslateMessage(msg);
    }
};

TEST(PreTranslate, ModalLoopFiltersThroughTheObjects) {
    TemplateBuilder t(false, DS_SETFONT | WS_POPUP | WS_CAPTION, u"Filter", 100, 40);
    t.item(u"Edit", kEdit, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 5, 5, 80, 12, u"");
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 20, 40, 14, u"OK");
    CFilterDlg dlg;
    // The template is used when DoModal creates the window, so t must live until then.
    dlg.InitModalIndirect(t.get());
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.text, u"ab");
    EXPECT_EQ(dlg.offered, 3);
    EXPECT_EQ(dlg.tipShown, u"Type here") << "the relayed mouse move showed the tip";
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(MessageBoxes, AnsweredByTheScript) {
    ui::ClearFailures();
    ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
    {
        ui::Script script;
        script.OnMessageBox(u"Replace", IDNO);
        EXPECT_EQ(AfxMessageBox(u"Replace the file?", MB_YESNO | MB_ICONQUESTION), IDNO);
        ASSERT_EQ(script.History().size(), 1u);
        // The flags also carry the icon, so the mask keeps just the button type: 0x24 & 0xF is 4,
        // which is MB_YESNO.
        EXPECT_EQ(script.History()[0].flags & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    }
    ui::SetFailureHandler(nullptr);
}

// A dialog that another creator makes (as a property sheet makes its
// pages): the object is tied to the window by the creation hook and the
// class library's dialog procedure, then hears the creator's notifications.
class CPageLike : public CDialog {
  public:
    std::string heard;
    BOOL OnInitDialog() override {
        heard += "init ";
        return CDialog::OnInitDialog();
    }
    // A handled notification needs both parts: TRUE stops further lookup, and the value stored
    // through result is the answer for the sender. Other codes go to the base, which searches the
    // message map.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == 1234u) {
            heard += "notify ";
            *result = 2;
            return TRUE;
        }
        return CDialog::OnNotify(wParam, lParam, result);
    }
};

TEST(CreationHook, TiesAWindowAnotherCreatorMakes) {
    TemplateBuilder t(false, DS_SETFONT | WS_CHILD | DS_CONTROL, u"", 100, 40);
    t.item(u"Edit", kEdit, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 5, 5, 80, 12, u"");
    usertest::RegisterRecorder();
    HWND host = CreateWindowExW(0, usertest::kClass, u"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    CPageLike page;
    // The hook takes the next window created on this thread, so the host has to exist already;
    // otherwise the page object would be tied to the host. Unhooking straight after the creation
    // reports whether the hook was used up.
    AfxHookWindowCreate(&page);
    HWND made = CreateDialogIndirectParamW(nullptr, t.get(), host, AfxDlgProc, 0);
    EXPECT_TRUE(AfxUnhookWindowCreate()) << "the hook was used";
    ASSERT_TRUE(made);
    EXPECT_EQ(page.m_hWnd, made);
    EXPECT_EQ(page.heard, "init ");
    // A notification from the creator: the object's result is what
    // SendMessage gives the sender (the window procedure returns it).
    NMHDR hdr{host, 0, 1234u};
    EXPECT_EQ(::SendMessageW(made, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr)), 2);
    EXPECT_EQ(page.heard, "init notify ");
    ::DestroyWindow(host);
    EXPECT_EQ(page.m_hWnd, nullptr) << "destroyed with its parent, the object let go";
}

}  // namespace
