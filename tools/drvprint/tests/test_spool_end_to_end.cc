// Recorded jobs end to end: the five sample pages four per sheet, recorded by
// drvprint into a spool set for each sample model (each offers 4-up);
// spoolinspect accepts every set and refuses cut or damaged copies at the
// offset of the fault; each recorded page plays (emfrender) as its sample
// does over the printable area, and as LibreOffice renders the recording.
//
// Each model's pages are compared with their samples; the LibreOffice
// references are of LX4535's recordings (the models' pages differ only by
// their printable areas).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mdlspec/devmode.h"
#include "mdlspec/src/query.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/common/userfolder.h"
#include "set_builder.h"
#include "testing/ink_compare.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

const fs::path kSamples = fs::path(DRV_SOURCE_DIR) / "samples";
const fs::path kReferences = fs::path(DRV_SOURCE_DIR) / "tools/drvprint/tests/data/spool";
const char* const kModels[] = {"LX3020", "LX4535", "LXC4530"};
constexpr const char* kPictureModel = "LX4535";
constexpr int kDpi = 150;  // of the renderings

enum class Measure { kShapes, kText };
struct Box {
    int l, t, r, b;
};
struct SamplePage {
    const char* name;  // in the samples folder's name order: page 1 first
    Measure measure;
    // Where LibreOffice is known to draw a recording of LX4535 otherwise
    // (pixels at 150 dpi from the printable area's corner): it draws nothing
    // for gradient fills and draws user-styled dashes solid.
    std::vector<Box> libreOfficeDiffers;
};
// Line art is hairlines and small labels: scored by ink within 2 pixels, as
// text is.
const SamplePage kPages[] = {
    {"inkscape_colours", Measure::kShapes, {}},
    {"inkscape_greys", Measure::kShapes, {{25, 465, 990, 635}}},
    {"inkscape_letter", Measure::kText, {}},
    {"inkscape_lineart", Measure::kText, {}},
    {"inkscape_shapes", Measure::kShapes, {{25, 500, 455, 635}, {615, 310, 990, 350}}},
    {"inkscape_text", Measure::kText, {}},
    {"libreoffice_text", Measure::kText, {}}};
constexpr int kPageCount = static_cast<int>(std::size(kPages));

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Frame {
    uint32_t tag, size;
    size_t offset;
};

// The record frames of a job file (8-byte header) or an EMF (none).
std::vector<Frame> Frames(const std::vector<uint8_t>& file, size_t at) {
    std::vector<Frame> out;
    while (file.size() - at >= 8) {
        const uint32_t tag = Le32(file, at), size = Le32(file, at + 4);
        if (size < 8 || size > file.size() - at) break;
        out.push_back({tag, size, at});
        at += size;
    }
    return out;
}

std::string PageName(int n) {
    char s[32];
    std::snprintf(s, sizeof s, "EMF%05d.DAT", n);
    return s;
}

class SpoolSetEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { scratch_ = new tooltest::Scratch("drvprint-spool"); }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
        recordings_->clear();
    }
    void SetUp() override {
        if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so"}))
            GTEST_SKIP() << "sample models or the driver not built";
    }

    struct Recording {
        tooltest::Run run;
        fs::path job;         // as drvprint printed it
        std::string history;  // of the modal windows the job showed
        fs::path PageFile(int n) const { return job.parent_path() / job.stem() / PageName(n); }
    };
    // A model's job, recorded at its first use and kept for the process's
    // later tests (the sanitizer builds pay for every recording). A script
    // that answers nothing keeps the history of what the job showed.
    static const Recording& Recorded(const std::string& model) {
        auto [it, fresh] = recordings_->try_emplace(model);
        Recording& r = it->second;
        if (fresh) {
            const std::string script = scratch_->Write(model + ".script.json", "{}");
            r.run = RunTool(DRVPRINT_EXE, {"--model", model, "--nup", "4", "--spool-set",
                                           (scratch_->dir / model).string(), "--ui-script", script,
                                           kSamples.string()});
            std::string out = r.run.out;
            while (!out.empty() && out.back() == '\n') out.pop_back();
            r.job = out;
            r.history = tooltest::ReadText(scratch_->dir / (model + ".script.history.json"));
        }
        EXPECT_EQ(r.run.code, 0) << model << ": " << r.run.err;
        return r;
    }

    static inline tooltest::Scratch* scratch_ = nullptr;
    static inline std::map<std::string, Recording>* recordings_ =
        new std::map<std::string, Recording>;
};

