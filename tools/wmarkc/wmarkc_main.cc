// wmarkc: writes a watermark file from a description (JSON):
//   {"watermarks": [{"name": "Draft", "text": "DRAFT", "face": "Arial",
//     "pointSize": 72, "angle": 45, "color": [192, 192, 192], "offsetX": 0,
//     "offsetY": 0, "border": "none|circle|square", "outline": false,
//     "transparent": true, "pages": "all|first|allButFirst|odd|even",
//     "layer": "background|foreground", "bold": false, "italic": false}]}
// Every field but the name and the text may be left out (the editor's
// defaults). Values outside their ranges are refused, not clamped.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "uispec/src/watermark_file.h"

namespace {

using Json = nlohmann::json;

// Turns a JSON list of watermark descriptions into fixed-size records and writes them out as one
// file. For each list entry Record lays down defaults, then reads the keys through Number, Flag,
// Code and Text, which throw Refused with a message when a value doesn't fit. The inner catch in
// main puts the entry's index before that message and the outer one prints it and ends with 1. The
// output file is opened only after the whole list has passed, so a refused description leaves an
// existing output as it was.
struct Refused {
    std::string what;
};

long Number(const Json& w, const char* key, long fallback, long lo, long hi) {
    if (!w.contains(key)) return fallback;
    if (!w[key].is_number_integer()) throw Refused{std::string(key) + " must be an integer"};
    const long v = w[key].get<long>();
    if (v < lo || v > hi)
        throw Refused{std::string(key) + " must be " + std::to_string(lo) + " to " +
                      std::to_string(hi)};
    return v;
}

bool Flag(const Json& w, const char* key) {
    if (!w.contains(key)) return false;
    if (!w[key].is_boolean()) throw Refused{std::string(key) + " must be true or false"};
    return w[key].get<bool>();
}

// The position in names is the number stored in the record, so reordering a list at a call changes
// what gets written.
WORD Code(const Json& w, const char* key, std::vector<const char*> names, WORD fallback) {
    if (!w.contains(key)) return fallback;
    // A value that is no string becomes "", which matches no listed name and so ends in the throw
    // below.
    const std::string v = w[key].is_string() ? w[key].get<std::string>() : "";
    for (size_t i = 0; i < names.size(); ++i)
        if (v == names[i]) return static_cast<WORD>(i);
    throw Refused{std::string(key) + ": unknown value"};
}

void Text(char* out, size_t room, const Json& w, const char* key, bool required) {
    if (!w.contains(key)) {
        if (required) throw Refused{std::string(key) + " is missing"};
        return;
    }
    if (!w[key].is_string()) throw Refused{std::string(key) + " must be a text"};
    const std::string s = w[key].get<std::string>();
    // room counts the closing NUL, so a text of exactly room bytes is refused. The size is in
    // bytes of UTF-8, not in letters.
    if (s.size() >= room || s.find('\0') != std::string::npos)
        throw Refused{std::string(key) + " is longer than " + std::to_string(room - 1) + " bytes"};
    // Clearing the whole field first removes a longer default text and supplies the closing NUL.
    std::memset(out, 0, room);
    std::memcpy(out, s.data(), s.size());
}

WatermarkRecord Record(const Json& w) {
    if (!w.is_object()) throw Refused{"a watermark must be an object"};
    WatermarkRecord r;
    // The defaults must come first: a key that is left out keeps what is set here, as with the
    // face name and the point size.
    uispec::SetWatermarkDefaults(&r, "Arial", "Watermark", 2, 0);
    Text(r.name, sizeof r.name, w, "name", true);
    Text(r.text, sizeof r.text, w, "text", true);
    Text(r.font.lfFaceName, sizeof r.font.lfFaceName, w, "face", false);
    r.pointSize = Number(w, "pointSize", r.pointSize, 8, 500);
    // The font structure takes tenths of a degree, so 45 is stored as 450.
    r.font.lfEscapement = r.font.lfOrientation = 10 * Number(w, "angle", 45, 0, 360);
    if (w.contains("color")) {
        const Json& c = w["color"];
        if (!c.is_array() || c.size() != 3) throw Refused{"color must be [r, g, b]"};
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            if (!c[i].is_number_integer() || c[i].get<int>() < 0 || c[i].get<int>() > 255)
                throw Refused{"color parts must be 0 to 255"};
            rgb[i] = c[i].get<int>();
        }
        r.color = RGB(rgb[0], rgb[1], rgb[2]);
    }
    r.offsetX = Number(w, "offsetX", 0, -50, 50);
    r.offsetY = Number(w, "offsetY", 0, -50, 50);
    r.border = Code(w, "border", {"none", "circle", "square"}, 0);
    // "first" is stored as 2 and "allButFirst" as 1.
    r.pages = Code(w, "pages", {"all", "allButFirst", "first", "odd", "even"}, 0);
    r.layer = Code(w, "layer", {"background", "foreground"}, 0);
    // This flag is on when left out, while Flag gives false for a missing key, so presence is
    // tested first.
    const bool transparent = w.contains("transparent") ? Flag(w, "transparent") : true;
    // Outline is bit 0 and transparent bit 1: both give 3, neither key given gives 2.
    r.flags = static_cast<WORD>((Flag(w, "outline") ? 1 : 0) | (transparent ? 2 : 0));
    r.font.lfWeight = Flag(w, "bold") ? FW_BOLD : 0;
    r.font.lfItalic = Flag(w, "italic") ? 1 : 0;
    r.version = uispec::kWatermarkRecordVersion;
    r.size = uispec::kWatermarkRecordSize;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wmarkc description.json OUT.PWM\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wmarkc: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<WatermarkRecord> records;
    try {
        const Json desc = Json::parse(in);
        if (!desc.contains("watermarks") || !desc["watermarks"].is_array())
            throw Refused{"no watermarks list"};
        size_t n = 0;
        for (const Json& w : desc["watermarks"]) {
            try {
                records.push_back(Record(w));
            } catch (const Refused& r) {
                // The index counts from 0, so a fault in the third entry reads "watermark 2: ...".
                throw Refused{"watermark " + std::to_string(n) + ": " + r.what};
            }
            ++n;
        }
    } catch (const Json::exception& e) {
        std::fprintf(stderr, "wmarkc: %s: %s\n", argv[1], e.what());
        return 1;
    } catch (const Refused& r) {
        std::fprintf(stderr, "wmarkc: %s: %s\n", argv[1], r.what.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = uispec::SerializeWatermarkFile(records);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers the open, the write and the flush, since a stream that failed to open stays
    // failed through the calls after it.
    if (!out.flush()) {
        std::fprintf(stderr, "wmarkc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
