// The regprinter command registers a printer that the spooler then opens in
// another process, and reports where a job's output went.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

// Runs the command; returns its exit status and standard output.
int RunTool(const std::string& args, std::string* out = nullptr) {
    std::string cmd = std::string("'") + REGPRINTER_EXE + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

TEST(Regprinter, RegistersListsReportsAndRemoves) {
    winplat::test::ScopedSandbox box;
    std::string drv = box.root() + "/driver";
    std::filesystem::create_directories(drv);
    std::ofstream(drv + "/OFFICE.DAT") << "data";
    std::string root = "--root " + Q(box.root());
    ASSERT_EQ(RunTool(root + " --name 'Office Mono' --driver-dir " + Q(drv) + " --data-file OFFICE.DAT --port USB002"), 0);
    EXPECT_EQ(RunTool(root + " --name 'Office Mono' --driver-dir " + Q(drv)), 1);  // exists
    EXPECT_EQ(RunTool(root + " --name 'Bad,Name'"), 1);
    EXPECT_EQ(RunTool(root + " --bogus"), 2);
    EXPECT_EQ(RunTool("--name X"), 2);  // no sandbox named
    std::string listed;
    ASSERT_EQ(RunTool(root + " --list", &listed), 0);
    EXPECT_EQ(listed, "Office Mono\n");

    // This process sees the printer the command registered.
    std::u16string name = u"Office Mono";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed));
    auto* d = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    std::ifstream data(winplat::test::HostPathOf(d->pDataFile));
    std::string text((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "data");

    DOC_INFO_1W di{nullptr, nullptr, nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    char bytes[] = "stream";
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, bytes, 6, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    std::string path;
    ASSERT_EQ(RunTool(root + " --job-output " + std::to_string(id), &path), 0);
    EXPECT_EQ(path, winplat::spooler::JobOutputPath(id) + "\n");
    std::string jobs;
    ASSERT_EQ(RunTool(root + " --jobs 'Office Mono'", &jobs), 0);
    EXPECT_EQ(jobs, std::to_string(id) + "\n");
    EXPECT_EQ(RunTool(root + " --job-output 0"), 2);
    EXPECT_EQ(RunTool(root + " --job-output 99999"), 1);

    ASSERT_EQ(RunTool(root + " --remove 'Office Mono'"), 0);
    EXPECT_EQ(RunTool(root + " --remove 'Office Mono'"), 1);
    SetLastError(0);
    EXPECT_FALSE(OpenPrinterW(name.data(), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace
