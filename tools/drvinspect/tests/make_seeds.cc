// Writes the inspector's fuzz seeds into the folder given: whole streams as a
// driver sends them, up to the size of a 600 dpi raster page.
#include <cstdio>
#include <fstream>
#include <string>

#include "stream_builder.h"
#include "stream_parser.h"

using namespace inspecttest;

namespace {

bool Save(const std::string& dir, const char* name, const StreamBuilder& s) {
    const auto r = drvinspect::ParseStream(s.bytes);
    if (!r.ok) {
        std::fprintf(stderr, "%s: not valid: %s at %zu\n", name, r.error.c_str(), r.errorOffset);
        return false;
    }
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.bytes.data()),
               static_cast<std::streamsize>(s.bytes.size()));
    std::printf("%s: %zu bytes\n", name, s.bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drvinspect_make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Encoder enc;
    if (!enc.ok()) {
        std::fprintf(stderr, "the encoder library is not in the driver folder\n");
        return 1;
    }
    bool ok = Save(dir, "vector-simplex.prn", StreamBuilder::Simplex(4));

    {
        // An A4 page at 600 dpi of text, and a short second page.
        StreamBuilder s;
        s.Header().JobStart().PageStart().Image(TextPage(4960, 7016), enc).PageEnd();
        PageOptions later;
        later.copySet = false;
        s.PageStart(later).Image(TextPage(4960, 900, 7), enc).PageEnd().CopySetEnd().JobEnd();
        ok = Save(dir, "raster-a4-600.prn", s) && ok;
    }
    {
        // Copies by the driver, duplex with blank backs, all job ids.
        StreamBuilder s;
        JobOptions o;
        o.copies = 2;
        o.collate = true;
        o.driverCopies = true;
        o.duplex = 1;
        o.deptCode = "1234567890";
        o.mailbox = "box1";
        o.secureBox = "vault";
        o.password = "0000";
        s.Header("Quarterly figures").JobStart(o);
        for (int copy = 0; copy < 2; ++copy) {
            PageOptions second;
            second.copySet = false;
            s.PageStart().Raw(RectangleBody()).PageEnd();
            s.PageStart(second).Image(TextPage(800, 600, 3), enc).PageEnd();
            s.PageStart(second).PageEnd().BlankPage().CopySetEnd();
        }
        s.JobEnd("Quarterly figures");
        ok = Save(dir, "copies-duplex-ids.prn", s) && ok;
    }
    return ok ? 0 : 1;
}