TEST_F(SpoolSetEndToEnd, EachModelsSetIsAcceptedWithFourUpAndNoSecrets) {
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const Recording& r = Recorded(model);
        ASSERT_TRUE(fs::is_regular_file(r.job)) << r.job;
        EXPECT_EQ(r.job.filename().string().substr(0, 3), "ZUQ");
        // A recording that succeeded told the user of no failure.
        EXPECT_EQ(r.history, "[]\n");
        for (int n = 1; n <= kPageCount; ++n) EXPECT_TRUE(fs::is_regular_file(r.PageFile(n))) << n;
        EXPECT_FALSE(fs::exists(r.PageFile(kPageCount + 1)));
        const tooltest::Run check = RunTool(SPOOLINSPECT_EXE, {"--list", r.job.string()});
        EXPECT_EQ(check.code, 0) << check.err;
        EXPECT_NE(check.out.find("valid: " + std::to_string(kPageCount) + " pages"),
                  std::string::npos)
            << check.out;
        for (const char* field : {"layoutMode=1", "pagesPerSheet=4", "processingFlags=0x00000001",
                                  "jobPassword=<0 bytes>", "jobUserId=<0 bytes>"})
            EXPECT_NE(check.out.find(field), std::string::npos) << field << " in " << check.out;

        // The DEVMODE as the job file carries it: the four secrets zero.
        const std::vector<uint8_t> job = tooltest::ReadBytes(r.job);
        const std::vector<Frame> frames = Frames(job, 8);
        ASSERT_FALSE(frames.empty());
        const size_t priv = frames[0].offset + 8 + sizeof(DEVMODEA);
        for (size_t field :
             {offsetof(PrivateDevmode, deptCode), offsetof(PrivateDevmode, jobUserId),
              offsetof(PrivateDevmode, secureBoxId), offsetof(PrivateDevmode, jobPassword)})
            for (size_t i = 0; i < 32; ++i) EXPECT_EQ(job.at(priv + field + i), 0);
    }
}

