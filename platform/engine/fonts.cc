// Font and string objects over FreeType faces, and text output: glyph
// bitmaps and outlines, the face's metrics as IFIMETRICS, and EngTextOut,
// which paints the glyphs' coverage with the foreground brush.
#include <fcntl.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "font_files.h"
#include "internal.h"
#include "internal/thread_object.h"
#include "internal/font_codes.h"
#include "rows.h"

namespace winplat::engine {
namespace {

std::mutex g_ftLock;
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) l = nullptr;
        return l;
    }();
    return lib;
}

// A font file's bytes, shared by the fonts made from it: a document selects
// the same few faces again and again, and a face's file runs to megabytes.
using FontFile = std::shared_ptr<const std::vector<uint8_t>>;

// FONTOBJ_pvTrueTypeFontFile tells a file's size in a ULONG.
constexpr uint64_t kMaxFontFileBytes = 0xFFFFFFFFu;

FontFileStamp StampFromStat(const std::string& path, const struct stat& st) {
    FontFileStamp s;
    s.path = path;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.ctimeSec = st.st_ctim.tv_sec;
    s.ctimeNsec = st.st_ctim.tv_nsec;
    return s;
}

// Exactly `size` bytes from the start of a regular file: false when it holds
// fewer or more.
bool ReadExactly(int fd, size_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    uint8_t more = 0;
    ssize_t n;
    do {
        n = pread(fd, &more, 1, static_cast<off_t>(size));
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

// What is not a regular file, read to its end.
FontFile ReadStream(int fd) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        if (bytes->size() + static_cast<size_t>(n) > kMaxFontFileBytes) return nullptr;
        bytes->insert(bytes->end(), buf.begin(), buf.begin() + n);
    }
    if (bytes->empty()) return nullptr;
    return bytes;
}

// The bytes of the font files read last, by the version read. A file that a
// live font uses stays while it does; of the files no font uses, the one
// used last stays, and others while they come to no more than kIdleFiles
// files and kIdleBytes together (a memory DC makes and deletes a font for
// every run of text: a document's faces are read once, not at every run).
class FileCache {
  public:
    FontFile Find(const FontFileStamp& stamp) {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = recent_.begin(); it != recent_.end(); ++it)
            if (it->stamp == stamp) {
                recent_.splice(recent_.begin(), recent_, it);
                return it->bytes;
            }
        return nullptr;
    }
    void Add(const FontFileStamp& stamp, const FontFile& bytes) {
        std::lock_guard<std::mutex> g(lock_);
        recent_.push_front(Entry{stamp, bytes});
        TrimLocked();
    }
    // Lets go of files no font uses beyond the budget.
    void Trim() {
        std::lock_guard<std::mutex> g(lock_);
        TrimLocked();
    }
    void Forget(const std::string& path) {
        std::lock_guard<std::mutex> g(lock_);
        recent_.remove_if([&](const Entry& e) { return e.stamp.path == path; });
    }

  private:
    static constexpr size_t kIdleBytes = size_t{32} << 20;
    static constexpr size_t kIdleFiles = 8;
    struct Entry {
        FontFileStamp stamp;
        FontFile bytes;
    };
    void TrimLocked() {
        size_t idleBytes = 0, idleFiles = 0;
        for (auto it = recent_.begin(); it != recent_.end();) {
            // Only the cache holds it: no font uses the file.
            if (it->bytes.use_count() == 1) {
                const size_t n = it->bytes->size();
                if (idleFiles > 0 && (idleBytes + n > kIdleBytes || idleFiles >= kIdleFiles)) {
                    it = recent_.erase(it);
                    continue;
                }
                idleBytes += n;
                ++idleFiles;
            }
            ++it;
        }
    }
    std::mutex lock_;
    std::list<Entry> recent_;  // most recent first
};

FileCache& Files() {
    // Never destroyed: fonts may still be deleted at exit.
    static auto* cache = new FileCache();
    return *cache;
}

// A font file's bytes and the version they are of: none for bytes that did
// not come from a regular file.
struct FileVersion {
    std::optional<FontFileStamp> stamp;
    FontFile bytes;
};

// Reads a font file through one descriptor, whose stamp before and after the
// read tells the version of the bytes read; a file that changed meanwhile is
// read again. A file put in the path's place after the open is not this
// file: the descriptor still reads the one opened.
FileVersion ReadFontFile(const std::string& path) {
    constexpr int kAttempts = 4;
    FileVersion v;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return v;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat st;
        if (fstat(fd, &st) != 0) return v;
        if (!S_ISREG(st.st_mode)) {
            v.bytes = ReadStream(fd);
            return v;
        }
        const FontFileStamp before = StampFromStat(path, st);
        if (FontFile known = Files().Find(before)) {
            v.stamp = before;
            v.bytes = std::move(known);
            return v;
        }
        if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxFontFileBytes) return v;
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        const bool whole = ReadExactly(fd, static_cast<size_t>(st.st_size), *bytes);
        struct stat after;
        if (whole && fstat(fd, &after) == 0 && StampFromStat(path, after) == before) {
            Files().Add(before, bytes);
            v.stamp = before;
            v.bytes = std::move(bytes);
            return v;
        }
    }
    // A file that kept changing while it was read.
    return v;
}

