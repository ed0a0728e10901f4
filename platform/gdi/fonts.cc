// The font catalogue over fontconfig. The installed faces are the machine's
// fonts as its fontconfig configuration lists them, or with `fonts.folder`
// the font files of that folder alone, so that a test's choices do not depend
// on the machine. The configuration's own rules (its aliases and preferred
// families) are never applied: only our aliases and fallbacks, so that the
// same LOGFONT chooses the same file over the same files anywhere.
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
// After FreeType and fontconfig, which it needs.
#include <fontconfig/fcfreetype.h>
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#if defined(__SANITIZE_ADDRESS__)
#define WINPLAT_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WINPLAT_LEAK_CHECKS 1
#endif
#endif
#ifdef WINPLAT_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "internal/font_codes.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/gdi_testing.h"

namespace winplat::gdi::fonts {
namespace {

struct SetDeleter {
    void operator()(FcFontSet* s) const {
        if (s) FcFontSetDestroy(s);
    }
};
using SetPtr = std::unique_ptr<FcFontSet, SetDeleter>;

struct PatternDeleter {
    void operator()(FcPattern* p) const {
        if (p) FcPatternDestroy(p);
    }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// A memory font file holds at most this many faces; a collection claiming
// more is cut there.
constexpr int kMaxFacesPerFile = 64;

struct Catalogue {
    bool built = false;
    std::string folder;  // the setting the installed faces were read for
    SetPtr installed;
    std::vector<std::pair<std::string, SetPtr>> memory;  // file, its faces
    FcConfig* matcher = nullptr;                         // bare: no rules
    bool released = false;
    bool enumerated = false;  // `listed` read for the installed faces
    std::vector<EnumFace> listed;
    // The faces chosen for the LOGFONTs asked about, by what the choice reads
    // of them (face name, pitch and family, a symbol character set, weight,
    // italic): a document asks for the same few fonts at every run of text.
    // Emptied whenever the faces change.
    std::map<std::tuple<std::u16string, BYTE, bool, LONG, bool>, std::optional<Choice>> chosen;
};

std::mutex g_mu;

Catalogue& Cat();

// Fontconfig holds a pattern's parts by offsets, which a leak checker cannot
// follow: the faces are let go at exit, so that they are not reported as
// lost, and nothing is chosen after that.
void Release() {
    std::lock_guard<std::mutex> g(g_mu);
    Catalogue& c = Cat();
    c.installed.reset();
    c.memory.clear();
    c.chosen.clear();
    if (c.matcher) FcConfigDestroy(c.matcher);
    c.matcher = nullptr;
    c.released = true;
}

Catalogue& Cat() {
    // Never destroyed: a static destroyed at exit may still draw text.
    static Catalogue* c = [] {
        auto* cat = new Catalogue;
        cat->matcher = FcConfigCreate();
        std::atexit(Release);
        return cat;
    }();
    return *c;
}

std::string Str(FcPattern* p, const char* object, int n = 0) {
    FcChar8* s = nullptr;
    return FcPatternGetString(p, object, n, &s) == FcResultMatch && s
               ? std::string(reinterpret_cast<const char*>(s))
               : std::string();
}

int Int(FcPattern* p, const char* object, int otherwise) {
    int v = 0;
    return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : otherwise;
}

double Num(FcPattern* p, const char* object, double otherwise) {
    double v = 0;
    if (FcPatternGetDouble(p, object, 0, &v) == FcResultMatch) return v;
    int i = 0;
    return FcPatternGetInteger(p, object, 0, &i) == FcResultMatch ? i : otherwise;
}

bool HasTrueTypeName(const std::string& file) {
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = file.substr(dot);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// A face the engine can draw: an outline face with a family, not a named
// instance of a variable font (whose index carries the instance above 16 bits).
bool Usable(FcPattern* p, bool byName) {
    const std::string file = Str(p, FC_FILE);
    FcBool outline = FcFalse;
    if (file.empty() || Str(p, FC_FAMILY).empty()) return false;
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return false;
    if (Int(p, FC_INDEX, 0) < 0 || Int(p, FC_INDEX, 0) > 0xFFFF) return false;
    return !byName || HasTrueTypeName(file);
}

void Add(FcFontSet* to, FcPattern* p) {
    if (FcPattern* copy = FcPatternDuplicate(p))
        if (!FcFontSetAdd(to, copy)) FcPatternDestroy(copy);
}

// Fontconfig holds the parts of a pattern and of a character set by
// offsets, which a leak checker cannot follow: the faces the catalogue keeps
// are read with the checker looking away, so that a check while they are in
// use (a fuzzer makes one after an input that allocated more than it freed)
// does not take their parts for lost. Release() frees them at exit as it
// frees the rest.
class LeakChecksLookAway {
  public:
    LeakChecksLookAway() {
#ifdef WINPLAT_LEAK_CHECKS
        __lsan_disable();
#endif
    }
    ~LeakChecksLookAway() {
#ifdef WINPLAT_LEAK_CHECKS
        __lsan_enable();
#endif
    }
    LeakChecksLookAway(const LeakChecksLookAway&) = delete;
    LeakChecksLookAway& operator=(const LeakChecksLookAway&) = delete;
};

// File and face order, so that equal scores fall the same way on every machine.
void Sort(FcFontSet* s) {
    std::stable_sort(s->fonts, s->fonts + s->nfont, [](FcPattern* a, FcPattern* b) {
        const std::string fa = Str(a, FC_FILE), fb = Str(b, FC_FILE);
        return fa != fb ? fa < fb : Int(a, FC_INDEX, 0) < Int(b, FC_INDEX, 0);
    });
}

FT_Library FreeType() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) ? nullptr : l;
    }();
    return lib;
}

// Adds the usable faces of a font file to a set: at most kMaxFacesPerFile
// of a collection.
void QueryFile(const std::string& path, FcFontSet* to) {
    FT_Face face = nullptr;
    if (!FreeType() || FT_New_Face(FreeType(), path.c_str(), 0, &face)) return;
    const long count = std::min<long>(face->num_faces, kMaxFacesPerFile);
    FT_Done_Face(face);
    for (long i = 0; i < count; ++i) {
        if (FT_New_Face(FreeType(), path.c_str(), i, &face)) continue;
        PatternPtr p(FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(path.c_str()),
                                         static_cast<unsigned>(i), nullptr));
        FT_Done_Face(face);
        if (p && Usable(p.get(), false)) Add(to, p.get());
    }
}

