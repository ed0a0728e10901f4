// What the test surface (ui_testing.cc) shares with the script file
// (script_file.cc), which answers modal UI in processes without a Script.
#pragma once

#include <string>

#include "internal.h"
#include "winplat/ui_testing.h"

namespace winplat::test::ui {

// A modal window as a script sees it: caption, template, text and flags.
Modal DescribeModal(const user::ModalStart& start);
// A failure of the test (or, in a process without one, of the script).
void ReportFailure(const std::string& what);

}  // namespace winplat::test::ui