// The TrueType identity (iTTUniq) of a face of a font file: one number for
// every realisation of the face, whatever its size, transform or
// simulations, so that a driver downloads the face once for all of them.
// Never 0, and never given to another face or another version of the file:
// each face of a path has one entry, which a new version of the file
// replaces with a new number. What is not a regular file is not known again
// and gets a number of its own.
class Identities {
  public:
    ULONG_PTR Of(const std::optional<FontFileStamp>& stamp, ULONG faceIndex) {
        std::lock_guard<std::mutex> g(lock_);
        if (!stamp) return next_++;
        auto& known = known_[std::make_pair(stamp->path, faceIndex)];
        if (known.id == 0 || known.stamp != *stamp) known = Known{*stamp, next_++};
        return known.id;
    }
    void Forget(const std::string& path) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = known_.lower_bound(std::make_pair(path, ULONG{0}));
        while (it != known_.end() && it->first.first == path) it = known_.erase(it);
    }

  private:
    struct Known {
        FontFileStamp stamp;
        ULONG_PTR id = 0;
    };
    std::mutex lock_;
    std::map<std::pair<std::string, ULONG>, Known> known_;
    ULONG_PTR next_ = 1;
};

Identities& FaceIdentities() {
    static auto* ids = new Identities();
    return *ids;
}

// How many pixels a glyph's bitmap may have, by who asks for it. A string
// renders its glyphs whole up to kStringGlyphPixels, for a driver that reads
// the bits its glyph positions point at. EngTextOut renders a glyph whole up
// to a few times its surface (at most kKeptGlyphPixels) and draws a larger one
// only where the surface and the clip let it show, so that a hostile font
// size (a width of a billion units, a transform that stretches the em) costs
// no more than the area it can touch. A driver that asks for a glyph's bits
// (FONTOBJ_cGetGlyphs) gets them whole up to kMaxGlyphPixels and nothing
// beyond; those above kKeptGlyphPixels are not kept with the font but hold
// until the next call, as a driver's glyph data does.
constexpr uint64_t kStringGlyphPixels = uint64_t{1} << 16;
constexpr uint64_t kKeptGlyphPixels = uint64_t{1} << 22;
constexpr uint64_t kMaxGlyphPixels = uint64_t{1} << 26;

struct GlyphEntry {
    GLYPHDATA gd{};
    std::vector<uint64_t> bits;  // GLYPHBITS, 8-byte aligned
    PATHOBJ* path = nullptr;
    bool haveMetrics = false;
    bool haveBits = false;
    bool strike = false;  // an embedded bitmap: its size is the font file's
    // Where the glyph's bitmap lies from its origin (device pixels, y down):
    // the bitmap's own box once it is rendered, before that a box a pixel or
    // two larger each way that holds it.
    RECTL box{};
    uint64_t Pixels() const {
        return uint64_t(box.right - box.left) * uint64_t(box.bottom - box.top);
    }
    ~GlyphEntry() {
        if (path) EngDeletePath(path);
    }
};

struct Font {
    FONTOBJ fo{};
    uint32_t magic = kFontMagic;
    FT_Face face = nullptr;
    FontFile file;
    std::optional<FontFileStamp> stamp;  // the version `file` is of
    std::vector<uint64_t> ifi;
    XFORMOBJ* xform = nullptr;  // notional to device
    XFORML user{1, 0, 0, 1, 0, 0};
    bool hasUser = false;
    bool bold = false;
    LONG emHeight = 0;
    std::map<HGLYPH, std::unique_ptr<GlyphEntry>> cache;
    std::set<DeviceImpl*> devices;
};

struct Str {
    STROBJ so{};
    uint32_t magic = kStrMagic;
    Font* font = nullptr;
    std::vector<GLYPHPOS> gp;
    std::u16string text;
    size_t next = 0;
    ULONG batch = 0;
};

std::set<void*>& Live() {
    // Never destroyed: a job ended from an exit handler releases its fonts,
    // and the statics made since the handler was registered (this one, when
    // the job's first text came after it) are gone by then.
    static auto& s = *new std::set<void*>();
    return s;
}
std::mutex g_liveLock;
ULONG g_fontUniq = 1;

Font* LookupFont(FONTOBJ* fo) {
    std::lock_guard<std::mutex> g(g_liveLock);
    if (!fo || !Live().count(fo)) return nullptr;
    auto* f = reinterpret_cast<Font*>(fo);
    return f->magic == kFontMagic ? f : nullptr;
}

Str* LookupStr(STROBJ* so) {
    std::lock_guard<std::mutex> g(g_liveLock);
    if (!so || !Live().count(so)) return nullptr;
    auto* s = reinterpret_cast<Str*>(so);
    return s->magic == kStrMagic ? s : nullptr;
}

FIX F26ToFix(FT_Pos v) {
    return static_cast<FIX>(v >> 2);
}