// The machine's fonts as its fontconfig configuration lists them (from its
// caches), or the font files in a folder and its sub-folders, read here
// (a bare configuration would want a cache folder of its own).
SetPtr ReadInstalled(const std::string& folder) {
    LeakChecksLookAway away;
    SetPtr out(FcFontSetCreate());
    if (!out) return out;
    if (folder.empty()) {
        if (FcConfig* cfg = FcInitLoadConfigAndFonts()) {
            FcFontSet* from = FcConfigGetFonts(cfg, FcSetSystem);
            for (int i = 0; from && i < from->nfont; ++i)
                if (Usable(from->fonts[i], true)) Add(out.get(), from->fonts[i]);
            FcConfigDestroy(cfg);
        }
    } else {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (HasTrueTypeName(it->path().string()) && it->is_regular_file(ec))
                files.push_back(it->path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) QueryFile(f, out.get());
    }
    Sort(out.get());
    if (!folder.empty() && out->nfont == 0)
        std::fprintf(stderr, "winplat: the fonts folder %s holds no TrueType or OpenType face\n",
                     folder.c_str());
    return out;
}

// The catalogue for the current setting, read again when the setting
// changed; none after exit began.
Catalogue* Current() {
    Catalogue& c = Cat();
    if (c.released) return nullptr;
    const std::string folder = FontsFolder();
    if (!c.built || c.folder != folder) {
        c.installed = ReadInstalled(folder);
        c.folder = folder;
        c.built = true;
        c.enumerated = false;
        c.listed.clear();
        c.chosen.clear();
    }
    return &c;
}

// Names compare as fontconfig compares families: without spaces, and
// without case in ASCII.
std::string Squash(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    return out;
}

bool SameName(const std::string& a, const std::string& b) {
    return Squash(a) == Squash(b);
}

