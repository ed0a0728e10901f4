// Text end to end: the text samples printed by `drvprint` in vector mode with
// each way of sending TrueType text and in raster mode, on a mono and a colour
// model, and every stream read back by `drvinspect`. A page that makes, uses
// and deletes a font for each run, as word processors write their pages,
// downloads each face once and each of its glyphs once.
//
// How the vector pages look is not compared here: that needs an interpreter
// of the vector page language, which the tools do not have yet. The raster
// pages of the same samples are compared with our own rendering in
// test_raster_end_to_end.cc.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drvinspect/stream_parser.h"
#include "testing/recording.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "winplat/windows.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

bool DriverBuilt() {
    return tooltest::DriverFolderHolds({"LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "QTZJBIG2.so"});
}

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-text") {}
};

// The committed samples whose name says they are text.
std::vector<fs::path> TextSamples() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(fs::path(DRV_SOURCE_DIR) / "samples")) {
        const std::string name = e.path().filename().string();
        if (name.find("text") != std::string::npos && e.path().extension() == ".emf")
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(TextEndToEnd, EveryTextModeGivesAStreamTheInspectorAccepts) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models or the driver not built";
    const std::vector<fs::path> samples = TextSamples();
    ASSERT_FALSE(samples.empty());
    Scratch s;
    struct Mode {
        const char* label;
        std::vector<std::string> args;
    } modes[] = {
        {"vector, outlines", {"--mode", "vector", "--truetype", "outline"}},
        {"vector, bitmaps", {"--mode", "vector", "--truetype", "bitmap"}},
        {"vector, graphics", {"--mode", "vector", "--truetype", "graphics"}},
        {"raster", {"--mode", "raster"}},
    };
    for (const char* model : {"LX4535", "LXC4530"}) {
        for (const Mode& m : modes) {
            for (const fs::path& sample : samples) {
                SCOPED_TRACE(std::string(model) + " " + m.label + " " + sample.filename().string());
                const fs::path out = s.dir / "out.prn";
                std::vector<std::string> args = {"--model", model, "-o", out.string()};
                args.insert(args.end(), m.args.begin(), m.args.end());
                args.push_back(sample.string());
                const auto printed = RunTool(DRVPRINT_EXE, args);
                ASSERT_EQ(printed.code, 0) << printed.err;
                ASSERT_GT(fs::file_size(out), 0u);
                const auto inspected = RunTool(DRVINSPECT_EXE, {out.string()});
                EXPECT_EQ(inspected.code, 0) << inspected.out << inspected.err;
            }
        }
    }
}

// A page of 20 runs in 3 faces and 5 sizes, each run with a font of its own
// made, selected, drawn with and deleted, as word processors write their
// pages. The faces come back again and again, at every size, with the same
// letters.
std::string FontPerRunPage() {
    HDC rec = tooltest::StartA4Recording();
    EXPECT_NE(rec, nullptr);
    if (!rec) return {};
    const char16_t* const faces[] = {u"Liberation Sans", u"Liberation Serif", u"Liberation Mono"};
    const int points[] = {9, 11, 14, 10, 18};
    const std::u16string lines[] = {u"a quiet dog naps by the door",
                                    u"the red kite turns in the wind",
                                    u"print and read the same words", u"one more line of the text"};
    int y = 200;
    for (int run = 0; run < 20; ++run) {
        const int pt = points[run % 5];
        LOGFONTW lf{};
        lf.lfHeight = -(pt * 254 / 72);
        lf.lfWeight = FW_NORMAL;
        const std::u16string face = faces[run % 3];
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(rec, font);
        const std::u16string& text = lines[run % 4];
        TextOutW(rec, 200, y, text.c_str(), static_cast<int>(text.size()));
        SelectObject(rec, old);
        DeleteObject(font);
        y += pt * 254 / 72 + 30;
    }
    const std::vector<uint8_t> bytes = tooltest::EndRecording(rec);
    return std::string(bytes.begin(), bytes.end());
}

// What the stream sent of downloaded fonts: their headers, their removals
// and each character sent, by face (the printer font's name without its
// number) and character code.
struct FontTraffic {
    unsigned headers = 0, removals = 0, characters = 0;
    std::map<std::pair<std::string, uint32_t>, unsigned> sent;
};

FontTraffic TrafficOf(const drvinspect::ParseResult& parsed) {
    FontTraffic t;
    std::string font;
    for (const drvinspect::Item& it : parsed.items) {
        if (it.kind != drvinspect::ItemKind::kPclXl) continue;
        const drvinspect::Field* name = it.Find("FontName");
        if (name && name->isText) font = name->text.substr(0, name->text.rfind(':'));
        if (it.name == "BeginFontHeader") ++t.headers;
        if (it.name == "RemoveFont") ++t.removals;
        if (it.name == "ReadChar") {
            const drvinspect::Field* code = it.Find("CharCode");
            ++t.characters;
            if (code) ++t.sent[{font, code->number}];
        }
    }
    return t;
}

// Outline downloads: a downloaded outline font serves every size of its
// face, where a bitmap font serves one size.
TEST(TextEndToEnd, AFontMadeAgainForEachRunIsDownloadedOnce) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models or the driver not built";
    Scratch s;
    const std::string page = s.Write("runs.emf", FontPerRunPage());
    ASSERT_GT(std::filesystem::file_size(page), 0u);
    struct Job {
        const char* label;
        std::vector<std::string> args;
    } jobs[] = {
        {"as it is", {}},
        {"two pages per sheet", {"--nup", "2"}},
    };
    for (const char* model : {"LX4535", "LXC4530"}) {
        for (const Job& j : jobs) {
            SCOPED_TRACE(std::string(model) + ", " + j.label);
            const fs::path out = s.dir / "out.prn";
            std::vector<std::string> args = {"--model",    model,     "--mode", "vector",
                                             "--truetype", "outline", "-o",     out.string()};
            args.insert(args.end(), j.args.begin(), j.args.end());
            args.push_back(page);
            const auto printed = RunTool(DRVPRINT_EXE, args);
            ASSERT_EQ(printed.code, 0) << printed.err;
            const std::vector<uint8_t> stream = tooltest::ReadBytes(out);
            const drvinspect::ParseResult parsed =
                drvinspect::ParseStream(drv::ByteSpan(stream.data(), stream.size()));
            ASSERT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
            const FontTraffic t = TrafficOf(parsed);
            std::printf("%-8s %-20s %8zu bytes, %u font headers, %u removals, %u characters\n",
                        model, j.label, stream.size(), t.headers, t.removals, t.characters);
            // One printer font a face, each removed once, at the end of the job.
            EXPECT_EQ(t.headers, 3u);
            EXPECT_EQ(t.removals, t.headers);
            for (const auto& [glyph, times] : t.sent)
                EXPECT_EQ(times, 1u) << glyph.first << " character " << glyph.second;
        }
    }
}

}  // namespace
