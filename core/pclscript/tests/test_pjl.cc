// The PJL header and trailer of a sample model with a fixed environment, and
// the cleaning of every outside text that reaches a PJL line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pclscript/job/output.h"
#include "pclscript/job/pjl.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"

namespace pclscript {
namespace {

using test::BareContext;
using test::CompileVariant;
using test::Json;
using test::PrinterSandbox;

// A context of the sample model with its default DEVMODE, a started spool job
// and a fixed clock, user and computer.
// The cases of a table that change the job alone share one printer
// (registering one is the dearest part of a case): each case's job is a
// spool job of its own, ended with the case.
struct PjlJob {
    // Takes the driver folder that DRV_DRIVER_DIR names and registers a printer that belongs to
    // this job.
    PjlJob() : PjlJob("LX4535.SPC", nullptr, DRV_DRIVER_DIR) {}
    // Registers a printer of its own. Members are initialised in declaration order, so own must
    // stay declared ahead of sandbox, which refers to *own, and sandbox ahead of pdev, which is
    // built from its printer handle.
    PjlJob(const std::string& dataFile, const std::vector<uint8_t>* bytes,
           const std::string& driverDir)
        : own(std::make_unique<PrinterSandbox>(dataFile, bytes, driverDir)),
          sandbox(*own),
          pdev(sandbox.printer()) {
        Start();
    }
    // Borrows a printer that the caller keeps. own stays null, which is how the destructor tells
    // the two kinds apart, and the sandbox must outlive the job because it is held by reference.
    explicit PjlJob(PrinterSandbox& printer) : sandbox(printer), pdev(printer.printer()) {
        Start();
    }
    // Ends the spool job on a borrowed printer, so that the next case can start its own there. A
    // printer owned by this object goes away with own, and a jobId of 0 means there is nothing to
    // end.
    ~PjlJob() {
        if (!own && jobId) EndDocPrinter(sandbox.printer());
    }
    // A copy would end the same spool job twice, and its name pointers would still aim at the
    // strings of the source object.
    PjlJob(const PjlJob&) = delete;
    PjlJob& operator=(const PjlJob&) = delete;
    // Sets up the shared end of both constructors: the environment first, then the DEVMODE, then
    // the spool job. The clock set here is where the expected "2024/03/09 14:05:07" in the tests
    // comes from.
    void Start() {
        // Value initialisation zeroes the fields not named below, such as the milliseconds.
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
        // The copy reads sizeof(DriverDevmode) bytes, so the default DEVMODE, asked for with room
        // for the private part, must be at least that long.
        std::memcpy(&pdev->devmode, dm.data(), sizeof(DriverDevmode));
        // DOC_INFO_1W has non-const string pointers, hence the cast on the literal.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
        // StartDocPrinterW returns 0 on failure. The check below records that and lets
        // construction finish, which is why the destructor looks at jobId again.
        jobId = StartDocPrinterW(sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
        EXPECT_NE(jobId, 0u);
    }
    // Returns all bytes of the job so far. The flush has to come first, since bytes still waiting
    // in the spool buffer are not in the output file yet. A header and a trailer written before
    // the call come back as one string.
    std::string Output() {
        FlushSpoolBuffer(pdev.get());
        auto b = test::ReadHostFile(winplat::spooler::JobOutputPath(jobId));
        return std::string(b.begin(), b.end());
    }
    // Stores the names in members before taking their addresses, so that pdev does not point into
    // a caller's temporary strings. A later change to these members must go through here again,
    // because assigning a string may move its buffer.
    void Names(const std::u16string& doc, const std::u16string& user) {
        docName = doc;
        userName = user;
        machine = u"OFFICE-PC";
        pdev->documentName = docName.data();
        pdev->userName = userName.data();
        pdev->machineName = machine.data();
    }
    // Null when the printer is borrowed.
    std::unique_ptr<PrinterSandbox> own;
    PrinterSandbox& sandbox;
    BareContext pdev;
    // Stays 0 until a spool job has started.
    DWORD jobId = 0;
    // Storage behind the name pointers in pdev; it has to live as long as the header and trailer
    // writers may read them.
    std::u16string docName, userName, machine;
};

TEST(PjlHeader, SampleModelSimplexVectorEmptyBody) {
    // Has to be the first statement, so that the test leaves before it registers a printer of a
    // model that is not there.
    SKIP_WITHOUT_SAMPLE_MODELS();
    PjlJob job;
    job.Names(u"Report.docx", u"alice");
    ASSERT_TRUE(WriteJobHeader(job.pdev.get()));
    const std::string out = job.Output();
    // The language switch must be the very last line. It has 23 characters plus CR and LF, so its
    // last occurrence has to start 25 bytes before the end.
    EXPECT_EQ(out.rfind("@PJL ENTER LANGUAGE=GDI\r\n"), out.size() - 25) << out;
    EXPECT_NE(out.find("@JOBN=Report.docx"), std::string::npos) << out;
    EXPECT_NE(out.find("@TIME=2024/03/09 14:05:07"), std::string::npos) << out;
}

// Writes header and trailer with names that try to break out of their value, then checks the raw
// bytes three ways: no stray control byte, the prefix at the start of the lines, and an even
// number of quotes per line.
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
    PrinterSandbox printer("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PjlJob job(printer);
        job.Names(c.doc, c.user);
        ASSERT_TRUE(WriteJobHeader(job.pdev.get()));
        ASSERT_TRUE(WriteJobTrailer(job.pdev.get(), 0));
        const std::string out = job.Output();
        size_t lines = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            // Plain char may be signed, and a byte above 0x7F would then compare as negative and
            // fail the 0x20 test below.
            const unsigned char b = static_cast<unsigned char>(out[i]);
            if (b == '\n') {
                ++lines;
                continue;
            }
            // A CR is accepted only as the first half of a CR LF pair. The bound is asserted first
            // because the next byte is read right after it.
            if (b == '\r') {
                ASSERT_LT(i + 1, out.size());
                EXPECT_EQ(out[i + 1], '\n') << "CR at " << i;
                continue;
            }
            // What remains must be printable or above 0x7F; tab, ESC, backspace and DEL all fail
            // here.
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " at " << i;
        }
        // Each line begins with the prefix: no name made a line of its own (a
        // cleaned name may still hold the text "@PJL" inside its value).
        size_t prefixed = 0;
        // s stands at the start of a line in each round. A tail with the prefix but no line feed
        // raises prefixed without raising lines, so an unfinished last command fails the
        // comparison as well.
        for (size_t s = 0; s < out.size();) {
            if (out.compare(s, 4, "@PJL") == 0) ++prefixed;
            const size_t e = out.find('\n', s);
            if (e == std::string::npos) break;
            s = e + 1;
        }
        EXPECT_EQ(prefixed, lines) << out;
        // The quoted values stay balanced.
        for (size_t s = 0, e; s < out.size(); s = e + 1) {
            // The loop step uses e + 1, so the search has to break out before e can be npos. A
            // name such as x" @PJL that kept its quote would add one to a balanced line and make
            // the count odd.
            e = out.find('\n', s);
            if (e == std::string::npos) break;
            const std::string line = out.substr(s, e - s);
            EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << line;
        }
    }
}

// Ids and passwords are not cleaned as names are: a control byte or a quote in one makes the whole
// job fail. The ids check and the header writer must give the same answer for a row.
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
    PrinterSandbox printer("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PjlJob job(printer);
        job.Names(u"doc", u"user");
        PrivateDevmode& p = Priv(job.pdev.get());
        p.jobType = c.jobType;
        // The department counter is switched on for all rows, not just for the row that tests its
        // code, so the accepted mailbox row also shows that an empty department code passes.
        p.modelFeatures1 |= c.features | MF1_DEPT_COUNTER;
        p.deptCounterFlags |= 1;
        // snprintf cuts to the size of the field and always ends it with a zero byte, and the "%s"
        // keeps the id from being read as a format.
        std::snprintf(p.jobUserId, sizeof(p.jobUserId), "%s", c.userId);
        std::snprintf(p.secureBoxId, sizeof(p.secureBoxId), "%s", c.box);
        std::snprintf(p.jobPassword, sizeof(p.jobPassword), "%s", c.password);
        std::snprintf(p.deptCode, sizeof(p.deptCode), "%s", c.dept);
        EXPECT_EQ(PjlIdsAcceptable(job.pdev.get()) != 0, c.accepted);
        EXPECT_EQ(WriteJobHeader(job.pdev.get()) != 0, c.accepted);
        // A refused job must leave no bytes at all, so the ids have to be checked before the first
        // header line is written.
        if (!c.accepted) {
            EXPECT_EQ(job.Output(), "");
        }
    }
}