// The family as the catalogue spells it, looked for in the memory faces
// first; empty when no face has it.
std::string FindFamily(const Catalogue& c, const std::string& name, bool& inMemory) {
    auto find = [&](FcFontSet* s) {
        for (int i = 0; s && i < s->nfont; ++i) {
            FcChar8* fam = nullptr;
            for (int n = 0; FcPatternGetString(s->fonts[i], FC_FAMILY, n, &fam) == FcResultMatch;
                 ++n)
                if (SameName(reinterpret_cast<const char*>(fam), name))
                    return std::string(reinterpret_cast<const char*>(fam));
        }
        return std::string();
    };
    for (const auto& [file, set] : c.memory) {
        std::string f = find(set.get());
        if (!f.empty()) return inMemory = true, f;
    }
    inMemory = false;
    return find(c.installed.get());
}

Face FaceOf(FcPattern* p, bool memory) {
    Face f;
    f.file = Str(p, FC_FILE);
    f.index = Int(p, FC_INDEX, 0);
    FcChar8* fam = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &fam) == FcResultMatch; ++n)
        f.families.emplace_back(reinterpret_cast<const char*>(fam));
    f.style = Str(p, FC_STYLE);
    f.weight = static_cast<int>(
        std::lround(FcWeightToOpenTypeDouble(Num(p, FC_WEIGHT, FC_WEIGHT_REGULAR))));
    f.width = static_cast<int>(std::lround(Num(p, FC_WIDTH, FC_WIDTH_NORMAL)));
    f.italic = Int(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    const int spacing = Int(p, FC_SPACING, FC_PROPORTIONAL);
    f.fixedPitch = spacing == FC_MONO || spacing == FC_CHARCELL;
    f.memory = memory;
    return f;
}

// The face with Symbol's characters at Symbol's codes: 0x20-0xFF are Greek
// letters, mathematical signs and the bullet of lists, not Latin text. Its
// Unicode character map gives those codes directly.
constexpr const char* kSymbolFace = "Standard Symbols PS";

// Windows' common faces and the installed faces metric-compatible with them.
const std::pair<const char*, const char*> kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Symbol", kSymbolFace},
};

// A face nobody has goes by its pitch and family bits.
const char* const kMonoFallbacks[] = {"DejaVu Sans Mono", "Liberation Mono"};
const char* const kSerifFallbacks[] = {"DejaVu Serif", "Liberation Serif"};
const char* const kSansFallbacks[] = {"DejaVu Sans", "Liberation Sans"};

// A name-table string: UTF-16BE in Windows records, one byte a character in
// Macintosh Roman ones (taken as Latin-1: the names that matter are ASCII).
std::u16string NameText(const FT_SfntName& n) {
    std::u16string out;
    if (n.platform_id == TT_PLATFORM_MICROSOFT) {
        for (FT_UInt i = 0; i + 1 < n.string_len; i += 2)
            out.push_back(static_cast<char16_t>((n.string[i] << 8) | n.string[i + 1]));
    } else {
        for (FT_UInt i = 0; i < n.string_len; ++i) out.push_back(n.string[i]);
    }
    return out;
}

// Names 1, 2 and 4: a Windows Unicode or symbol record in US English first,
// then one in any language, then a Macintosh Roman record.
void ReadNames(FT_Face face, EnumFace& e) {
    struct Best {
        int rank = 0;
        std::u16string text;
    } best[3];
    const FT_UShort ids[3] = {TT_NAME_ID_FONT_FAMILY, TT_NAME_ID_FONT_SUBFAMILY,
                              TT_NAME_ID_FULL_NAME};
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) || n.string_len == 0) continue;
        int rank = 0;
        if (n.platform_id == TT_PLATFORM_MICROSOFT &&
            (n.encoding_id == TT_MS_ID_UNICODE_CS || n.encoding_id == TT_MS_ID_SYMBOL_CS))
            rank = n.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2;
        else if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN &&
                 n.language_id == TT_MAC_LANGID_ENGLISH)
            rank = 1;
        for (int k = 0; k < 3; ++k)
            if (n.name_id == ids[k] && rank > best[k].rank) best[k] = {rank, NameText(n)};
    }
    e.family = best[0].text;
    e.style = best[1].text;
    e.full = best[2].text;
}

