// Run-time classes and the module state of the program itself.
#include <gtest/gtest.h>

#include "afxwin.h"

namespace {

// Checks run-time class information and the switching of module states. CSquare and CCircle are
// siblings under CShape, which gives IsKindOf a chain to climb and a branch it must not cross.
// CSquare can also be built through its CRuntimeClass, while the other two carry type information
// alone. The last test nests two module states and follows the current resource handle as each
// scope opens and closes.
class CShape : public CObject {
    DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CSquare : public CShape {
    DECLARE_DYNCREATE(CSquare)
  public:
    int side = 4;
};
IMPLEMENT_DYNCREATE(CSquare, CShape)

class CCircle : public CShape {
    DECLARE_DYNAMIC(CCircle)
};
IMPLEMENT_DYNAMIC(CCircle, CShape)

TEST(RuntimeClass, KindsFollowTheChainAndNoFurther) {
    CSquare sq;
    CCircle ci;
    struct Case {
        const char* label;
        const CObject* obj;
        const CRuntimeClass* cls;
        bool kind;
    } cases[] = {
        {"square is a square", &sq, RUNTIME_CLASS(CSquare), true},
        {"square is a shape", &sq, RUNTIME_CLASS(CShape), true},
        {"square is an object", &sq, RUNTIME_CLASS(CObject), true},
        {"square is no circle", &sq, RUNTIME_CLASS(CCircle), false},
        {"circle is no square", &ci, RUNTIME_CLASS(CSquare), false},
        {"a window class is unrelated", &sq, RUNTIME_CLASS(CWnd), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.obj->IsKindOf(c.cls) != 0, c.kind);
    }
    EXPECT_STREQ(sq.GetRuntimeClass()->m_lpszClassName, "CSquare");
    EXPECT_EQ(sq.GetRuntimeClass()->m_nObjectSize, static_cast<int>(sizeof(CSquare)));
}

TEST(RuntimeClass, OnlyDynamicallyCreatableClassesAreMade) {
    CObject* made = RUNTIME_CLASS(CSquare)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CSquare)));
    // The 4 comes from the member initializer, so it shows that the constructor ran and not just
    // that memory was allocated.
    EXPECT_EQ(static_cast<CSquare*>(made)->side, 4);
    delete made;
    // CCircle has DECLARE_DYNAMIC without the creating part, so its class record has no way to
    // build one.
    EXPECT_EQ(RUNTIME_CLASS(CCircle)->CreateObject(), nullptr);
}

TEST(ModuleState, ManagedStateHoldsForItsScopeOnly) {
    AFX_MODULE_STATE* mine = AfxGetStaticModuleState();
    AFX_MODULE_STATE other;
    // This test compares the handle but loads nothing through it, so it need not name a real
    // module.
    other.m_hCurrentResourceHandle = reinterpret_cast<HINSTANCE>(0x1234);
    HINSTANCE before = AfxGetResourceHandle();
    {
        AFX_MANAGE_STATE(&other);
        EXPECT_EQ(AfxGetModuleState(), &other);
        EXPECT_EQ(AfxGetResourceHandle(), reinterpret_cast<HINSTANCE>(0x1234));
        AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(0x5678));
        {
            // The program's state goes on top of other, whose 0x5678 waits beneath it and is
            // current again when this scope ends.
            AFX_MANAGE_STATE(mine);
            EXPECT_EQ(AfxGetResourceHandle(), before);
        }
        EXPECT_EQ(AfxGetResourceHandle(), reinterpret_cast<HINSTANCE>(0x5678));
    }
    EXPECT_EQ(AfxGetModuleState(), mine);
    EXPECT_EQ(AfxGetResourceHandle(), before) << "the other state's change stays there";
    EXPECT_EQ(other.m_hCurrentResourceHandle, reinterpret_cast<HINSTANCE>(0x5678));
}

}  // namespace