// Every recording is numbered afresh in its job's own sandbox: a second one
// into a folder that holds a recorded job would replace it, and is refused
// before anything is printed; the set there stays as it was.
TEST_F(SpoolSetEndToEnd, AFolderThatHoldsARecordedJobIsRefused) {
    const Recording& r = Recorded(kPictureModel);
    ASSERT_TRUE(fs::is_regular_file(r.job));
    const std::vector<uint8_t> before = tooltest::ReadBytes(r.job);
    const tooltest::Run again =
        RunTool(DRVPRINT_EXE, {"--model", kPictureModel, "--nup", "2", "--spool-set",
                               r.job.parent_path().string(), kSamples.string()});
    EXPECT_EQ(again.code, 2) << again.err;
    EXPECT_NE(again.err.find("--spool-set " + r.job.parent_path().string() +
                             " already holds a recorded job (ZUQ"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(tooltest::ReadBytes(r.job), before);
    EXPECT_TRUE(again.out.empty()) << again.out;
}

// Copies of the recorded set with one fault each: spoolinspect names the file
// and the offset where a reader of the set first finds it.
TEST_F(SpoolSetEndToEnd, CutOrDamagedSetsAreRefusedAtTheFault) {
    const Recording& r = Recorded(kPictureModel);
    ASSERT_TRUE(fs::is_regular_file(r.job));
    const std::vector<uint8_t> job = tooltest::ReadBytes(r.job);
    const std::vector<Frame> frames = Frames(job, 8);
    // DEVMODE, STD, an FTM and an ENP a page, END.
    ASSERT_EQ(frames.size(), size_t(3 + 2 * kPageCount));
    const Frame ftm3 = frames[6], end = frames.back();
    const std::vector<uint8_t> page2 = tooltest::ReadBytes(r.PageFile(2));
    const std::vector<Frame> records2 = Frames(page2, 0);
    ASSERT_GT(records2.size(), 3u);
    // The record that a cut in the middle of page 2 lands in.
    const size_t half = page2.size() / 2;
    size_t cutAt = 0;
    for (const Frame& f : records2)
        if (f.offset < half && half < f.offset + f.size)
            cutAt = half - f.offset < 8 ? f.offset : f.offset + 4;

    struct Case {
        const char* label;
        std::string file;  // changed; relative to the set's folder
        std::function<void(std::vector<uint8_t>*)> damage;
        size_t offset;
    } cases[] = {
        {"job file cut inside page 3's FTM", r.job.filename().string(),
         [&](std::vector<uint8_t>* b) { b->resize(ftm3.offset + 12); }, ftm3.offset + 4},
        {"job file without END", r.job.filename().string(),
         [&](std::vector<uint8_t>* b) { b->resize(end.offset); }, end.offset},
        {"job file's page path naming page 4", r.job.filename().string(),
         [&](std::vector<uint8_t>* b) { (*b)[ftm3.offset + ftm3.size - 6] = '4'; },
         ftm3.offset + 8},
        {"page 2 cut in half", r.job.stem().string() + "/" + PageName(2),
         [&](std::vector<uint8_t>* b) { b->resize(half); }, cutAt},
        {"page 4's record count", r.job.stem().string() + "/" + PageName(4),
         [](std::vector<uint8_t>* b) { Put32(b, 52, Le32(*b, 52) + 1); }, 52},
        {"page 5's first record past the end", r.job.stem().string() + "/" + PageName(5),
         [](std::vector<uint8_t>* b) { Put32(b, 124 + 4, 0x7FFFFFF0); }, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path copy = scratch_->dir / "damaged";
        fs::remove_all(copy);
        fs::create_directories(copy);
        fs::copy(r.job.parent_path(), copy, fs::copy_options::recursive);
        std::vector<uint8_t> bytes = tooltest::ReadBytes(copy / c.file);
        c.damage(&bytes);
        WriteBytes(copy / c.file, bytes);
        const tooltest::Run check = RunTool(SPOOLINSPECT_EXE, {(copy / r.job.filename()).string()});
        EXPECT_EQ(check.code, 1) << check.err;
        const std::string want =
            (copy / c.file).string() + ": malformed at byte " + std::to_string(c.offset) + " ";
        EXPECT_NE(check.err.find(want), std::string::npos) << "want " << want << "\n" << check.err;
    }
}

// Each recorded page rendered once (emfrender) and scored twice: against its
// sample's rendering over the printable area (the page file's pixel (0, 0) is
// the printable area's corner, the sample's frame the paper's corner), and
// against LibreOffice's rendering of a recording of it (made with emfrender's
// reference.py, committed).
//
// A test of rendering fidelity: the sanitizer builds, whose unoptimised pixel
// loops make it slow, skip it; their other tests here record and read the
// same sets.
#if defined(__SANITIZE_ADDRESS__)
#define SPOOL_PICTURES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOOL_PICTURES_SANITIZED 1
#endif
#endif
TEST_F(SpoolSetEndToEnd, RecordedPagesPlayAsTheirSamplesAndAsLibreOfficeRendersThem) {
#if defined(SPOOL_PICTURES_SANITIZED)
    GTEST_SKIP() << "slow under the sanitizers";
#endif
    // One measure for both references.
    auto score = [](const char* model, const SamplePage& sample, const tooltest::Mask& ours,
                    const tooltest::Mask& reference, const char* against) {
        if (sample.measure == Measure::kShapes) {
            const double iou = tooltest::IoU(ours, reference);
            std::printf("%s %s against %s: IoU %.3f\n", model, sample.name, against, iou);
            EXPECT_GE(iou, 0.9);
        } else {
            const tooltest::InkScore s = tooltest::InkWithin(ours, reference);
            std::printf("%s %s against %s: recall %.3f precision %.3f\n", model, sample.name,
                        against, s.recall, s.precision);
            EXPECT_GT(s.reference, 1000u) << "the reference has ink on the page";
            EXPECT_GE(s.recall, 0.9);
            EXPECT_GE(s.precision, 0.9);
        }
    };
    // The samples are rendered once, for every model.
    std::vector<tooltest::Image> samples(kPageCount);
    for (int n = 1; n <= kPageCount; ++n) {
        const SamplePage& sample = kPages[n - 1];
        const fs::path theirs = scratch_->dir / (std::string(sample.name) + ".png");
        ASSERT_EQ(RunTool(EMFRENDER_EXE, {(kSamples / (std::string(sample.name) + ".emf")).string(),
                                          theirs.string()})
                      .code,
                  0);
        ASSERT_TRUE(tooltest::ReadPng(theirs.string(), &samples[n - 1]));
    }
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const Recording& r = Recorded(model);
        ASSERT_TRUE(fs::is_regular_file(r.job));
        drvprint::Options o;
        o.model = model;
        o.nup = 4;
        drvprint::PrintableArea area;
        std::string why;
        {
            winplat::test::ScopedSandbox box;
            ASSERT_TRUE(drvprint::MeasurePrintableArea(o, DRV_DRIVER_DIR, &area, &why)) << why;
        }
        const int offX = static_cast<int>(std::lround(area.offsetX * double(kDpi) / area.dpiX));
        const int offY = static_cast<int>(std::lround(area.offsetY * double(kDpi) / area.dpiY));
        for (int n = 1; n <= kPageCount; ++n) {
            const SamplePage& sample = kPages[n - 1];
            SCOPED_TRACE(sample.name);
            const fs::path ours =
                scratch_->dir / (std::string(model) + "-page-" + std::to_string(n) + ".png");
            ASSERT_EQ(RunTool(EMFRENDER_EXE, {r.PageFile(n).string(), ours.string()}).code, 0);
            tooltest::Image page, rendered;
            ASSERT_TRUE(tooltest::ReadPng(ours.string(), &page));
            {
                SCOPED_TRACE("against the sample");
                score(model, sample, tooltest::InkOf(page, 0, 0, page.w, page.h),
                      tooltest::InkOf(samples[n - 1], offX, offY, page.w, page.h), "its sample");
            }
            if (std::strcmp(model, kPictureModel) != 0) continue;
            const std::string refFile =
                (kReferences / (std::string(kPictureModel) + "-" + sample.name + ".ref.png"))
                    .string();
            ASSERT_TRUE(tooltest::ReadPng(refFile, &rendered)) << refFile;
            // reference.py rounds a frame of a half pixel down (to even), emfrender up.
            ASSERT_LE(std::abs(page.w - rendered.w), 1);
            ASSERT_LE(std::abs(page.h - rendered.h), 1);
            const int w = std::min(page.w, rendered.w), h = std::min(page.h, rendered.h);
            tooltest::Mask a = tooltest::InkOf(page, 0, 0, w, h);
            tooltest::Mask b = tooltest::InkOf(rendered, 0, 0, w, h);
            for (const Box& x : sample.libreOfficeDiffers)
                tooltest::Exclude(&a, &b, x.l, x.t, x.r, x.b);
            SCOPED_TRACE("against LibreOffice");
            score(model, sample, a, b, "LibreOffice");
        }
    }
}

// Pages per sheet without the spool-set option: the job is recorded and its
// replay prints it; on a model without pages per sheet the option is
// refused.
TEST(DrvPrintNup, PrintedThroughTheReplayOrRefusedByTheModel) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so"}))
        GTEST_SKIP() << "sample models or the driver not built";
    tooltest::Scratch s("drvprint-nup");
    const std::string page = (kSamples / "inkscape_text.emf").string();
    const tooltest::Run direct = RunTool(DRVPRINT_EXE, {"--model", "LX4535", "--nup", "2", "-o",
                                                        (s.dir / "out.prn").string(), page});
    EXPECT_EQ(direct.code, 0) << direct.err;
    std::error_code ec;
    EXPECT_GT(fs::file_size(s.dir / "out.prn", ec), 0u);

    // The sample description with pages per sheet taken away.
    std::ifstream in(fs::path(DRV_SOURCE_DIR) / "models/lx4535.json");
    nlohmann::ordered_json model = nlohmann::ordered_json::parse(in);
    model["nup"]["flags"] = 4;
    std::ofstream(s.dir / "nonup.json") << model.dump();
    const fs::path data = s.dir / "NONUP.SPC";
    ASSERT_EQ(RunTool(std::string(DRV_BINARY_DIR) + "/tools/modelc/modelc",
                      {(s.dir / "nonup.json").string(), data.string()})
                  .code,
              0);
    const std::vector<std::vector<std::string>> asks = {{"-o", (s.dir / "refused.prn").string()},
                                                        {"--spool-set", (s.dir / "set").string()}};
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask[0]);
        std::vector<std::string> args = {"--model", data.string(), "--nup", "4"};
        args.insert(args.end(), ask.begin(), ask.end());
        args.push_back(page);
        const tooltest::Run r = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("does not offer --nup 4"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(ask[1]));
    }
}