// Works on the text functions directly and needs no printer or sample model, hence no skip.
// Replaced characters become one blank each, so a text keeps its length unless a limit or a broken
// double-byte character shortens it.
TEST(PjlHeader, TextFitting) {
    struct Case {
        const char* label;
        DWORD flags;
        int max;
        const char* in;
        const char* out;
        // Rows that leave this out run under the single-byte code page 1252.
        UINT codePage = 1252;
    } cases[] = {
        {"no limit bit keeps all", 0, 4, "abcdefgh", "abcdefgh"},
        {"limit keeps the start", kPjlTextLimit, 4, "abcdefgh", "abcd"},
        {"limit with keep-end keeps the end", kPjlTextLimit | kPjlTextKeepEnd, 4, "abcdefgh",
         "efgh"},
        {"quote replaced even with its keep bit", 0x4, 0, "a\"b", "a b"},
        {"escape replaced even with its keep bit", 0x8 | 0x10 | 0x2, 0, "\x1b\n\x7f", "   "},
        {"limits above 255 count as 255", kPjlTextLimit, 300, "abc", "abc"},
        // 0x82 0xA0 is one character under code page 932 and two under 1252.
        {"double-byte: the limit falls inside a character", kPjlTextLimit, 4, "abc\x82\xa0", "abc",
         932},
        {"double-byte: the kept end starts inside a character", kPjlTextLimit | kPjlTextKeepEnd, 4,
         "\x82\xa0"
         "bcd",
         "bcd", 932},
        {"double-byte: a lead byte without its trail byte", 0, 0, "ab\x82", "ab", 932},
        {"double-byte: whole characters at the limit", kPjlTextLimit, 4,
         "ab\x82\xa0"
         "cd",
         "ab\x82\xa0", 932},
        {"single-byte: the same bytes are two characters", kPjlTextLimit, 4, "abc\x82\xa0",
         "abc\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The code page is process-wide state, so it is set for each row and put back after the
        // loop; otherwise 932 could stay in force for later tests.
        winplat::test::SetAnsiCodePage(c.codePage);
        char target[kPjlTextSize];
        // With limit 4, the bytes abc 82 A0 would be cut between 82 and A0. Under 932 that splits
        // one character, so the 82 goes too and three bytes remain; under 1252 the 82 is a
        // character of its own and stays as the fourth.
        FitAndSanitizeAnsi(c.flags, c.max, c.in, std::strlen(c.in), target);
        EXPECT_STREQ(target, c.out);
    }
    winplat::test::SetAnsiCodePage(1252);
    // Filled beforehand, so that the empty result below proves the function ends the target even
    // when it gets a null text of length 0.
    char target[kPjlTextSize] = "x";
    EXPECT_EQ(FitAndSanitizeText(0, 0, nullptr, target), 0);
    EXPECT_STREQ(target, "");
}

// The trailer is written without a header before it, and an empty document name is replaced by a
// fixed title there.
TEST(PjlTrailer, UntitledWithoutName) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PjlJob job;
    job.Names(u"", u"alice");
    WriteJobTrailer(job.pdev.get(), 0);
    const std::string out = job.Output();
    EXPECT_NE(out.find("Untitled"), std::string::npos) << out;
}

