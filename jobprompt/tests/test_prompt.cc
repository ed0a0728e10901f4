// The prompt program on hand-made blocks with a stub UI library: what it
// refuses leaves the block as the driver wrote it, what it answers comes
// back with `answered` 1; in-process and as the program the driver starts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jobprompt/prompt.h"
#include "uispec/shared/jobinfo_block.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobInfoSharedBlock;
using jobinfo::JobTypeRecord;

constexpr char kPrinter[] = "Office Printer";

// Each test gets its own sandbox with a valid 64-byte data file and a registered printer, so a
// block from Block() is answered unless the test spoils one part of it. SetUp has to run first,
// because Block reads dataFile_.
class PromptProgram : public ::testing::Test {
  public:
    winplat::test::ScopedSandbox sandbox{JOBPROMPT_FIXTURE_DIR};

    void SetUp() override {
        // 64 bytes with a size field of 64 and 16 at offset 8 pass ReadDataFileImage: the sizes
        // match and 16 is below 64.
        dataFile_ = WriteDataFile(u"C:\\model.SPC", 64, 64, 16);
        winplat::spooler::PrinterSetup setup;
        setup.name = kPrinter;
        setup.dataFile = "C:\\model.SPC";
        ASSERT_EQ(winplat::spooler::RegisterPrinter(setup), 0u);
    }

    // A file that starts like a model data file: magic, size field, the u32
    // at 8.
    std::u16string WriteDataFile(const std::u16string& path, DWORD fileSize, DWORD sizeField,
                                 DWORD at8) {
        // The real size and the size field are passed apart, so a file can lie about its length.
        // At least 12 bytes are needed, as the field at 8 ends there.
        std::vector<BYTE> bytes(fileSize, 0);
        std::memcpy(bytes.data(), "QJSF", 4);
        std::memcpy(bytes.data() + 4, &sizeField, 4);
        std::memcpy(bytes.data() + 8, &at8, 4);
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, bytes.data(), fileSize, &written, nullptr);
        CloseHandle(f);
        return path;
    }

    // A block as the driver writes it, for a kind, with the printer's name.
    std::vector<BYTE> Block(uint32_t kind, const char* userId = "U1",
                            const char* printer = kPrinter) {
        // The name goes right behind the records. With one 72-byte job-type record that is 1060 +
        // 72 = 1132, and the 14 characters of kPrinter with their NUL make the block 1147 bytes
        // long.
        const uint32_t nameAt = jobinfo::RecordsEnd(kind) ? jobinfo::RecordsEnd(kind) : 1132;
        std::vector<BYTE> b(nameAt + std::strlen(printer) + 1, 0);
        JobInfoSharedBlock head{};
        head.magic = jobinfo::kBlockMagic;
        head.blockSize = static_cast<uint32_t>(b.size());
        Path(head.uiLibraryPath, winplat::test::DriverFolderPath() + u"\\STUBUI.DLL");
        Path(head.dataFilePath, dataFile_);
        head.requestKind = kind;
        head.printerNameOffset = nameAt;
        std::memcpy(b.data(), &head, sizeof head);
        // The first number of each record is its size in bytes, which gives the offsets used
        // below: 1060 + 72 = 1132 and 1132 + 124 = 1256.
        JobTypeRecord jt{72, 2, 1, {}, {}};
        std::strcpy(jt.userId, userId);
        std::strcpy(jt.password, "PW");
        DeptPromptRecord dc{40, 5, "D0"};
        JobInfoRecord ji{124, 0x30000, "old job", "bob"};
        // Kind 4 has the department record at 1060, where kinds 1 and 8 have the job-type record.
        if (kind == jobinfo::kRequestDeptCode)
            std::memcpy(b.data() + 1060, &dc, sizeof dc);
        else
            std::memcpy(b.data() + 1060, &jt, sizeof jt);
        if (kind == jobinfo::kRequestAll) {
            std::memcpy(b.data() + 1132, &ji, sizeof ji);
            std::memcpy(b.data() + 1256, &dc, sizeof dc);
        }
        std::memcpy(b.data() + nameAt, printer, std::strlen(printer) + 1);
        return b;
    }

    static void Path(char16_t (&to)[260], const std::u16string& from) {
        std::memset(to, 0, sizeof to);
        // At most 259 characters are copied, so the zeroed field keeps a terminator.
        std::memcpy(to, from.c_str(), std::min<size_t>(from.size(), 259) * 2);
    }
    static uint32_t Answered(const std::vector<BYTE>& b) {
        uint32_t a;
        std::memcpy(&a, b.data() + 1052, 4);
        return a;
    }
    static std::string Text(const std::vector<BYTE>& b, size_t at) {
        // Reads up to the first NUL, so the offset must be that of a terminated text field.
        return std::string(reinterpret_cast<const char*>(b.data() + at));
    }

    std::u16string dataFile_;
};

