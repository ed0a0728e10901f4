// A long vector job run in this process, so that the sanitizers, the leak
// checker included, watch the driver for the whole job: the sample documents
// printed over and over as one hundred pages, and the stream read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drvinspect/stream_parser.h"
#include "tools/drvprint/drvprint.h"

namespace {

namespace fs = std::filesystem;

TEST(DrvPrintVectorJob, HundredSamplePagesMakeOneReadableStream) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTGC36.so"))
        GTEST_SKIP() << "sample models or the driver not built";
    std::vector<std::string> samples;
    for (const auto& e : fs::directory_iterator(fs::path(DRV_SOURCE_DIR) / "samples"))
        if (e.path().extension() == ".emf") samples.push_back(e.path().string());
    ASSERT_FALSE(samples.empty());

    std::string tmpl = (fs::temp_directory_path() / "drvprint-vector-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    constexpr unsigned kPages = 100;
    drvprint::Options o;
    o.model = "LX4535";
    o.graphicsMode = 0;
    o.resolution = 600;
    o.output = (dir / "job.prn").string();
    for (unsigned i = 0; i < kPages; ++i) o.inputs.push_back(samples[i % samples.size()]);
    std::string why;
    ASSERT_EQ(drvprint::Print(o, DRV_DRIVER_DIR, &why), drvprint::kExitOk) << why;

    // Read in one piece: a copy byte by byte is slow in the sanitizer build.
    std::error_code sizeError;
    const auto size = fs::file_size(o.output, sizeError);
    std::vector<uint8_t> stream(sizeError ? 0 : static_cast<size_t>(size));
    std::ifstream in(o.output, std::ios::binary);
    in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    stream.resize(static_cast<size_t>(in.gcount()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    ASSERT_FALSE(stream.empty());
    const drvinspect::ParseResult parsed =
        drvinspect::ParseStream(drv::ByteSpan(stream.data(), stream.size()));
    EXPECT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
    EXPECT_EQ(parsed.pages, kPages);
}

}  // namespace
