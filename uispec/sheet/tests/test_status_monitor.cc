// The "Printer Status..." button of the pages with the preview pane: the
// request the status monitor library gets and the boxes its answers give,
// through the stand-in library answering for a simulated printer.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sheet_test_util.h"

namespace sheettest {
namespace {

using Json = nlohmann::json;

struct Sim {
    std::string root;
    void Write(const Json& j) const { std::ofstream(root + "/c/printer.json") << j.dump(); }
    Json Calls() const {
        std::ifstream in(root + "/c/printer.calls.json");
        std::stringstream text;
        text << in.rdbuf();
        Json calls = Json::parse(text.str(), nullptr, false);
        return calls.is_array() ? calls : Json::array();
    }
    Json MonitorCalls() const {
        Json out = Json::array();
        for (const Json& c : Calls())
            if (c.value("export", "") == "CallStatusmonitor") out.push_back(c);
        return out;
    }
};

ModelSheetOptions MonitorOptions(const std::vector<uint8_t>& model = {}) {
    ModelSheetOptions o;
    o.model = "LX4535";
    o.modelBytes = model;
    o.buildDriverDir = DRV_DRIVER_DIR;
    o.driverName = "Orvane LX-4535 Printer Driver";
    o.settings = {"outside.printer = C:\\printer.json"};
    o.deferOpen = true;
    return o;
}

Json Device(int kind, const Json& monitor) {
    return {{"ports",
             {{"LPT1:", {{"kind", kind}, {"address", "192.168.7.21"}, {"monitor", monitor}}}}}};
}

class StatusMonitor : public SheetTest {};

TEST_F(StatusMonitor, RequestAndAnswers) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        int answer;
        const char16_t* text;  // "" no box
        UINT icon;
    } cases[] = {
        {-7, u"Device Monitor is initializing.", MB_ICONINFORMATION},
        {-6, u"Device Monitor is not installed.", MB_ICONERROR},
        {-3, u"Executing the Device Monitor failed.", MB_ICONERROR},
        {-2, u"Executing the Device Monitor failed.", MB_ICONERROR},
        {-1, u"Executing the Device Monitor failed.", MB_ICONERROR},
        {-4, u"", 0},
        {-5, u"", 0},
        {0, u"", 0},
    };
    ModelSheet s(MonitorOptions());
    ASSERT_TRUE(s.Ready()) << s.Error();
    Sim sim{s.Root()};
    Json answers = Json::array();
    for (const Case& c : cases) answers.push_back(c.answer);
    sim.Write(Device(3, answers));
    ASSERT_TRUE(s.Open());
    HWND button = s.Sheet().Find(141);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(IsWindowEnabled(button));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.answer);
        ui::Script script;
        script.OnMessageBox(u"Printer Status", IDOK);
        ASSERT_TRUE(ui::Click(button));
        if (c.text[0]) {
            ASSERT_EQ(script.History().size(), 1u);
            EXPECT_EQ(script.History()[0].caption, u"Printer Status");
            EXPECT_EQ(script.History()[0].text, c.text);
            EXPECT_EQ(script.History()[0].flags & MB_ICONMASK, c.icon);
        } else {
            EXPECT_TRUE(script.History().empty());
        }
    }
    const Json calls = sim.MonitorCalls();
    ASSERT_EQ(calls.size(), std::size(cases));
    const Json& request = calls[0]["request"];
    EXPECT_EQ(request["makerName"], "Orvane");
    EXPECT_EQ(request["modelName"], "Orvane LX-4535");
    EXPECT_EQ(request["driverName"], "Orvane LX-4535 Printer Driver");
    EXPECT_EQ(request["printerAddress"], "192.168.7.21");
    EXPECT_EQ(request["connectionKind"], 1);
    EXPECT_EQ(calls[0]["port"], "LPT1:");
}

TEST_F(StatusMonitor, ConnectionKinds) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        int portKind;
        int connection;
    } cases[] = {{1, 2}, {2, 3}, {3, 1}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portKind);
        ModelSheet s(MonitorOptions());
        Sim sim{s.Root()};
        sim.Write(Device(c.portKind, 0));
        ASSERT_TRUE(s.Open());
        HWND button = s.Sheet().Find(141);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(IsWindowEnabled(button) != 0, c.portKind == 3);  // the model's word 0x4000
        EnableWindow(button, TRUE);                                // the way in, for the test
        ui::Script script;
        ASSERT_TRUE(ui::Click(button));
        const Json calls = sim.MonitorCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["request"]["connectionKind"], c.connection);
    }
}

TEST_F(StatusMonitor, NoPortBlockNoLibraryAndReplacedTexts) {
    SKIP_WITHOUT_MODULES();
    {
        // No port block: 3010 without loading the monitor library.
        ModelSheet s(MonitorOptions());
        Sim sim{s.Root()};
        sim.Write(Json{{"ports", Json::object()}});
        ASSERT_TRUE(s.Open());
        HWND button = s.Sheet().Find(141);
        EnableWindow(button, TRUE);  // the way in, for the test
        ui::Script script;
        script.OnMessageBox(u"Printer Status", IDOK);
        ASSERT_TRUE(ui::Click(button));
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].text, u"Executing the Device Monitor failed.");
        EXPECT_TRUE(sim.MonitorCalls().empty());
    }
    {
        // No monitor library in the driver folder: the same box.
        ModelSheetOptions o = MonitorOptions();
        o.without = {"OVSTMNA6"};
        ModelSheet s(o);
        Sim sim{s.Root()};
        sim.Write(Device(3, 0));
        ASSERT_TRUE(s.Open());
        ui::Script script;
        script.OnMessageBox(u"Printer Status", IDOK);
        ASSERT_TRUE(ui::Click(s.Sheet().Find(141)));
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].text, u"Executing the Device Monitor failed.");
    }
    {
        // Index 10 naming 3012 replaces every 3010; index 11 naming 3013
        // tells -3 from -1.
        const auto model = EditedModel("lx4535.json", [](modelc::Json& m) {
            for (auto& r : m["resourceIds"]) {
                if (r["key"] == 10) r["resourceId"] = 3012;
                if (r["key"] == 11) r["resourceId"] = 3013;
            }
        });
        ModelSheet s(MonitorOptions(model));
        Sim sim{s.Root()};
        sim.Write(Device(3, Json{-1, -2, -3}));
        ASSERT_TRUE(s.Open());
        ui::Script script;
        script.OnMessageBox(u"Printer Status", IDOK);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui::Click(s.Sheet().Find(141)));
        ASSERT_EQ(script.History().size(), 3u);
        EXPECT_EQ(script.History()[0].text, u"Device Monitor is not installed.");
        EXPECT_EQ(script.History()[1].text, u"Device Monitor is not installed.");
        EXPECT_EQ(script.History()[2].text, u"Device Monitor is initializing.");
        EXPECT_EQ(script.History()[2].flags & MB_ICONMASK, UINT(MB_ICONERROR));
    }
}

}  // namespace
}  // namespace sheettest