// Loads glyph hg into the face's glyph slot as the font draws it: hinted for
// a monochrome target, emboldened for a simulated bold. Under g_ftLock.
bool LoadSlot(Font* f, HGLYPH hg) {
    if (FT_Load_Glyph(f->face, hg, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) return false;
    if (f->bold) FT_GlyphSlot_Embolden(f->face->glyph);
    return true;
}

// The box that holds the slot's glyph's bitmap, from the outline's control
// box without rendering it (an embedded bitmap's own box). False for a glyph
// that reaches past 32767 pixels from its origin, which the rasteriser does
// not draw.
bool SlotBox(FT_GlyphSlot gs, RECTL* box, bool* strike) {
    *strike = gs->format == FT_GLYPH_FORMAT_BITMAP;
    if (*strike) {
        const LONG w = static_cast<LONG>(gs->bitmap.width), h = static_cast<LONG>(gs->bitmap.rows);
        *box = RECTL{gs->bitmap_left, -gs->bitmap_top, gs->bitmap_left + w, -gs->bitmap_top + h};
        return true;
    }
    if (gs->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_BBox cb;
    FT_Outline_Get_CBox(&gs->outline, &cb);
    // Whole pixels, y up; the rasteriser rounds each edge to the nearer one.
    const FT_Pos left = (cb.xMin >> 6) - 1, right = (cb.xMax >> 6) + 2;
    const FT_Pos bottom = (cb.yMin >> 6) - 1, top = (cb.yMax >> 6) + 2;
    constexpr FT_Pos kMost = 0x8000 + 2;
    if (left < -kMost || right > kMost || bottom < -kMost || top > kMost) return false;
    *box = RECTL{static_cast<LONG>(left), static_cast<LONG>(-top), static_cast<LONG>(right),
                 static_cast<LONG>(-bottom)};
    return true;
}

void SetMetrics(GlyphEntry* e, HGLYPH hg, FT_GlyphSlot gs) {
    e->gd.hg = hg;
    e->gd.fxD = F26ToFix(gs->advance.x);
    e->gd.fxA = F26ToFix(gs->metrics.horiBearingX);
    e->gd.fxAB = F26ToFix(gs->metrics.horiBearingX + gs->metrics.width);
    e->gd.fxInkTop = F26ToFix(gs->metrics.horiBearingY);
    e->gd.fxInkBottom = F26ToFix(gs->metrics.horiBearingY - gs->metrics.height);
    e->gd.ptqD.x.QuadPart = static_cast<LONGLONG>(gs->advance.x) << 26;
    e->gd.ptqD.y.QuadPart = -(static_cast<LONGLONG>(gs->advance.y) << 26);
    e->haveMetrics = true;
}

// Where a glyph's bitmap lies from the glyph's origin.
RECTL BitsBox(const GLYPHBITS* gb) {
    return RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + gb->sizlBitmap.cx,
                 gb->ptlOrigin.y + gb->sizlBitmap.cy};
}

// Renders the glyph in the slot whole into the entry's bits (GLYPHBITS); an
// empty glyph still comes as a one-pixel blank bitmap. Under g_ftLock.
bool RenderWhole(FT_Face face, GlyphEntry* e) {
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) return false;
    FT_GlyphSlot gs = face->glyph;
    const FT_Bitmap& bm = gs->bitmap;
    LONG w = static_cast<LONG>(bm.width), h = static_cast<LONG>(bm.rows);
    LONG ox = gs->bitmap_left, oy = -gs->bitmap_top;
    bool blank = w == 0 || h == 0;
    if (blank) {
        w = h = 1;
        ox = 0;
        oy = 0;
    }
    size_t row = (static_cast<size_t>(w) + 7) / 8;
    size_t bytes = offsetof(GLYPHBITS, aj) + row * h;
    e->bits.assign((bytes + 7) / 8 + 1, 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(e->bits.data());
    gb->ptlOrigin = POINTL{ox, oy};
    gb->sizlBitmap = SIZEL{w, h};
    if (!blank)
        for (LONG y = 0; y < h; ++y)
            std::memcpy(gb->aj + row * y, bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, row);
    e->gd.gdf.pgb = gb;
    e->gd.rclInk = blank ? RECTL{0, 0, 0, 0} : RECTL{ox, oy, ox + w, oy + h};
    e->box = BitsBox(gb);
    e->haveBits = true;
    return true;
}

// The font's entry of glyph hg; null for a glyph the face lacks.
GlyphEntry* CachedGlyph(Font* f, HGLYPH hg) {
    if (hg >= static_cast<HGLYPH>(f->face->num_glyphs)) return nullptr;
    auto& slot = f->cache[hg];
    if (!slot) slot = std::make_unique<GlyphEntry>();
    return slot.get();
}

// The glyph's entry with its metrics, and with its whole bitmap when that has
// at most `wholeUpTo` pixels (an embedded bitmap always). Null for a glyph the
// face lacks or cannot draw.
GlyphEntry* LoadGlyph(Font* f, HGLYPH hg, uint64_t wholeUpTo) {
    GlyphEntry* e = CachedGlyph(f, hg);
    if (!e) return nullptr;
    std::lock_guard<std::mutex> g(g_ftLock);
    if (!e->haveMetrics || (!e->haveBits && (e->strike || e->Pixels() <= wholeUpTo))) {
        if (!LoadSlot(f, hg)) return nullptr;
        FT_GlyphSlot gs = f->face->glyph;
        if (!e->haveMetrics) {
            if (!SlotBox(gs, &e->box, &e->strike)) return nullptr;
            SetMetrics(e, hg, gs);
            e->gd.rclInk = e->box;
        }
        if (!e->haveBits && (e->strike || e->Pixels() <= wholeUpTo) && !RenderWhole(f->face, e))
            return nullptr;
    }
    return e;
}

// The glyph's entry with its outline as a path.
GlyphEntry* LoadGlyphPath(Font* f, HGLYPH hg) {
    GlyphEntry* e = CachedGlyph(f, hg);
    if (!e) return nullptr;
    std::lock_guard<std::mutex> g(g_ftLock);
    if (!e->path) {
        if (FT_Load_Glyph(f->face, hg, FT_LOAD_NO_BITMAP) ||
            f->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return nullptr;
        if (f->bold) FT_GlyphSlot_Embolden(f->face->glyph);
        PATHOBJ* po = EngCreatePath();
        struct Ctx {
            PATHOBJ* po;
            FT_Vector last;
        } ctx{po, {0, 0}};
        auto pt = [](const FT_Vector* v) { return POINTFIX{F26ToFix(v->x), -F26ToFix(v->y)}; };
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* u) -> int {
            auto* c = static_cast<Ctx*>(u);
            if (Path* p = LookupPath(c->po); p && p->open) PATHOBJ_bCloseFigure(c->po);
            PATHOBJ_bMoveTo(c->po, POINTFIX{F26ToFix(to->x), -F26ToFix(to->y)});
            c->last = *to;
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* u) -> int {
            auto* c = static_cast<Ctx*>(u);
            POINTFIX p{F26ToFix(to->x), -F26ToFix(to->y)};
            PATHOBJ_bPolyLineTo(c->po, &p, 1);
            c->last = *to;
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* ctl, const FT_Vector* to, void* u) -> int {
            auto* c = static_cast<Ctx*>(u);
            // A quadratic curve as the cubic with the same shape.
            double x0 = c->last.x, y0 = c->last.y;
            double c1x = x0 + 2.0 / 3 * (ctl->x - x0), c1y = y0 + 2.0 / 3 * (ctl->y - y0);
            double c2x = to->x + 2.0 / 3 * (ctl->x - to->x),
                   c2y = to->y + 2.0 / 3 * (ctl->y - to->y);
            POINTFIX p[3] = {
                {static_cast<FIX>(std::lround(c1x / 4)), -static_cast<FIX>(std::lround(c1y / 4))},
                {static_cast<FIX>(std::lround(c2x / 4)), -static_cast<FIX>(std::lround(c2y / 4))},
                {F26ToFix(to->x), -F26ToFix(to->y)}};
            PATHOBJ_bPolyBezierTo(c->po, p, 3);
            c->last = *to;
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                            void* u) -> int {
            auto* c = static_cast<Ctx*>(u);
            POINTFIX p[3] = {{F26ToFix(c1->x), -F26ToFix(c1->y)},
                             {F26ToFix(c2->x), -F26ToFix(c2->y)},
                             {F26ToFix(to->x), -F26ToFix(to->y)}};
            PATHOBJ_bPolyBezierTo(c->po, p, 3);
            c->last = *to;
            return 0;
        };
        (void)pt;
        FT_Outline_Decompose(&f->face->glyph->outline, &funcs, &ctx);
        if (Path* p = LookupPath(po); p && p->open) PATHOBJ_bCloseFigure(po);
        e->path = po;
        if (!e->haveMetrics) {
            FT_GlyphSlot gs = f->face->glyph;
            e->gd.hg = hg;
            e->gd.fxD = F26ToFix(gs->advance.x);
        }
    }
    return e;
}

// Ors into `mask` (1 bit a pixel, its top-left pixel at `area`'s) the pixels
// of glyph hg, its origin at `origin`, that lie inside `part`: the outline is
// rendered into a bitmap of the part alone. That is what the glyph's whole
// bitmap has there but for a few pixels of slanted edges, which the
// rasteriser steps from the first row and column it renders.
void DrawGlyphPart(Font* f, HGLYPH hg, POINTL origin, const RECTL& part, SURFOBJ* mask,
                   const RECTL& area) {
    const LONG w = part.right - part.left, h = part.bottom - part.top;
    if (w <= 0 || h <= 0) return;
    const int pitch = static_cast<int>((w + 7) / 8);
    std::vector<unsigned char> buf(static_cast<size_t>(pitch) * static_cast<size_t>(h));
    {
        std::lock_guard<std::mutex> g(g_ftLock);
        if (!LoadSlot(f, hg) || f->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
        FT_Outline* outline = &f->face->glyph->outline;
        // The bitmap's lower left corner is the outline's origin.
        FT_Outline_Translate(outline, static_cast<FT_Pos>(origin.x - part.left) * 64,
                             static_cast<FT_Pos>(part.bottom - origin.y) * 64);
        FT_Bitmap bm;
        FT_Bitmap_Init(&bm);
        bm.width = static_cast<unsigned>(w);
        bm.rows = static_cast<unsigned>(h);
        bm.pitch = pitch;
        bm.buffer = buf.data();
        bm.pixel_mode = FT_PIXEL_MODE_MONO;
        bm.num_grays = 2;
        if (FT_Outline_Get_Bitmap(Library(), outline, &bm)) return;
    }
    for (LONG y = 0; y < h; ++y) {
        BYTE* out = static_cast<BYTE*>(mask->pvScan0) +
                    static_cast<ptrdiff_t>(part.top - area.top + y) * mask->lDelta;
        rows::OrBits(buf.data() + static_cast<ptrdiff_t>(y) * pitch, 0, w, out,
                     part.left - area.left);
    }
}

void AppendName(std::vector<uint8_t>& blob, PTRDIFF& off, const std::string& s) {
    off = static_cast<PTRDIFF>(blob.size());
    for (unsigned char ch : s) {
        blob.push_back(ch);
        blob.push_back(0);
    }
    blob.push_back(0);
    blob.push_back(0);
}

void BuildIfi(Font* f) {
    FT_Face face = f->face;
    IFIMETRICS ifi{};
    std::vector<uint8_t> blob(sizeof(IFIMETRICS));
    std::string family = face->family_name ? face->family_name : "";
    std::string style = face->style_name ? face->style_name : "";
    bool regular = style.empty() || style == "Regular" || style == "Book" || style == "Normal";
    AppendName(blob, ifi.dpwszFamilyName, family);
    AppendName(blob, ifi.dpwszStyleName, style);
    AppendName(blob, ifi.dpwszFaceName, regular ? family : family + " " + style);
    AppendName(blob, ifi.dpwszUniqueName, family + " " + style);
    ifi.cjThis = static_cast<ULONG>(blob.size());
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    bool fixed = FT_IS_FIXED_WIDTH(face);
    // A driver treats a symbol face's text by its own rules (its private-use
    // codes, the printer fonts it may stand for); every other face is told
    // as ANSI.
    ifi.jWinCharSet = fontcodes::IsSymbolFace(face) ? SYMBOL_CHARSET : ANSI_CHARSET;
    ifi.jWinPitchAndFamily = fixed ? 1 : 2;
    ifi.usWinWeight =
        os2 ? os2->usWeightClass : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
    ifi.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_RETURNS_OUTLINES |
                 FM_INFO_RETURNS_BITMAPS | FM_INFO_1BPP | FM_INFO_RIGHT_HANDED |
                 (fixed ? FM_INFO_CONSTANT_WIDTH : 0);
    USHORT sel = 0;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) sel |= FM_SEL_ITALIC;
    if (face->style_flags & FT_STYLE_FLAG_BOLD) sel |= FM_SEL_BOLD;
    if (!sel) sel = FM_SEL_REGULAR;
    ifi.fsSelection = sel;
    ifi.fsType = os2 ? os2->fsType : 0;
    ifi.fwdUnitsPerEm = static_cast<FWORD>(face->units_per_EM);
    ifi.fwdLowestPPEm = 8;
    if (os2) {
        ifi.fwdWinAscender = static_cast<FWORD>(os2->usWinAscent);
        ifi.fwdWinDescender = static_cast<FWORD>(os2->usWinDescent);
        ifi.fwdTypoAscender = os2->sTypoAscender;
        ifi.fwdTypoDescender = os2->sTypoDescender;
        ifi.fwdTypoLineGap = os2->sTypoLineGap;
        ifi.fwdAveCharWidth = os2->xAvgCharWidth;
        ifi.fwdCapHeight = os2->version >= 2 ? os2->sCapHeight : 0;
        ifi.fwdXHeight = os2->version >= 2 ? os2->sxHeight : 0;
        ifi.fwdSubscriptXSize = os2->ySubscriptXSize;
        ifi.fwdSubscriptYSize = os2->ySubscriptYSize;
        ifi.fwdSubscriptXOffset = os2->ySubscriptXOffset;
        ifi.fwdSubscriptYOffset = os2->ySubscriptYOffset;
        ifi.fwdSuperscriptXSize = os2->ySuperscriptXSize;
        ifi.fwdSuperscriptYSize = os2->ySuperscriptYSize;
        ifi.fwdSuperscriptXOffset = os2->ySuperscriptXOffset;
        ifi.fwdSuperscriptYOffset = os2->ySuperscriptYOffset;
        ifi.fwdStrikeoutSize = os2->yStrikeoutSize;
        ifi.fwdStrikeoutPosition = os2->yStrikeoutPosition;
        std::memcpy(ifi.achVendId, os2->achVendID, 4);
        std::memcpy(&ifi.panose, os2->panose, sizeof(PANOSE));
        ifi.chFirstChar = static_cast<BYTE>(std::min<USHORT>(os2->usFirstCharIndex, 255));
        ifi.chLastChar = static_cast<BYTE>(std::min<USHORT>(os2->usLastCharIndex, 255));
    }
    if (hhea) {
        ifi.fwdMacAscender = hhea->Ascender;
        ifi.fwdMacDescender = hhea->Descender;
        ifi.fwdMacLineGap = hhea->Line_Gap;
        ifi.fwdMaxCharInc = static_cast<FWORD>(hhea->advance_Width_Max);
    }
    if (post) {
        ifi.fwdUnderscoreSize = post->underlineThickness;
        ifi.fwdUnderscorePosition = post->underlinePosition;
    }
    FT_UInt gi = 0;
    fontcodes::SelectCharMap(face);
    FT_ULong first = FT_Get_First_Char(face, &gi), last = first;
    for (FT_ULong c = first; gi != 0; c = FT_Get_Next_Char(face, c, &gi))
        if (c <= 0xFFFF) last = c;
    ifi.wcFirstChar = static_cast<WCHAR>(first);
    ifi.wcLastChar = static_cast<WCHAR>(last);
    ifi.wcDefaultChar = 0x20;
    ifi.wcBreakChar = 0x20;
    ifi.chDefaultChar = 0x20;
    ifi.chBreakChar = 0x20;
    ifi.ptlBaseline = POINTL{1, 0};
    ifi.ptlAspect = POINTL{1, 1};
    ifi.ptlCaret = POINTL{0, 1};
    ifi.rclFontBox = RECTL{static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                           static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
    std::memcpy(blob.data(), &ifi, sizeof(ifi));
    f->ifi.assign((blob.size() + 7) / 8, 0);
    std::memcpy(f->ifi.data(), blob.data(), blob.size());
}

}  // namespace

FONTOBJ* CreateFont(const std::string& file, ULONG faceIndex, LONG emHeight, LONG width,
                    const XFORML* xform, LONG dpi, FLONG simulations) {
    if (emHeight <= 0 || emHeight > kMaxFontEmPixels || width < 0 || width > kMaxFontEmPixels ||
        !Library())
        return nullptr;
    auto f = std::make_unique<Font>();
    FileVersion version = ReadFontFile(file);
    if (!version.bytes) return nullptr;
    f->file = std::move(version.bytes);
    f->stamp = std::move(version.stamp);
    {
        std::lock_guard<std::mutex> g(g_ftLock);
        if (FT_New_Memory_Face(Library(), f->file->data(), static_cast<FT_Long>(f->file->size()),
                               static_cast<FT_Long>(faceIndex), &f->face))
            return nullptr;
        if (!FT_IS_SCALABLE(f->face) || FT_Set_Pixel_Sizes(f->face, static_cast<FT_UInt>(width),
                                                           static_cast<FT_UInt>(emHeight))) {
            FT_Done_Face(f->face);
            return nullptr;
        }
        if (xform || (simulations & FO_SIM_ITALIC)) {
            // Device space runs down; FreeType's runs up. An italic simulation
            // slants the glyphs before the caller's transform.
            XFORML u = xform ? *xform : XFORML{1, 0, 0, 1, 0, 0};
            if (simulations & FO_SIM_ITALIC) {
                const double k = -0.2;  // x += k * y in device space (y down)
                u = XFORML{u.eM11,
                           u.eM12,
                           static_cast<FLOATL>(k * u.eM11 + u.eM21),
                           static_cast<FLOATL>(k * u.eM12 + u.eM22),
                           u.eDx,
                           u.eDy};
            }
            FT_Matrix m;
            m.xx = static_cast<FT_Fixed>(std::lround(u.eM11 * 65536.0));
            m.xy = static_cast<FT_Fixed>(std::lround(-u.eM21 * 65536.0));
            m.yx = static_cast<FT_Fixed>(std::lround(-u.eM12 * 65536.0));
            m.yy = static_cast<FT_Fixed>(std::lround(u.eM22 * 65536.0));
            FT_Set_Transform(f->face, &m, nullptr);
            f->user = u;
            f->hasUser = xform != nullptr || (simulations & FO_SIM_ITALIC);
        }
        f->bold = (simulations & FO_SIM_BOLD) != 0;
    }
    f->emHeight = emHeight;
    double sy = static_cast<double>(emHeight) / f->face->units_per_EM;
    double sx = width ? static_cast<double>(width) / f->face->units_per_EM : sy;
    XFORML nd{static_cast<FLOATL>(sx), 0, 0, static_cast<FLOATL>(sy), 0, 0};
    if (f->hasUser) {
        const XFORML& u = f->user;
        nd = XFORML{static_cast<FLOATL>(sx * u.eM11),
                    static_cast<FLOATL>(sx * u.eM12),
                    static_cast<FLOATL>(sy * u.eM21),
                    static_cast<FLOATL>(sy * u.eM22),
                    0,
                    0};
    }
    f->xform = CreateXform(nd);
    BuildIfi(f.get());
    FONTOBJ& fo = f->fo;
    fo.iUniq = g_fontUniq++;
    fo.iFace = 1;
    fo.cxMax = static_cast<ULONG>(std::lround(f->face->max_advance_width * sx));
    fo.flFontType = FO_TYPE_TRUETYPE | (simulations & (FO_SIM_BOLD | FO_SIM_ITALIC));
    fo.iTTUniq = FaceIdentities().Of(f->stamp, faceIndex);
    fo.iFile = fo.iUniq;
    fo.sizLogResPpi = SIZE{dpi, dpi};
    fo.ulStyleSize = dpi > 0 ? static_cast<ULONG>((emHeight * 72 + dpi / 2) / dpi) : 0;
    Font* raw = f.release();
    std::lock_guard<std::mutex> g(g_liveLock);
    Live().insert(raw);
    return &raw->fo;
}

void FontUsedBy(FONTOBJ* fo, DeviceImpl* d) {
    if (Font* f = LookupFont(fo)) f->devices.insert(d);
}

void FontForgetDevice(FONTOBJ* fo, DeviceImpl* d) {
    if (Font* f = LookupFont(fo)) f->devices.erase(d);
}

void DeleteFont(FONTOBJ* fo) {
    Font* f = LookupFont(fo);
    if (!f) return;
    for (DeviceImpl* d : std::set<DeviceImpl*>(f->devices))
        if (LookupDevice(reinterpret_cast<HDEV>(d))) DeviceDestroyFont(d, fo);
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        Live().erase(f);
    }
    f->cache.clear();
    DeleteXform(f->xform);
    {
        std::lock_guard<std::mutex> g(g_ftLock);
        FT_Done_Face(f->face);
    }
    f->magic = 0;
    delete f;
    // The file may be one no font uses now.
    Files().Trim();
}

