// The PJL header and trailer of a sample model with a fixed environment, and
// the cleaning of every outside text that reaches a PJL line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pclscript/job/output.h"
#include "pclscript/job/pjl.h"
#include "pclscript/tests/driver_test_util.h"

namespace pclscript {
namespace {

using test::BareContext;
using test::PrinterSandbox;

// A context of the sample model with its default DEVMODE, a started spool job
// and a fixed clock, user and computer.
struct PjlJob {
    PjlJob() : sandbox("LX4535.SPC"), pdev(sandbox.printer()) {
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 9;
        t.wHour = 14;
        t.wMinute = 5;
        t.wSecond = 7;
        winplat::test::SetClock(t, 0);
        winplat::test::SetComputerName("OFFICE-PC");
        winplat::test::SetHostAddress("10.1.2.3");
        auto dm = test::DefaultDevmode(sandbox.image(), sizeof(PrivateDevmode));
        std::memcpy(&pdev->devmode, dm.data(), sizeof(DriverDevmode));
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
        jobId = StartDocPrinterW(sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
        EXPECT_NE(jobId, 0u);
    }
    std::string Output() {
        FlushSpoolBuffer(pdev.get());
        auto b = test::ReadHostFile(winplat::spooler::JobOutputPath(jobId));
        return std::string(b.begin(), b.end());
    }
    void Names(const std::u16string& doc, const std::u16string& user) {
        docName = doc;
        userName = user;
        machine = u"OFFICE-PC";
        pdev->documentName = docName.data();
        pdev->userName = userName.data();
        pdev->machineName = machine.data();
    }
    PrinterSandbox sandbox;
    BareContext pdev;
    DWORD jobId = 0;
    std::u16string docName, userName, machine;
};

TEST(PjlHeader, SampleModelSimplexVectorEmptyBody) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PjlJob job;
    job.Names(u"Report.docx", u"alice");
    ASSERT_TRUE(WriteJobHeader(job.pdev.get()));
    const std::string out = job.Output();
    EXPECT_EQ(out.rfind("@PJL ENTER LANGUAGE=GDI\r\n"), out.size() - 25) << out;
    EXPECT_NE(out.find("@JOBN=Report.docx"), std::string::npos) << out;
    EXPECT_NE(out.find("@TIME=2024/03/09 14:05:07"), std::string::npos) << out;
}

TEST(PjlHeader, HostileNamesCannotStartCommands) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::u16string doc;
        std::u16string user;
    } cases[] = {
        {"line feed and a command", u"a\n@PJL SET X=1", u"bob"},
        {"carriage return", u"a\r@PJL", u"bob"},
        {"double quote closes the value", u"x\" @PJL", u"b\"ob"},
        {"escape starts an exit sequence", u"\x1b%-12345X", u"\x1b"},
        {"other control bytes and DEL", u"a\x01\x7f\tz", u"\x08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PjlJob job;
        job.Names(c.doc, c.user);
        ASSERT_TRUE(WriteJobHeader(job.pdev.get()));
        ASSERT_TRUE(WriteJobTrailer(job.pdev.get(), 0));
        const std::string out = job.Output();
        size_t lines = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(out[i]);
            if (b == '\n') {
                ++lines;
                continue;
            }
            if (b == '\r') {
                ASSERT_LT(i + 1, out.size());
                EXPECT_EQ(out[i + 1], '\n') << "CR at " << i;
                continue;
            }
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " at " << i;
        }
        // Each line begins with the prefix: no name made a line of its own (a
        // cleaned name may still hold the text "@PJL" inside its value).
        size_t prefixed = 0;
        for (size_t s = 0; s < out.size();) {
            if (out.compare(s, 4, "@PJL") == 0) ++prefixed;
            const size_t e = out.find('\n', s);
            if (e == std::string::npos) break;
            s = e + 1;
        }
        EXPECT_EQ(prefixed, lines) << out;
        // The quoted values stay balanced.
        for (size_t s = 0, e; s < out.size(); s = e + 1) {
            e = out.find('\n', s);
            if (e == std::string::npos) break;
            const std::string line = out.substr(s, e - s);
            EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << line;
        }
    }
}