// A sample model with its own PJL item list, in a driver folder of its own
// that holds the libraries the model questions load and, when given, the
// version file that the module list names.
class CustomPjlModel {
  public:
    CustomPjlModel(DWORD flags, const Json& items, const std::string& versionFile = "",
                   const std::function<void(Json&)>& more = {}) {
        // The changes are made to the JSON model before it is compiled. The caller's own change
        // runs last, so it sees the new item list and may override it.
        bytes_ = CompileVariant("lx4535.json", [&](Json& j) {
            j["pjlItems"]["flags"] = flags;
            j["pjlItems"]["items"] = items;
            if (more) more(j);
        });
        EXPECT_FALSE(bytes_.empty());
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/pjl-driver-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
        for (const char* lib : {"R4KTUI36.so", "R4KTSPA6.so"})
            std::filesystem::copy_file(std::filesystem::path(DRV_DRIVER_DIR) / lib,
                                       std::filesystem::path(dir_) / lib);
        // An empty text means no file at all, which is how a test asks for a missing version file.
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a job can read it.
        if (!versionFile.empty()) std::ofstream(dir_ + "/R4KTVER.INI") << versionFile;
    }
    // The error code overload reports a failed removal through ec instead of throwing from a
    // destructor. Jobs and printers declared after the model are destroyed before it, so the
    // folder outlasts them.
    ~CustomPjlModel() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A job of this model with the fixed environment and the names given.
    std::unique_ptr<PjlJob> Job(const std::u16string& doc = u"Report") const {
        // The data file name is empty because the model comes from the compiled bytes. They are
        // passed by pointer, so keep the model alive while the job is in use.
        auto job = std::make_unique<PjlJob>("", &bytes_, dir_);
        job->Names(doc, u"alice");
        return job;
    }
    // A printer of this model, and a job on it.
    std::unique_ptr<PrinterSandbox> Printer() const {
        return std::make_unique<PrinterSandbox>("", &bytes_, dir_);
    }
    // Needs no model object, since the printer already carries the model. The printer must outlive
    // the returned job.
    static std::unique_ptr<PjlJob> Job(PrinterSandbox& printer) {
        auto job = std::make_unique<PjlJob>(printer);
        job->Names(u"Report", u"alice");
        return job;
    }