std::optional<FontFileStamp> FontFileStampOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return StampFromStat(path, st);
}

std::optional<FontFileStamp> FontStamp(FONTOBJ* fo) {
    Font* f = LookupFont(fo);
    return f ? f->stamp : std::nullopt;
}

void ForgetFontFile(const std::string& path) {
    FaceIdentities().Forget(path);
    Files().Forget(path);
}

namespace {
STROBJ* MakeString(FONTOBJ* fo, const std::u16string& text, const std::vector<HGLYPH>* glyphs,
                   POINTL origin, const std::vector<LONG>* advances) {
    Font* f = LookupFont(fo);
    if (!f || text.empty() || (advances && advances->size() < text.size())) return nullptr;
    auto s = std::make_unique<Str>();
    s->font = f;
    s->text = text;
    s->gp.resize(text.size());
    double penX = origin.x, penY = origin.y;
    RECTL bk{origin.x, origin.y, origin.x, origin.y};
    LONG ascent = static_cast<LONG>(std::lround(f->face->size->metrics.ascender / 64.0));
    LONG descent = static_cast<LONG>(std::lround(-f->face->size->metrics.descender / 64.0));
    for (size_t i = 0; i < text.size(); ++i) {
        FT_UInt gi;
        {
            std::lock_guard<std::mutex> g(g_ftLock);
            gi = glyphs ? static_cast<FT_UInt>((*glyphs)[i])
                        : fontcodes::GlyphOfChar(f->face, text[i]);
            if (glyphs && gi >= static_cast<FT_UInt>(f->face->num_glyphs)) gi = 0;
        }
        GlyphEntry* e = LoadGlyph(f, gi, kStringGlyphPixels);
        if (!e) return nullptr;
        GLYPHPOS& gp = s->gp[i];
        gp.hg = gi;
        gp.pgdf = &e->gd.gdf;
        gp.ptl = POINTL{static_cast<LONG>(std::lround(penX)), static_cast<LONG>(std::lround(penY))};
        if (advances) {
            penX += (*advances)[i];
        } else {
            penX += e->gd.ptqD.x.QuadPart / 4294967296.0;
            penY += e->gd.ptqD.y.QuadPart / 4294967296.0;
        }
    }
    bk.left = std::min<LONG>(origin.x, static_cast<LONG>(std::lround(penX)));
    bk.right = std::max<LONG>(origin.x, static_cast<LONG>(std::lround(penX)));
    bk.top = std::min<LONG>(origin.y, static_cast<LONG>(std::lround(penY))) - ascent;
    bk.bottom = std::max<LONG>(origin.y, static_cast<LONG>(std::lround(penY))) + descent;
    STROBJ& so = s->so;
    so.cGlyphs = static_cast<ULONG>(text.size());
    so.flAccel = (f->hasUser ? 0 : SO_HORIZONTAL) | (advances ? 0 : SO_FLAG_DEFAULT_PLACEMENT) |
                 (glyphs ? SO_GLYPHINDEX_TEXTOUT : 0);
    so.ulCharInc = 0;
    so.rclBkGround = bk;
    so.pgp = s->gp.data();
    so.pwszOrg = reinterpret_cast<LPWSTR>(s->text.data());
    Str* raw = s.release();
    std::lock_guard<std::mutex> g(g_liveLock);
    Live().insert(raw);
    return &raw->so;
}

}  // namespace

