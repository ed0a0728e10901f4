// The spoolinspect program: a set on disk checked and listed, the files and
// offsets its refusals name, and its usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "set_builder.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace spoolinspect::test {
namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

// Builds spool sets in memory, writes them to a scratch folder and runs the spoolinspect program
// on them, checking its exit code, standard output and error text. Any damage is done to the
// SetFiles before WriteSet, which puts the set on disk and returns the job file's path as the
// tool's argument. The tests pin three exit codes: 0 for a valid set or for help, 1 for a set that
// is malformed or lacks a page file, 2 for a usage error.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the tool is run on it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The set's files in a folder; the job file's path.
std::string WriteSet(const SetFiles& set, const fs::path& dir) {
    WriteFile(dir / set.jobName, set.job);
    // A name may carry a folder, as ZUQ50007/EMF00001.DAT does, so the page files land in a
    // subfolder beside the job file.
    for (const auto& [name, bytes] : set.files) WriteFile(dir / name, bytes);
    return (dir / set.jobName).string();
}

TEST(SpoolInspect, ValidSetIsListedRecordByRecord) {
    tooltest::Scratch scratch("spoolinspect");
    SetFiles set;
    set.AddFont(0xABC);
    const std::string job = WriteSet(set, scratch.dir);
    const tooltest::Run check = RunTool(SPOOLINSPECT, {job});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_TRUE(check.out.empty()) << check.out;

    const tooltest::Run list = RunTool(SPOOLINSPECT, {"--list", job});
    ASSERT_EQ(list.code, 0) << list.err;
    std::vector<std::string> lines;
    // Only text ended by a newline counts as a line, so the summary must end in one too: "a\nb\n"
    // gives "a" and "b", then the search from 4 finds nothing and stops.
    for (size_t at = 0, nl; (nl = list.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(list.out.substr(at, nl - at));
    // Seven records, two pages, one font and the summary.
    ASSERT_EQ(lines.size(), 11u) << list.out;
    const char* kinds[] = {"DEVMODE", "STD", "FTM", "ENP", "FTM", "ENP", "END"};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // The spaces around the kind make it match as a whole column, not as part of a longer
        // word.
        EXPECT_NE(lines[i].find(std::string("  ") + kinds[i] + " "), std::string::npos) << lines[i];
        // stoul stops at the first character that is no digit, so the offset has to be printed in
        // decimal.
        EXPECT_EQ(std::stoul(lines[i]), set.recordOffsets[i]) << "the line starts with the offset";
    }
    EXPECT_NE(lines[0].find("jobPassword=<8 bytes>"), std::string::npos) << lines[0];
    EXPECT_EQ(list.out.find("hush"), std::string::npos) << "no secret is shown";
    EXPECT_NE(lines[7].find("page 1  ZUQ50007/EMF00001.DAT"), std::string::npos) << lines[7];
    EXPECT_NE(lines[9].find("F_0000000000000ABC.TMP"), std::string::npos) << lines[9];
    EXPECT_EQ(lines[10], "valid: 2 pages, 1 fonts");
}

TEST(SpoolInspect, RefusalNamesTheFileAndOffset) {
    // The offset in `want` is where the unreadable item starts, not the byte touched: changing
    // byte 50 is reported at 48, and a cut to 150 at 144.
    struct Case {
        const char* label;
        std::string file;  // relative to the folder; the job file when empty
        size_t at;         // the byte changed, or the length cut to
        bool cut;
        std::string want;  // in the message
    } cases[] = {
        {"job file cut", "", 100, true, "ZUQ50007.SPL: malformed at byte 12 (0xC): expected"},
        {"page file damaged", "ZUQ50007/EMF00002.DAT", 50, false,
         "ZUQ50007/EMF00002.DAT: malformed at byte 48 (0x30): expected nBytes"},
        {"page file cut", "ZUQ50007/EMF00001.DAT", 150, true,
         "EMF00001.DAT: malformed at byte 144 (0x90)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tooltest::Scratch scratch("spoolinspect");
        SetFiles set;
        // This must stay a reference, since WriteSet below writes `set` itself.
        Bytes& bytes = c.file.empty() ? set.job : set.files[c.file];
        // A cut keeps bytes 0 to at - 1; otherwise one bit is flipped, which changes the byte
        // whatever it held.
        if (c.cut)
            bytes.resize(c.at);
        else
            bytes[c.at] ^= 0x40;
        const std::string job = WriteSet(set, scratch.dir);
        const tooltest::Run r = RunTool(SPOOLINSPECT, {job});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
        // `want` holds only the end of the path, so the full path is checked separately.
        const std::string path = c.file.empty() ? job : (scratch.dir / c.file).string();
        EXPECT_NE(r.err.find(path), std::string::npos) << "names " << path << ": " << r.err;
    }

    tooltest::Scratch scratch("spoolinspect");
    SetFiles set;
    // Only the page file goes; the job file is unchanged and still calls for page 2.
    set.files.erase(SetFiles::PageFile(2));
    const tooltest::Run missing = RunTool(SPOOLINSPECT, {WriteSet(set, scratch.dir)});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("the page file ZUQ50007/EMF00002.DAT beside the job file"),
              std::string::npos)
        << missing.err;
}

TEST(SpoolInspect, UsageErrorsExitTwo) {
    tooltest::Scratch scratch("spoolinspect");
    // A job file that does not exist is a usage error here, unlike the missing page file above,
    // which exits 1.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"no job file", {}},
        {"only --list", {"--list"}},
        {"two job files", {"a.SPL", "b.SPL"}},
        {"unknown option", {"--pages", "a.SPL"}},
        {"missing job file", {(scratch.dir / "ZUQ50001.SPL").string()}},
        {"a folder", {scratch.dir.string()}},
    };
    for (const auto& [label, args] : cases) {
        SCOPED_TRACE(label);
        const tooltest::Run r = RunTool(SPOOLINSPECT, args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_FALSE(r.err.empty());
        // Not the whole help, which would scroll the error away.
        EXPECT_EQ(r.err.find("Checks a recorded job's spool set"), std::string::npos) << r.err;
    }
    // Help that was asked for is no error: it goes to standard output with code 0.
    const tooltest::Run help = RunTool(SPOOLINSPECT, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: spoolinspect [--list] JOBFILE.SPL"), std::string::npos);
}

}  // namespace
}  // namespace spoolinspect::test