// What enumeration shows of one catalogue face; false when FreeType cannot
// open it again.
bool ReadEnumFace(FcPattern* p, EnumFace& e) {
    const Face f = FaceOf(p, false);
    FT_Face face = nullptr;
    if (!FreeType() || FT_New_Face(FreeType(), f.file.c_str(), f.index, &face)) return false;
    ReadNames(face, e);
    // A face without usable records is named as fontconfig names it.
    if (e.family.empty() && !f.families.empty()) e.family = FromUtf8OrEmpty(f.families.front());
    if (e.style.empty()) e.style = FromUtf8OrEmpty(f.style);
    if (e.full.empty()) e.full = e.style.empty() ? e.family : e.family + u" " + e.style;
    e.weight = f.weight;
    e.italic = f.italic;
    e.fixedPitch = f.fixedPitch;
    e.em = face->units_per_EM;
    e.ascent = face->ascender;
    e.descent = -face->descender;
    e.maxWidth = face->max_advance_width;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) e.weight = os2->usWeightClass;
        e.italic = e.italic || (os2->fsSelection & 1);
        e.avgWidth = os2->xAvgCharWidth;
        if (os2->usWinAscent || os2->usWinDescent) {
            e.ascent = os2->usWinAscent;
            e.descent = os2->usWinDescent;
        }
    }
    e.charsets = fontcodes::FaceCharsets(face);
    FT_Done_Face(face);
    return !e.family.empty();
}

}  // namespace

std::vector<EnumFace> EnumerableFaces() {
    std::lock_guard<std::mutex> g(g_mu);
    Catalogue* cat = Current();
    if (!cat) return {};
    // Read once per catalogue: a dialog enumerates every family in turn.
    if (!cat->enumerated) {
        cat->listed.clear();
        for (int i = 0; cat->installed && i < cat->installed->nfont; ++i) {
            EnumFace e;
            if (ReadEnumFace(cat->installed->fonts[i], e)) cat->listed.push_back(std::move(e));
        }
        cat->enumerated = true;
    }
    return cat->listed;
}

std::vector<Face> Faces() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<Face> out;
    Catalogue* cat = Current();
    if (!cat) return out;
    const Catalogue& c = *cat;
    for (const auto& [file, set] : c.memory)
        for (int i = 0; i < set->nfont; ++i) out.push_back(FaceOf(set->fonts[i], true));
    for (int i = 0; c.installed && i < c.installed->nfont; ++i)
        out.push_back(FaceOf(c.installed->fonts[i], false));
    return out;
}