STROBJ* CreateString(FONTOBJ* fo, const std::u16string& text, POINTL origin,
                     const std::vector<LONG>* advances) {
    return MakeString(fo, text, nullptr, origin, advances);
}

STROBJ* CreateGlyphString(FONTOBJ* fo, const std::vector<HGLYPH>& glyphs, POINTL origin,
                          const std::vector<LONG>* advances) {
    // The text a driver sees is the glyph indexes themselves.
    std::u16string text;
    for (HGLYPH g : glyphs) text.push_back(static_cast<char16_t>(g));
    return MakeString(fo, text, &glyphs, origin, advances);
}

RECTL StringBounds(STROBJ* so) {
    Str* s = LookupStr(so);
    if (!s) return RECTL{0, 0, 0, 0};
    RECTL box = so->rclBkGround;
    for (const GLYPHPOS& gp : s->gp) {
        RECTL r;
        if (gp.pgdf && gp.pgdf->pgb) {
            r = BitsBox(gp.pgdf->pgb);
        } else {
            GlyphEntry* e = LoadGlyph(s->font, gp.hg, kStringGlyphPixels);
            if (!e) continue;
            r = e->box;
        }
        auto at = [](LONG origin, LONG v) {
            return static_cast<LONG>(
                std::clamp<int64_t>(int64_t{origin} + v, INT32_MIN, INT32_MAX));
        };
        box.left = std::min(box.left, at(gp.ptl.x, r.left));
        box.top = std::min(box.top, at(gp.ptl.y, r.top));
        box.right = std::max(box.right, at(gp.ptl.x, r.right));
        box.bottom = std::max(box.bottom, at(gp.ptl.y, r.bottom));
    }
    return box;
}