  private:
    std::vector<uint8_t> bytes_;
    std::string dir_;
};

// One entry of the item list: its id, text flags, length limit and formats
// by variant.
Json Item(int id, std::vector<std::pair<int, std::string>> formats, DWORD textFlags = 0,
          DWORD maxLength = 0) {
    // Made an array explicitly, so that an item without formats still has a list.
    Json texts = Json::array();
    for (auto& [variant, text] : formats) texts.push_back({{"key", variant}, {"text", text}});
    return {{"id", id},
            {"textFlags", textFlags},
            {"maxLength", maxLength},
            {"v12", 0},
            {"texts", texts}};
}

// The system line expected under the default test environment. It ends in a bare LF, also in jobs
// whose items end in CR LF.
constexpr char kOsLine[] =
    "@PJL COMMENT OSVersion=\"Windows Vista;Build 6001;Service Pack 1;AMD64\"\n";

// Compares the whole header, so that order and line ends count as well as content. Items 3 and 4
// stand for ids up to 10, items 11 and 12 for those above; the comment block belongs directly
// before the first of the latter.
TEST(PjlHeader, CommentPlacementAndLineEnds) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const std::string versions =
        "[Version]\r\nDriverVersion=2.1.0\r\n[OriginalVersion]\r\nDriverVersion=2.0.0\r\n";
    // The order is fixed: driver version, original version, then the system line.
    const std::string comments =
        "@PJL COMMENT DriverVersion=\"2.1.0\"\n"
        "@PJL COMMENT DriverOrgVer=\"2.0.0\"\n" +
        std::string(kOsLine);
    const Json time = Item(11, {{0, "SET TIME=%04d/%02d/%02d %02d:%02d:%02d"}});
    const Json name = Item(12, {{0, "SET NAME=\"%s\""}});
    // The C++ literal holds a backslash and the letter n, not a line feed. The header writer
    // expands the pair to the line end of the job, LF or CR LF by the flag. The prefix is put
    // before the start of a format alone, so the second command brings its own.
    const Json job = Item(3, {{0, "JOB\\n@PJL SET X=1"}});
    const Json version = Item(4, {{0, "SET DRV=%s %s"}});
    struct Case {
        const char* label;
        DWORD flags;
        Json items;
        std::string versionFile;
        std::string expected;
    } cases[] = {
        {"first item above 10: comments first, CRLF items with LF comments", kPjlFlagCrLf,
         Json::array({time, name}), versions,
         comments + "@PJL SET TIME=2024/03/09 14:05:07\r\n@PJL SET NAME=\"Report\"\r\n"
                    "@PJL ENTER LANGUAGE=GDI\r\n"},
        {"only items up to 10: no comment lines", 0, Json::array({job, version}), versions,
         "@PJL JOB\n@PJL SET X=1\n@PJL SET DRV=2K 5.01.043.001\n@PJL ENTER LANGUAGE=GDI\n"},
        {"comments once, before the first item above 10; expanded line end is CRLF", kPjlFlagCrLf,
         Json::array({job, time, name}), versions,
         "@PJL JOB\r\n@PJL SET X=1\r\n" + comments +
             "@PJL SET TIME=2024/03/09 14:05:07\r\n@PJL SET NAME=\"Report\"\r\n"
             "@PJL ENTER LANGUAGE=GDI\r\n"},
        {"no version file: the system line alone", 0, Json::array({name}), "",
         std::string(kOsLine) + "@PJL SET NAME=\"Report\"\n@PJL ENTER LANGUAGE=GDI\n"},
        {"original version missing: its line left out", 0, Json::array({name}),
         "[Version]\nDriverVersion=3.0\n",
         "@PJL COMMENT DriverVersion=\"3.0\"\n" + std::string(kOsLine) +
             "@PJL SET NAME=\"Report\"\n@PJL ENTER LANGUAGE=GDI\n"},
        {"quote and control bytes of the version file cleaned", 0, Json::array({name}),
         "[Version]\nDriverVersion=1\"\x1b\x01x\n",
         "@PJL COMMENT DriverVersion=\"1   x\"\n" + std::string(kOsLine) +
             "@PJL SET NAME=\"Report\"\n@PJL ENTER LANGUAGE=GDI\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Flags, items and version file are part of the model and its folder, so a new model is
        // needed for each row.
        CustomPjlModel model(c.flags, c.items, c.versionFile);
        auto job = model.Job();
        ASSERT_TRUE(WriteJobHeader(job->pdev.get()));
        EXPECT_EQ(job->Output(), c.expected);
    }
}

