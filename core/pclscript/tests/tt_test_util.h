// Helpers shared by the TrueType reader's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pclscript/truetype.h"

namespace pclscript::tttest {

inline const std::string kFixtures =
    std::string(DRV_SOURCE_DIR) + "/core/pclscript/tests/fixtures/";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kLiberationSans =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// A file that cannot be opened gives an empty vector and no error, so a missing font shows up only
// when a test parses the data.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// Runs a command; returns its exit status and fills `output` with its stdout.
inline int RunCommand(const std::string& command, std::string* output) {
    output->clear();
    FILE* p = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives -1 with empty output; 0 means that the command ran and
    // exited with 0.
    if (!p) return -1;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    return pclose(p);
}

// fontTools lives in Debian's python, not in the one first on the PATH.
inline std::string OracleCommand(const std::string& args) {
    return "/usr/bin/python3 " + std::string(DRV_SOURCE_DIR) +
           "/core/pclscript/tests/truetype_oracle.py " + args;
}

// Appends each chunk to the vector behind context, so a segment that arrives in several pieces
// ends up whole and in order.
inline bool VectorSink(void* context, const uint8_t* bytes, size_t count) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->insert(v->end(), bytes, bytes + count);
    return true;
}

// A failed write returns an empty vector, so a half-written segment cannot be taken for a result.
// The split flag goes to WriteGtSegment unchanged.
inline std::vector<uint8_t> WriteGt(const GtSegment& seg, bool split) {
    std::vector<uint8_t> out;
    TtSink sink{VectorSink, &out};
    if (!WriteGtSegment(seg, sink, split)) out.clear();
    return out;
}

}  // namespace pclscript::tttest