namespace {
std::optional<Choice> ChooseFrom(const Catalogue& c, const LOGFONTW& lf, size_t len) {
    const std::string name = ToUtf8(std::u16string_view(lf.lfFaceName, len));
    const BYTE kind = lf.lfPitchAndFamily & 0xF0;
    const bool fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || kind == FF_MODERN;

    bool inMemory = false;
    std::string family = name.empty() ? std::string() : FindFamily(c, name, inMemory);
    if (family.empty())
        for (const auto& [from, to] : kAliases)
            if (SameName(name, from)) {
                family = FindFamily(c, to, inMemory);
                break;
            }
    // A symbol character set asks for Symbol's characters at their codes
    // before any face of the right pitch and family reads them as Latin text.
    if (family.empty() && lf.lfCharSet == SYMBOL_CHARSET)
        family = FindFamily(c, kSymbolFace, inMemory);
    if (family.empty()) {
        const auto& list = fixed              ? kMonoFallbacks
                           : kind == FF_ROMAN ? kSerifFallbacks
                                              : kSansFallbacks;
        for (const char* f : list)
            if (!(family = FindFamily(c, f, inMemory)).empty()) break;
    }

    // Faces from memory stand before installed faces of their family.
    std::vector<FcFontSet*> sets;
    if (inMemory) {
        for (const auto& [file, set] : c.memory) sets.push_back(set.get());
    } else {
        sets.push_back(c.installed.get());
    }
    // With no family to go by, a fixed pitch asks for a monospaced face
    // before anything else (fontconfig leaves a face without spacing unscored).
    SetPtr mono;
    if (family.empty() && fixed) {
        mono.reset(FcFontSetCreate());
        for (int i = 0; mono && i < c.installed->nfont; ++i)
            if (FaceOf(c.installed->fonts[i], false).fixedPitch)
                Add(mono.get(), c.installed->fonts[i]);
        if (mono && mono->nfont) sets = {mono.get()};
    }

    PatternPtr want(FcPatternCreate());
    if (!want) return std::nullopt;
    if (!family.empty())
        FcPatternAddString(want.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const int weight = lf.lfWeight > 0 ? std::min<LONG>(lf.lfWeight, 1000) : FW_NORMAL;
    FcPatternAddDouble(want.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
    FcPatternAddInteger(want.get(), FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // lfWidth stretches the chosen face; the face itself is of normal width.
    FcPatternAddInteger(want.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    if (fixed) FcPatternAddInteger(want.get(), FC_SPACING, FC_MONO);
    FcDefaultSubstitute(want.get());

    int total = 0;
    for (FcFontSet* s : sets) total += s ? s->nfont : 0;
    if (total == 0) return std::nullopt;
    FcResult result = FcResultNoMatch;
    PatternPtr got(
        FcFontSetMatch(c.matcher, sets.data(), static_cast<int>(sets.size()), want.get(), &result));
    if (!got) return std::nullopt;
    // The face as the catalogue holds it (the match merges in what was asked).
    const std::string file = Str(got.get(), FC_FILE);
    const int index = Int(got.get(), FC_INDEX, 0);
    for (FcFontSet* s : sets)
        for (int i = 0; s && i < s->nfont; ++i)
            if (Str(s->fonts[i], FC_FILE) == file && Int(s->fonts[i], FC_INDEX, 0) == index) {
                Choice ch{FaceOf(s->fonts[i], inMemory), 0};
                if (weight >= FW_SEMIBOLD && ch.face.weight < FW_SEMIBOLD) ch.sims |= FO_SIM_BOLD;
                if (lf.lfItalic && !ch.face.italic) ch.sims |= FO_SIM_ITALIC;
                return ch;
            }
    return std::nullopt;
}
}  // namespace

std::optional<Choice> Choose(const LOGFONTW& lf) {
    std::lock_guard<std::mutex> g(g_mu);
    Catalogue* cat = Current();
    if (!cat || !cat->installed) return std::nullopt;
    size_t len = 0;
    while (len < LF_FACESIZE && lf.lfFaceName[len]) ++len;
    auto key = std::make_tuple(
        std::u16string(lf.lfFaceName, len), lf.lfPitchAndFamily, lf.lfCharSet == SYMBOL_CHARSET,
        lf.lfWeight > 0 ? std::min<LONG>(lf.lfWeight, 1000) : FW_NORMAL, lf.lfItalic != 0);
    auto it = cat->chosen.find(key);
    if (it == cat->chosen.end()) it = cat->chosen.emplace(key, ChooseFrom(*cat, lf, len)).first;
    return it->second;
}

bool AddMemoryFile(const std::string& path) {
    std::lock_guard<std::mutex> g(g_mu);
    LeakChecksLookAway away;
    SetPtr faces(FcFontSetCreate());
    if (!faces) return false;
    QueryFile(path, faces.get());
    if (faces->nfont == 0 || Cat().released) return false;
    Cat().memory.emplace_back(path, std::move(faces));
    Cat().chosen.clear();
    return true;
}

void RemoveMemoryFile(const std::string& path) {
    std::lock_guard<std::mutex> g(g_mu);
    auto& m = Cat().memory;
    m.erase(std::remove_if(m.begin(), m.end(), [&](const auto& e) { return e.first == path; }),
            m.end());
    Cat().chosen.clear();
}

}  // namespace winplat::gdi::fonts

namespace winplat::gdi::test {

bool ChosenFace(const LOGFONTW& lf, std::string* file, long* index, ULONG* sims) {
    auto c = fonts::Choose(lf);
    if (!c) return false;
    if (file) *file = c->face.file;
    if (index) *index = c->face.index;
    if (sims) *sims = c->sims;
    return true;
}

}  // namespace winplat::gdi::test