// The end of the recording path on jobs that did not end as a recorded job
// without its replay, or left no set.
TEST(DrvPrintNup, CopyingRefusesJobsThatLeftNoFinishedSet) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC"})) GTEST_SKIP() << "sample models not built";
    winplat::test::ScopedSandbox box;
    tooltest::Scratch s("drvprint-copy");
    std::string why;
    const std::vector<uint8_t> image =
        drvprint::ReadDataFile((fs::path(DRV_DRIVER_DIR) / "LX4535.SPC").string(), &why);
    ASSERT_FALSE(image.empty()) << why;
    struct Case {
        const char* label;
        std::optional<DWORD> keptJob;  // the job the replay was handed
        const char* reason;
    } cases[] = {
        {"never handed to the replay", std::nullopt, "printed, not recorded"},
        {"no set in the spool folder", 7, "left no spool set ZUQ00007.SPL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string job;
        why.clear();
        EXPECT_EQ(drvprint::CopySpoolSet(image, c.keptJob, (s.dir / "set").string(), &job, &why),
                  drvprint::kExitFailed);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(job.empty());
    }
}

DWORD QueryModel(const ModelSpecFile* image, WORD infoId, WORD index, DWORD selector, void* buffer,
                 DWORD* size, DWORD* count) {
    return mdlspec::GetMyPrinterInfo({image, infoId, index, selector, buffer, size, count});
}