void DeleteString(STROBJ* so) {
    Str* s = LookupStr(so);
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        Live().erase(s);
    }
    s->magic = 0;
    delete s;
}

void SetStringEnumBatch(STROBJ* so, ULONG glyphs) {
    if (Str* s = LookupStr(so)) {
        s->batch = glyphs;
        // A string handed out in batches has no single glyph array.
        so->pgp = glyphs && glyphs < s->gp.size() ? nullptr : s->gp.data();
    }
}

}  // namespace winplat::engine

using namespace winplat::engine;

WINPLAT_API ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                     PVOID* ppvGlyph) {
    Font* f = LookupFont(pfo);
    if (!f || !phg || !ppvGlyph || cGlyph == 0) return 0;
    if (iMode != FO_GLYPHBITS && iMode != FO_PATHOBJ) return 0;
    // One glyph per call, as drivers ask; its data stays valid with the font,
    // but for a bitmap too large to keep, which holds until the next call
    // (kept past the thread's own destructors: a driver may ask from an exit
    // handler).
    GlyphEntry& once = winplat::PerThread<GlyphEntry>();
    std::vector<uint64_t>().swap(once.bits);
    if (iMode == FO_PATHOBJ) {
        GlyphEntry* e = LoadGlyphPath(f, phg[0]);
        if (!e) return 0;
        static thread_local GLYPHDATA pathData;
        pathData = e->gd;
        pathData.gdf.ppo = e->path;
        *ppvGlyph = &pathData;
        return 1;
    }
    GlyphEntry* e = LoadGlyph(f, phg[0], kKeptGlyphPixels);
    if (!e) return 0;
    if (e->haveBits) {
        *ppvGlyph = &e->gd;
        return 1;
    }
    if (e->Pixels() > kMaxGlyphPixels) return 0;
    std::lock_guard<std::mutex> g(g_ftLock);
    if (!LoadSlot(f, phg[0]) || !RenderWhole(f->face, &once)) return 0;
    SetMetrics(&once, phg[0], f->face->glyph);
    *ppvGlyph = &once.gd;
    return 1;
}