TEST_F(PromptProgram, BlocksItRefusesStayAsTheDriverWroteThem) {
    // The edits are captureless lambdas, which convert to plain function pointers; that is why the
    // fixture comes in as a parameter.
    struct Case {
        const char* label;
        uint32_t kind;
        void (*edit)(PromptProgram* t, std::vector<BYTE>& b);
    } cases[] = {
        {"wrong magic", 1, [](PromptProgram*, std::vector<BYTE>& b) { b[0] ^= 1; }},
        {"kind 7", 1, [](PromptProgram*, std::vector<BYTE>& b) { b[1048] = 7; }},
        {"kind 2", 1, [](PromptProgram*, std::vector<BYTE>& b) { b[1048] = 2; }},
        {"a data file of another size", 1,
         [](PromptProgram* t, std::vector<BYTE>& b) {
             // The file holds 64 bytes and claims 65, so the size comparison refuses it.
             t->WriteDataFile(u"C:\\model.SPC", 64, 65, 16);
             (void)b;
         }},
        {"a data file whose u32 at 8 is past its end", 1,
         [](PromptProgram* t, std::vector<BYTE>&) {
             // 64 is the first value refused: the u32 has to be below the file size, not equal to
             // it.
             t->WriteDataFile(u"C:\\model.SPC", 64, 64, 64);
         }},
        {"a data file shorter than its start", 1,
         [](PromptProgram* t, std::vector<BYTE>&) {
             // Its own fields agree, 12 = 12 and 4 < 12; it fails because the first read asks for
             // 16 bytes and gets 12.
             t->WriteDataFile(u"C:\\model.SPC", 12, 12, 4);
         }},
        {"no data file", 1,
         [](PromptProgram*, std::vector<BYTE>& b) {
             // 528 is the data file path: the library path before it starts at 8 and takes 260 * 2
             // = 520 bytes.
             Path(*reinterpret_cast<char16_t(*)[260]>(b.data() + 528), u"C:\\none.SPC");
         }},
        {"no UI library", 1,
         [](PromptProgram*, std::vector<BYTE>& b) {
             Path(*reinterpret_cast<char16_t(*)[260]>(b.data() + 8), u"C:\\NOUI.DLL");
         }},
        {"the export answers 0 (cancelled)", 1,
         [](PromptProgram*, std::vector<BYTE>& b) {
             // 1068 is the user ID, 8 bytes into the record at 1060; the stub library chooses its
             // answer by it.
             std::strcpy(reinterpret_cast<char*>(b.data() + 1068), "cancel");
         }},
        {"the export answers 2: only 1 counts", 1,
         [](PromptProgram*, std::vector<BYTE>& b) {
             std::strcpy(reinterpret_cast<char*>(b.data() + 1068), "two");
         }},
        {"kind 8 in a 1,200-byte block", 8,
         [](PromptProgram*, std::vector<BYTE>& b) {
             // The third record starts at 1256, past the 1,200 bytes, so the request is refused
             // before a record is copied.
             b.resize(1200);
             const uint32_t size = 1200;
             std::memcpy(b.data() + 4, &size, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Restores the good file, since an earlier case may have replaced it.
        WriteDataFile(u"C:\\model.SPC", 64, 64, 16);
        std::vector<BYTE> b = Block(c.kind);
        c.edit(this, b);
        // Taken after the edit, so the comparison shows only what AnswerBlock changed.
        const std::vector<BYTE> before = b;
        jobprompt::AnswerBlock(b.data(), b.size());
        EXPECT_EQ(Answered(b), 0u);
        EXPECT_TRUE(b == before);
    }
    // The export is missing.
    winplat::test::HideExport("STUBUI.DLL", "uiInputJobSpoolUserPwdInfo");
    // The data file is still good here, as the last case rewrote it and edited only its block;
    // that leaves the missing export as the reason to refuse.
    std::vector<BYTE> b = Block(1);
    jobprompt::AnswerBlock(b.data(), b.size());
    EXPECT_EQ(Answered(b), 0u);
}

TEST_F(PromptProgram, AnsweredRequestsComeBack) {
    {
        SCOPED_TRACE("request 1 with the printer");
        std::vector<BYTE> b = Block(1);
        jobprompt::AnswerBlock(b.data(), b.size());
        EXPECT_EQ(Answered(b), 1u);
        EXPECT_EQ(Text(b, 1068), "answered");
        EXPECT_EQ(Text(b, 1100), "printer");
    }
    {
        SCOPED_TRACE("request 4 always answers");
        std::vector<BYTE> b = Block(4);
        jobprompt::AnswerBlock(b.data(), b.size());
        EXPECT_EQ(Answered(b), 1u);
        EXPECT_EQ(Text(b, 1068), "D-answered");
    }
    {
        SCOPED_TRACE("request 8 writes back all three records");
        std::vector<BYTE> b = Block(8);
        jobprompt::AnswerBlock(b.data(), b.size());
        EXPECT_EQ(Answered(b), 1u);
        EXPECT_EQ(Text(b, 1068), "ext");
        EXPECT_EQ(Text(b, 1140), "new job");
        EXPECT_EQ(Text(b, 1264), "D8");
    }
    {
        SCOPED_TRACE("a printer name without its terminator in the block: no printer");
        std::vector<BYTE> b = Block(1);
        b.pop_back();  // the NUL
        const uint32_t size = static_cast<uint32_t>(b.size());
        std::memcpy(b.data() + 4, &size, 4);
        jobprompt::AnswerBlock(b.data(), b.size());
        EXPECT_EQ(Answered(b), 1u);
        EXPECT_EQ(Text(b, 1100), "noprinter");
    }
    {
        SCOPED_TRACE("a printer name offset past the block: no printer");
        std::vector<BYTE> b = Block(1);
        // An offset at or past the size is not turned into a pointer, and the request goes on
        // without a printer.
        const uint32_t far = 0xFFFFFFF0u;
        std::memcpy(b.data() + 1056, &far, 4);
        jobprompt::AnswerBlock(b.data(), b.size());
        EXPECT_EQ(Answered(b), 1u);
        EXPECT_EQ(Text(b, 1100), "noprinter");
    }
}

TEST_F(PromptProgram, StartedByNameAnswersThroughTheSharedBlock) {
    struct Case {
        const char* label;
        uint32_t blockSizeField;  // 0: the block's own size
        const char* userId;
        uint32_t answered;
    } cases[] = {
        {"answered", 0, "U1", 1},
        {"cancelled", 0, "cancel", 0},
        {"a size field beyond the mapping maps nothing", 4096, "U1", 0},
        {"a size field below the header", 100, "U1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<BYTE> b = Block(1, c.userId);
        // A field of 100 can be mapped, and AnswerBlock then refuses the block as shorter than its
        // header.
        if (c.blockSizeField) std::memcpy(b.data() + 4, &c.blockSizeField, 4);
        // INVALID_HANDLE_VALUE backs the mapping by the page file, so the name is all the started
        // program needs to find it.
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(b.size()), u"ZUQOJOB0017");
        ASSERT_NE(m, nullptr);
        auto* view = static_cast<BYTE*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
        std::memcpy(view, b.data(), b.size());
        std::u16string cmd = winplat::test::DriverFolderPath() + u"\\YIWQIWA6.EXE ZUQOJOB0017";
        STARTUPINFOW si;
        GetStartupInfoW(&si);
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write into the command line, hence the mutable buffer.
        ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi))
            << GetLastError();
        WaitForSingleObject(pi.hProcess, INFINITE);
        // 99 is a value the program does not return, so an exit code that was not read fails the
        // test.
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        uint32_t answered;
        std::memcpy(&answered, view + 1052, 4);
        EXPECT_EQ(answered, c.answered);
        // View and handle both go, so the name is free again for the next case; otherwise
        // CreateFileMappingW would open the old block.
        UnmapViewOfFile(view);
        CloseHandle(m);
    }
    // No block of that name, or no name at all: exit 0 all the same.
    for (const char16_t* args : {u" ZUQOJOB9999", u""}) {
        // Without an argument main returns before Run; with the unknown name Run stops when
        // OpenFileMappingW fails.
        std::u16string cmd = winplat::test::DriverFolderPath() + u"\\YIWQIWA6.EXE" + args;
        STARTUPINFOW si;
        GetStartupInfoW(&si);
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

}  // namespace