// Shows that the service pack text is cleaned like a name: in SP"3 followed by ESC both odd bytes
// turn into blanks, giving "SP 3 ". An empty text drops its field together with its semicolon.
TEST(PjlHeader, OsVersionLineCleaned) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    CustomPjlModel model(0, Json::array({Item(12, {{0, "SET NAME=\"%s\""}})}));
    // The model is the same for all rows and just the system version changes, so one printer
    // serves them.
    const auto printer = model.Printer();
    struct Case {
        const char* label;
        winplat::test::OsVersion os;
        const char* line;
    } cases[] = {
        {"quote and escape in the service pack text",
         {5, 1, 2600, VER_PLATFORM_WIN32_NT, "SP\"3\x1b"},
         "@PJL COMMENT OSVersion=\"Windows XP;Build 2600;SP 3 ;AMD64\"\n"},
        {"no service pack text",
         {5, 2, 3790, VER_PLATFORM_WIN32_NT, ""},
         "@PJL COMMENT OSVersion=\"Windows 2003 Server;Build 3790;AMD64\"\n"},
        {"not the NT platform: no line", {4, 10, 2222, 1 /* VER_PLATFORM_WIN32_WINDOWS */, ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto job = CustomPjlModel::Job(*printer);
        // Has to be in place before WriteJobHeader, which writes the system line.
        winplat::test::SetOsVersion(c.os);
        ASSERT_TRUE(WriteJobHeader(job->pdev.get()));
        EXPECT_EQ(job->Output(),
                  std::string(c.line) + "@PJL SET NAME=\"Report\"\n@PJL ENTER LANGUAGE=GDI\n");
    }
}

// Covers, finishing, output tray, toner save and the model's own flag item,
// each with formats that name the variant.
TEST(PjlHeader, FinishingAndCoverItems) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const Json items = Json::array({
        Item(81, {{0, "COVER=FRONT"}, {1, "COVER=BACK"}, {2, "COVER=BOTH"}}),
        Item(82, {{0, "FRONTCOVER=ON"}}),
        Item(83, {{0, "FRONTSOURCE=%s"}}),
        Item(85, {{0, "BACKCOVER=ON"}}),
        Item(86, {{0, "BACKSOURCE=%s"}}),
        Item(91, {{0, "OUTBIN=%s"}}),
        Item(101, {{0, "SET %s"}}),
        Item(102, {{0, "SET %s"}}),
        Item(103, {{0, "STAPLEPOS=%s"}}),
        Item(132, {{0, "SET %s"}}),
        Item(151, {{0, "MODEL151=0"}, {1, "MODEL151=1"}}),
    });
    // Item 151 takes its setting from the model and not from the DEVMODE, so MODEL151=1 closes the
    // expected lines of every row, even where nothing is asked for.
    CustomPjlModel model(0, items, "", [](Json& j) {
        j["pjlItem151"] = {{"flags", 1}, {"mode", 1}};
    });
    // The features that the rows switch on themselves. They are cleared before each row, so a
    // default of the sample model cannot add a line.
    const DWORD featureBits = MF1_FRONT_COVER | MF1_BACK_COVER | MF1_STAPLE | MF1_PUNCH |
                              MF1_OUTPUT_TRAY | MF1_COPY_CONTROL;
    struct Case {
        const char* label;
        std::function<void(PrivateDevmode&, DEVMODEW&)> set;
        std::string lines;
    } cases[] = {
        {"nothing asked: the model's own item alone", [](PrivateDevmode&, DEVMODEW&) {},
         "MODEL151=1\n"},
        {"front cover alone: variant 0 with its source's front text",
         [](PrivateDevmode& p, DEVMODEW&) {
             // A cover line needs both the feature bit and the cover flag; a later row sets the
             // flag alone and gets no line.
             p.modelFeatures1 |= MF1_FRONT_COVER;
             p.coverFlags = 1;
             p.frontCoverSource = 7;
         },
         "COVER=FRONT\nFRONTCOVER=ON\nFRONTSOURCE=AUTOSELECT\nMODEL151=1\n"},
        {"both covers: variant 2 and both sources",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_FRONT_COVER | MF1_BACK_COVER;
             // Bit 1 asks for the front cover and bit 2 for the back, so 3 is both and selects
             // variant 2.
             p.coverFlags = 3;
             p.frontCoverSource = 7;
             p.backCoverSource = 7;
         },
         "COVER=BOTH\nFRONTCOVER=ON\nFRONTSOURCE=AUTOSELECT\nBACKCOVER=ON\n"
         "BACKSOURCE=AUTOSELECT\nMODEL151=1\n"},
        {"front cover already printed: back alone, variant 1",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_FRONT_COVER | MF1_BACK_COVER;
             p.coverFlags = 3;
             // Takes the front cover out of the 3 above. The back is left alone, which selects
             // variant 1 and drops the front lines.
             p.frontCoverPrinted = 1;
             p.backCoverSource = 7;
         },
         "COVER=BACK\nBACKCOVER=ON\nBACKSOURCE=AUTOSELECT\nMODEL151=1\n"},
        {"cover bit without the model's feature: no cover line",
         [](PrivateDevmode& p, DEVMODEW&) { p.coverFlags = 3; }, "MODEL151=1\n"},
        {"covers left out while the driver makes the copies",
         [](PrivateDevmode& p, DEVMODEW& dm) {
             p.modelFeatures1 |= MF1_FRONT_COVER | MF1_COPY_CONTROL;
             p.coverFlags = 1;
             // Three copies made by the driver: the cover is asked for just as in the earlier row,
             // yet its lines must not appear.
             p.driverCopies = 1;
             dm.dmFields |= DM_COPIES;
             dm.dmCopies = 3;
         },
         "MODEL151=1\n"},
        {"staple: the long text, then the short one",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_STAPLE;
             p.finisherIndex = 1;
             p.staple = 1;
         },
         "SET STAPLE=TOPLEFT\nSTAPLEPOS=TOPLEFT\nMODEL151=1\n"},
        {"finisher index 0: the long text asks the finisher-less list, the short one index 0",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_STAPLE;
             p.finisherIndex = 0;
             p.staple = 1;
         },
         "STAPLEPOS=TOPLEFT\nMODEL151=1\n"},
        {"punch value 2 is the record code 1",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_PUNCH;
             p.finisherIndex = 1;
             p.punch = 2;
         },
         "SET PUNCH=LEFT\nMODEL151=1\n"},
        {"the finisher's None staple and punch: no finishing line",
         [](PrivateDevmode& p, DEVMODEW&) {
             // The features are on and the values are the zeros set by the loop, so the missing
             // lines come from the None choice and not from a missing feature.
             p.modelFeatures1 |= MF1_STAPLE | MF1_PUNCH;
             p.finisherIndex = 1;
         },
         "MODEL151=1\n"},
        {"output tray of a finisher bin",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_OUTPUT_TRAY;
             p.finisherIndex = 1;
             p.outputTray = 513;
         },
         "OUTBIN=FINISHERUPPER\nMODEL151=1\n"},
        {"output tray without a finisher: the tray list",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures1 |= MF1_OUTPUT_TRAY;
             p.finisherIndex = 0;
             p.outputTray = 0;
         },
         "OUTBIN=FACEDOWN\nMODEL151=1\n"},
        {"toner save off", [](PrivateDevmode& p, DEVMODEW&) { p.modelFeatures2 |= MF2_TONER_SAVE; },
         "SET ECONOMODE=OFF\nMODEL151=1\n"},
        {"toner save on",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures2 |= MF2_TONER_SAVE;
             p.tonerSave = 1;
         },
         "SET ECONOMODE=ON\nMODEL151=1\n"},
        {"toner save value the model does not know: no line",
         [](PrivateDevmode& p, DEVMODEW&) {
             p.modelFeatures2 |= MF2_TONER_SAVE;
             // An unknown value gives no line at all; it does not fall back to OFF.
             p.tonerSave = 2;
         },
         "MODEL151=1\n"},
    };
    const auto printer = model.Printer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto job = CustomPjlModel::Job(*printer);
        winplat::test::SetOs(winplat::test::Os::Win98);  // no comment lines
        PrivateDevmode& p = Priv(job->pdev.get());
        DEVMODEW& dm = job->pdev->devmode.dm;
        // Brings features, covers, finishing and copies to a neutral state first; the setter of
        // the row has to run after this, or its values would be wiped.
        p.modelFeatures1 &= ~featureBits;
        p.modelFeatures2 &= ~MF2_TONER_SAVE;
        p.coverFlags = p.frontCoverPrinted = p.backCoverPrinted = 0;
        p.staple = p.punch = p.tonerSave = 0;
        p.driverCopies = 0;
        dm.dmCopies = 1;
        c.set(p, dm);
        ASSERT_TRUE(WriteJobHeader(job->pdev.get()));
        std::string expected;
        // Puts the prefix before each expected line. For "COVER=FRONT\n" the line feed is at 11,
        // so 12 characters are taken and the line end comes along. The rows must end in a line
        // feed, or find would return npos and the loop would not advance properly.
        for (size_t s = 0, e; s < c.lines.size(); s = e + 1) {
            e = c.lines.find('\n', s);
            expected += "@PJL " + c.lines.substr(s, e - s + 1);
        }
        EXPECT_EQ(job->Output(), expected + "@PJL ENTER LANGUAGE=GDI\n");
    }
}