// A set whose DEVMODEs carry a user ID, box ID, password and department code,
// left in the model's spool folder as a job would: the copy has them zeroed
// and the set itself keeps them.
TEST(DrvPrintNup, CopiedSetHasItsSecretsZeroed) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC"})) GTEST_SKIP() << "sample models not built";
    winplat::test::ScopedSandbox box;
    tooltest::Scratch s("drvprint-secrets");
    std::string why;
    const std::vector<uint8_t> image =
        drvprint::ReadDataFile((fs::path(DRV_DRIVER_DIR) / "LX4535.SPC").string(), &why);
    ASSERT_FALSE(image.empty()) << why;
    std::vector<uint64_t> aligned(image.size() / 8 + 1);
    std::memcpy(aligned.data(), image.data(), image.size());
    WCHAR folder[pclscript::kMaxPath] = {};
    ASSERT_TRUE(pclscript::BuildUserDataFolder(
        QueryModel, reinterpret_cast<const ModelSpecFile*>(aligned.data()), folder));
    // The folder as a job makes it, every level on the way.
    const std::u16string windowsSpool = std::u16string(folder) + u"spool";
    for (size_t at = windowsSpool.find(u'\\', 3); at != std::u16string::npos;
         at = windowsSpool.find(u'\\', at + 1))
        CreateDirectoryW(windowsSpool.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(windowsSpool.c_str(), nullptr);
    const fs::path spool = winplat::test::HostPathOf(windowsSpool);
    ASSERT_FALSE(spool.empty());

    spoolinspect::test::SetFiles set(2);
    fs::create_directories(spool / "ZUQ50007");
    WriteBytes(spool / set.jobName, set.job);
    for (const auto& [name, bytes] : set.files) WriteBytes(spool / name, bytes);

    std::string job;
    ASSERT_EQ(drvprint::CopySpoolSet(image, 50007, (s.dir / "out").string(), &job, &why),
              drvprint::kExitOk)
        << why;
    EXPECT_EQ(fs::path(job), s.dir / "out" / set.jobName);
    const std::vector<uint8_t> copy = tooltest::ReadBytes(job);
    ASSERT_EQ(copy.size(), set.job.size());
    const size_t priv = 8 + 8 + sizeof(DEVMODEA);
    size_t changed = 0;
    for (size_t i = 0; i < copy.size(); ++i) changed += copy[i] != set.job[i];
    EXPECT_EQ(changed, 4u * 8) << "the four secrets' 8 bytes, nothing else";
    for (const spoolinspect::SecretField& f : spoolinspect::kSecretFields)
        for (size_t i = 0; i < spoolinspect::kSecretFieldSize; ++i)
            EXPECT_EQ(copy[priv + f.offset + i], 0) << f.name;
    EXPECT_EQ(tooltest::ReadBytes(spool / set.jobName), set.job) << "the set itself is kept";
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(tooltest::ReadBytes(s.dir / "out" / spoolinspect::test::SetFiles::PageFile(n)),
                  set.files[spoolinspect::test::SetFiles::PageFile(n)]);

    // A second copy into the same folder is refused: the first stays.
    EXPECT_EQ(drvprint::CopySpoolSet(image, 50007, (s.dir / "out").string(), &job, &why),
              drvprint::kExitFailed);
    EXPECT_NE(why.find("already holds a recorded job"), std::string::npos) << why;
    EXPECT_EQ(tooltest::ReadBytes(s.dir / "out" / set.jobName), copy);
}