WINPLAT_API ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg) {
    Font* f = LookupFont(pfo);
    if (!f) return 0;
    ULONG n = static_cast<ULONG>(f->face->num_glyphs);
    if (phg)
        for (ULONG i = 0; i < n; ++i) phg[i] = i;
    return n;
}

WINPLAT_API IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
    Font* f = LookupFont(pfo);
    return f ? reinterpret_cast<IFIMETRICS*>(f->ifi.data()) : nullptr;
}

WINPLAT_API PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile) {
    Font* f = LookupFont(pfo);
    if (!f) {
        if (pcjFile) *pcjFile = 0;
        return nullptr;
    }
    if (pcjFile) *pcjFile = static_cast<ULONG>(f->file->size());
    return const_cast<uint8_t*>(f->file->data());
}

WINPLAT_API XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
    Font* f = LookupFont(pfo);
    return f ? f->xform : nullptr;
}

WINPLAT_API void FONTOBJ_vGetInfo(FONTOBJ* pfo, ULONG cjSize, FONTINFO* pfi) {
    Font* f = LookupFont(pfo);
    if (!f || !pfi || cjSize < sizeof(FONTINFO)) return;
    FONTINFO fi{};
    fi.cjThis = sizeof(FONTINFO);
    fi.flCaps = 0;
    fi.cGlyphsSupported = static_cast<ULONG>(f->face->num_glyphs);
    LONG w = (pfo->cxMax + 7) / 8 + 1;
    fi.cjMaxGlyph1 = static_cast<ULONG>(offsetof(GLYPHBITS, aj) + w * (f->emHeight * 2));
    std::memcpy(pfi, &fi, sizeof(fi));
}