// Who makes the copies decides the variant. When the printer does, it gets the count, 3 here; when
// the driver does, the printer is told 1, or nothing if the model has no format for that variant.
TEST(PjlHeader, CopiesVariantWithoutItsFormat) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::vector<std::pair<int, std::string>> formats;
        WORD driverCopies;
        std::string line;
    } cases[] = {
        {"printer copies: variant 1 with the count",
         {{0, "SET COPIES=1"}, {1, "SET COPIES=%d"}},
         0,
         "@PJL SET COPIES=3\n"},
        {"driver copies: variant 0",
         {{0, "SET COPIES=1"}, {1, "SET COPIES=%d"}},
         1,
         "@PJL SET COPIES=1\n"},
        {"driver copies without a variant-0 format: no line", {{1, "SET COPIES=%d"}}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CustomPjlModel model(0, Json::array({Item(121, c.formats)}));
        auto job = model.Job();
        winplat::test::SetOs(winplat::test::Os::Win98);
        PrivateDevmode& p = Priv(job->pdev.get());
        DEVMODEW& dm = job->pdev->devmode.dm;
        p.modelFeatures1 |= MF1_COPY_CONTROL;
        p.driverCopies = c.driverCopies;
        // DM_COPIES marks dmCopies as valid, and DM_COLLATE is taken out so that a default
        // collation setting has no part in the result.
        dm.dmFields = (dm.dmFields | DM_COPIES) & ~DM_COLLATE;
        dm.dmCopies = 3;
        ASSERT_TRUE(WriteJobHeader(job->pdev.get()));
        EXPECT_EQ(job->Output(), c.line + "@PJL ENTER LANGUAGE=GDI\n");
        // The job flag must be set exactly when the line was written, so the row without a fitting
        // format must leave it clear.
        EXPECT_EQ((job->pdev->jobFlags & kJobPjlItem121) != 0, !c.line.empty());
    }
}