// A mailbox job of LX4535 four pages per sheet, its user ID and department
// ID typed at print time: recorded into a spool set, no file of the set
// holds them; printed through the replay, only the stream does (but the
// script that typed them), and it is its owner's alone. Nothing is left in
// the job's TMPDIR either way.
TEST(DrvPrintNup, TypedSecretsStayInTheStream) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so", "YIWQIWA6"}))
        GTEST_SKIP() << "sample models, the driver or the prompt program not built";
    tooltest::Scratch s("drvprint-secret-set");
    const std::string script =
        s.Write("answers.json",
                R"({"dialogs": [{"template": 1350, "actions": [{"type": 1352, "text": "ab12cd34"},
            {"click": 1}]}, {"template": 1360, "actions": [{"type": 1362, "text": "4711"},
            {"click": 1}]}]})");
    const fs::path tmp = s.dir / "tmp";
    struct Case {
        const char* label;
        std::vector<std::string> where;
        bool printed;
    } cases[] = {
        {"recorded", {"--spool-set", (s.dir / "set").string()}, false},
        {"printed", {"-o", (s.dir / "job.prn").string()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        std::vector<std::string> args = {"TMPDIR=" + tmp.string(),
                                         DRVPRINT_EXE,
                                         "--model",
                                         "LX4535",
                                         "--job-type",
                                         "mailbox",
                                         "--ask",
                                         "ids,dept",
                                         "--nup",
                                         "4",
                                         "--ui-script",
                                         script};
        args.insert(args.end(), c.where.begin(), c.where.end());
        args.push_back((kSamples / "inkscape_text.emf").string());
        const tooltest::Run r = RunTool("/usr/bin/env", args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(tmp, ec)) << "the job left its sandbox";
        for (const auto& e : fs::recursive_directory_iterator(s.dir, ec)) {
            if (!e.is_regular_file() || e.path().filename() == "answers.json") continue;
            const std::string text = tooltest::ReadText(e.path());
            const bool stream = e.path().filename() == "job.prn";
            for (const char* secret : {"ab12cd34", "4711"})
                EXPECT_EQ(text.find(secret) != std::string::npos, stream)
                    << secret << " in " << e.path();
            if (stream) {
                EXPECT_EQ(fs::status(e.path(), ec).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write);
            }
        }
        EXPECT_EQ(fs::exists(s.dir / "job.prn"), c.printed);
    }
}

}  // namespace
