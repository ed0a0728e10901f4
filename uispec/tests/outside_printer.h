// A simulated printer for the stand-ins of the maker's status libraries: the
// answers file in the test's sandbox, named by the setting outside.printer,
// and the calls the stand-ins logged beside it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "winplat/testing.h"

namespace uispec::test {

class OutsidePrinter {
  public:
    using Json = nlohmann::json;
    // `root` is the sandbox's host folder.
    OutsidePrinter(const std::string& root, const Json& answers) : root_(root) {
        Set(answers);
        EXPECT_TRUE(winplat::test::ApplySettings("outside.printer = C:\\outside-printer.json"));
    }
    void Set(const Json& answers) {
        std::ofstream(root_ + "/c/outside-printer.json") << answers.dump();
    }
    Json Calls() const {
        std::ifstream in(root_ + "/c/outside-printer.calls.json");
        if (!in) return Json::array();
        std::stringstream text;
        text << in.rdbuf();
        Json calls = Json::parse(text.str(), nullptr, false);
        return calls.is_array() ? calls : Json::array();
    }
    // How often an export was called.
    int Count(const std::string& exportName) const {
        int n = 0;
        for (const Json& c : Calls())
            if (c.value("export", "") == exportName) ++n;
        return n;
    }
    void ClearCalls() { std::remove((root_ + "/c/outside-printer.calls.json").c_str()); }

  private:
    std::string root_;
};

}  // namespace uispec::test