WINPLAT_API void STROBJ_vEnumStart(STROBJ* pstro) {
    if (Str* s = LookupStr(pstro)) s->next = 0;
}

WINPLAT_API BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
    Str* s = LookupStr(pstro);
    if (!s || !pc || !ppgpos) return FALSE;
    size_t left = s->gp.size() - std::min(s->next, s->gp.size());
    size_t n = s->batch ? std::min<size_t>(s->batch, left) : left;
    *pc = static_cast<ULONG>(n);
    *ppgpos = n ? s->gp.data() + s->next : nullptr;
    s->next += n;
    return s->next < s->gp.size();
}

WINPLAT_API DWORD STROBJ_dwGetCodePage(STROBJ* /*pstro*/) {
    return 0;
}

WINPLAT_API BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                            RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                            BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    Str* s = LookupStr(pstro);
    if (!LookupSurface(pso) || !s || !pboFore) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    (void)pfo;
    if (prclOpaque && pboOpaque &&
        !Compose(pso, pco, *prclOpaque, nullptr, nullptr, pboOpaque, pptlOrg, 0xF0F0))
        return FALSE;
    // Each glyph with its bitmap, or, for one too large to render whole, the
    // box that holds it: that one is drawn where it shows alone.
    struct Placed {
        POINTL at;
        GLYPHBITS* gb;
        HGLYPH hg;
        POINTL origin;
        RECTL r;
    };
    std::vector<Placed> glyphs;
    RECTL box{0, 0, 0, 0};
    bool any = false;
    for (const GLYPHPOS& gp : s->gp) {
        GLYPHBITS* gb = gp.pgdf ? gp.pgdf->pgb : nullptr;
        RECTL r;
        if (gb) {
            r = BitsBox(gb);
        } else {
            GlyphEntry* e = LoadGlyph(s->font, gp.hg, kStringGlyphPixels);
            if (!e) continue;
            gb = e->haveBits ? e->gd.gdf.pgb : nullptr;
            r = gb ? BitsBox(gb) : e->box;
        }
        r = RECTL{gp.ptl.x + r.left, gp.ptl.y + r.top, gp.ptl.x + r.right, gp.ptl.y + r.bottom};
        box = any ? RECTL{std::min(box.left, r.left), std::min(box.top, r.top),
                          std::max(box.right, r.right), std::max(box.bottom, r.bottom)}
                  : r;
        any = true;
        glyphs.push_back({POINTL{r.left, r.top}, gb, gp.hg, gp.ptl, r});
    }
    ULONG r2 = (mix & 0xFF) ? (mix & 0xFF) : R2_COPYPEN;
    if (any) {
        RECTL area = Intersect(box, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
        if (pco && pco->iDComplexity != DC_TRIVIAL) area = Intersect(area, pco->rclBounds);
        if (!IsEmpty(area)) {
            TempBitmap m(area.right - area.left, area.bottom - area.top, BMF_1BPP);
            if (!m) return FALSE;
            // A glyph up to a few times the surface is rendered whole and kept
            // (a page's bands draw it again), so that a band shows the pixels
            // the whole page would; only one far larger than the surface is
            // rendered in parts.
            const uint64_t surface = uint64_t(std::max<LONG>(pso->sizlBitmap.cx, 0)) *
                                     uint64_t(std::max<LONG>(pso->sizlBitmap.cy, 0));
            const uint64_t wholeUpTo =
                std::min(kKeptGlyphPixels, std::max(kStringGlyphPixels, 4 * surface));
            for (Placed g : glyphs) {
                if (!g.gb) {
                    const RECTL part = Intersect(g.r, area);
                    if (IsEmpty(part)) continue;
                    GlyphEntry* e = LoadGlyph(s->font, g.hg, wholeUpTo);
                    if (!e) continue;
                    if (!e->haveBits) {
                        DrawGlyphPart(s->font, g.hg, g.origin, part, m.so, area);
                        continue;
                    }
                    g.gb = e->gd.gdf.pgb;
                    g.at = POINTL{g.origin.x + g.gb->ptlOrigin.x, g.origin.y + g.gb->ptlOrigin.y};
                }
                // The part of the glyph inside the area, a row of bits at a time.
                LONG row = (g.gb->sizlBitmap.cx + 7) / 8;
                LONG x0 = std::max(g.at.x, area.left);
                LONG x1 = std::min(g.at.x + g.gb->sizlBitmap.cx, area.right);
                if (x0 >= x1) continue;
                const LONG y0 = std::max<LONG>(0, area.top - g.at.y);
                const LONG y1 = std::min<LONG>(g.gb->sizlBitmap.cy, area.bottom - g.at.y);
                for (LONG y = y0; y < y1; ++y) {
                    LONG ty = g.at.y + y;
                    BYTE* out = static_cast<BYTE*>(m.so->pvScan0) +
                                static_cast<ptrdiff_t>(ty - area.top) * m.so->lDelta;
                    rows::OrBits(g.gb->aj + static_cast<ptrdiff_t>(y) * row, x0 - g.at.x, x1 - x0,
                                 out, x0 - area.left);
                }
            }
            if (!Compose(pso, pco, area, m.so, nullptr, pboFore, pptlOrg,
                         0xAA00 | Rop3FromRop2(r2)))
                return FALSE;
        }
    }
    // Underlines and strike-outs: rectangles up to an all-zero one.
    for (RECTL* r = prclExtra; r && (r->left | r->top | r->right | r->bottom); ++r)
        if (!Compose(pso, pco, *r, nullptr, nullptr, pboFore, pptlOrg, 0xF0F0)) return FALSE;
    return TRUE;
}