TEST(PjlHeader, IdOrPasswordWithControlByteRefusesJob) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        WORD jobType;
        DWORD features;
        const char* userId;
        const char* box;
        const char* password;
        const char* dept;
        bool accepted;
    } cases[] = {
        {"plain mailbox id", 2, MF1_JOB_MAILBOX, "USER01", "", "", "", true},
        {"mailbox id with LF", 2, MF1_JOB_MAILBOX, "U\n@PJL", "", "", "", false},
        {"mailbox id with quote", 2, MF1_JOB_MAILBOX, "U\"", "", "", "", false},
        {"secure box id with ESC", 3, MF1_JOB_SECURE_MAILBOX, "", "B\x1b", "1234", "", false},
        {"password with CR", 3, MF1_JOB_SECURE_MAILBOX, "", "BOX", "12\r4", "", false},
        {"password with DEL", 3, MF1_JOB_SECURE_MAILBOX, "", "BOX", "12\x7f", "", false},
        {"department code with tab", 0, MF1_DEPT_COUNTER, "", "", "", "D\t1", false},
        {"ordinary secure job", 3, MF1_JOB_SECURE_MAILBOX, "", "BOX", "1234", "DEPT1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PjlJob job;
        job.Names(u"doc", u"user");
        PrivateDevmode& p = Priv(job.pdev.get());
        p.jobType = c.jobType;
        p.modelFeatures1 |= c.features | MF1_DEPT_COUNTER;
        p.deptCounterFlags |= 1;
        std::snprintf(p.jobUserId, sizeof(p.jobUserId), "%s", c.userId);
        std::snprintf(p.secureBoxId, sizeof(p.secureBoxId), "%s", c.box);
        std::snprintf(p.jobPassword, sizeof(p.jobPassword), "%s", c.password);
        std::snprintf(p.deptCode, sizeof(p.deptCode), "%s", c.dept);
        EXPECT_EQ(PjlIdsAcceptable(job.pdev.get()) != 0, c.accepted);
        EXPECT_EQ(WriteJobHeader(job.pdev.get()) != 0, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(job.Output(), "");
        }
    }
}

TEST(PjlHeader, TextFitting) {
    struct Case {
        const char* label;
        DWORD flags;
        int max;
        const char* in;
        const char* out;
    } cases[] = {
        {"no limit bit keeps all", 0, 4, "abcdefgh", "abcdefgh"},
        {"limit keeps the start", kPjlTextLimit, 4, "abcdefgh", "abcd"},
        {"limit with keep-end keeps the end", kPjlTextLimit | kPjlTextKeepEnd, 4, "abcdefgh",
         "efgh"},
        {"quote replaced even with its keep bit", 0x4, 0, "a\"b", "a b"},
        {"escape replaced even with its keep bit", 0x8 | 0x10 | 0x2, 0, "\x1b\n\x7f", "   "},
        {"limits above 255 count as 255", kPjlTextLimit, 300, "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char target[kPjlTextSize];
        FitAndSanitizeAnsi(c.flags, c.max, c.in, std::strlen(c.in), target);
        EXPECT_STREQ(target, c.out);
    }
    char target[kPjlTextSize] = "x";
    EXPECT_EQ(FitAndSanitizeText(0, 0, nullptr, target), 0);
    EXPECT_STREQ(target, "");
}

TEST(PjlTrailer, UntitledWithoutName) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PjlJob job;
    job.Names(u"", u"alice");
    WriteJobTrailer(job.pdev.get(), 0);
    const std::string out = job.Output();
    EXPECT_NE(out.find("Untitled"), std::string::npos) << out;
}

TEST(PjlTrays, OutputTrayCodes) {
    const WORD codes[] = {0, 1, 2, 257, 513, 514, 769, 770, 771};
    const WORD values[] = {1, 2, 5, 3, 4, 6, 7, 8, 9};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(PjlTrayFromOutputTray(codes[i]), values[i]);
        EXPECT_EQ(OutputTrayFromPjlTray(values[i]), codes[i]);
    }
    EXPECT_EQ(PjlTrayFromOutputTray(258), 0);
    EXPECT_EQ(OutputTrayFromPjlTray(1), 0);
}

}  // namespace
}  // namespace pclscript