// The document name in the header and the trailer, fitted by the item's own
// flags and length.
TEST(PjlHeader, DocumentNameFitting) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        DWORD textFlags;
        DWORD maxLength;
        std::u16string doc;
        const char* value;  // in the header
        const char* trailerValue;
    } cases[] = {
        {"limit keeps the start", kPjlTextLimit, 4, u"ABCDEFGHIJ", "ABCD", "ABCD"},
        {"limit with keep-end keeps the end", kPjlTextLimit | kPjlTextKeepEnd, 4, u"ABCDEFGHIJ",
         "GHIJ", "GHIJ"},
        {"keep-end without the limit bit: whole", kPjlTextKeepEnd, 4, u"ABCDEFGHIJ", "ABCDEFGHIJ",
         "ABCDEFGHIJ"},
        {"limit bit with length 0: whole", kPjlTextLimit, 0, u"ABCDEFGHIJ", "ABCDEFGHIJ",
         "ABCDEFGHIJ"},
        {"name shorter than the limit", kPjlTextLimit | kPjlTextKeepEnd, 40, u"ABC", "ABC", "ABC"},
        {"quote replaced although its keep bit is set", kPjlTextLimit | 0x4, 8, u"a\"b", "a b",
         "a b"},
        {"no name: empty in the header, Untitled in the trailer", kPjlTextLimit, 8, u"", "",
         "Untitled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Item 12 goes into the header and item 501 into the trailer, with the same flags and
        // length, so one row tests both places. A length of 0 sets no limit even with the limit
        // bit on, and keep-end has no effect without that bit.
        CustomPjlModel model(
            0, Json::array({Item(12, {{0, "SET NAME=\"%s\""}}, c.textFlags, c.maxLength),
                            Item(501, {{0, "EOJ NAME=\"%s\""}}, c.textFlags, c.maxLength)}));
        auto job = model.Job(c.doc);
        winplat::test::SetOs(winplat::test::Os::Win98);
        ASSERT_TRUE(WriteJobHeader(job->pdev.get()));
        ASSERT_TRUE(WriteJobTrailer(job->pdev.get(), 0));
        // The trailer line follows the language switch directly because no page data is written in
        // between.
        EXPECT_EQ(job->Output(), "@PJL SET NAME=\"" + std::string(c.value) +
                                     "\"\n@PJL ENTER LANGUAGE=GDI\n@PJL EOJ NAME=\"" +
                                     c.trailerValue + "\"\n");
    }
}

TEST(PjlTrays, OutputTrayCodes) {
    // The arrays are read in pairs by index, and the loop count of 9 must match both. The values
    // use 1 to 9 once each but not in code order: 2 pairs with 5, and 257 with 3.
    const WORD codes[] = {0, 1, 2, 257, 513, 514, 769, 770, 771};
    const WORD values[] = {1, 2, 5, 3, 4, 6, 7, 8, 9};
    for (size_t i = 0; i < 9; ++i) {
        // Both directions are checked for a pair, so a change to one mapping without the other
        // fails here.
        EXPECT_EQ(PjlTrayFromOutputTray(codes[i]), values[i]);
        EXPECT_EQ(OutputTrayFromPjlTray(values[i]), codes[i]);
    }
    // An unknown code gives 0, which lies outside the valid 1 to 9 and so cannot be mistaken for a
    // tray.
    EXPECT_EQ(PjlTrayFromOutputTray(258), 0);
    // In this direction 0 is a real output tray code, the one for PJL tray 1, so a caller cannot
    // take it as a sign of failure.
    EXPECT_EQ(OutputTrayFromPjlTray(1), 0);
}

}  // namespace
}  // namespace pclscript
