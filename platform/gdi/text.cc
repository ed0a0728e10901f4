// Text: faces chosen from the font catalogue (fonts.h), metrics in logical
// units, and ExtTextOut through the engine's font and string objects.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "../engine/font_files.h"
#include "fonts.h"
#include "internal.h"
#include "internal/font_codes.h"
#include "internal/text.h"

namespace winplat::gdi {
namespace {

std::recursive_mutex g_fontLock;

FT_Library Lib() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) l = nullptr;
        return l;
    }();
    return lib;
}

struct Resolved {
    std::string file;
    long index = 0;
    FLONG sims = 0;
    bool ok = false;
};

Resolved Resolve(const LOGFONTW& lf) {
    Resolved r;
    if (auto c = fonts::Choose(lf)) {
        r.file = c->face.file;
        r.index = c->face.index;
        r.sims = c->sims;
        r.ok = true;
    }
    return r;
}

// An FT face per file and index for metrics and the screen's hinted
// advances, opened again when the file there is another version than the one
// it was opened on, and closed when a memory font is removed.
struct MetricsFaceEntry {
    FT_Face face = nullptr;
    std::optional<engine::FontFileStamp> stamp;
};

std::map<std::pair<std::string, long>, MetricsFaceEntry>& MetricsFaces() {
    static auto* faces = new std::map<std::pair<std::string, long>, MetricsFaceEntry>;
    return *faces;
}

// The hinted advances known of a metrics face, by em height in pixels and
// bold simulation, then glyph; they go with the face.
using HintedWidths = std::map<std::pair<LONG, bool>, std::map<FT_UInt, int>>;
std::map<FT_Face, HintedWidths>& HintedWidthsOf() {
    static auto* widths = new std::map<FT_Face, HintedWidths>;
    return *widths;
}

void CloseMetricsFace(FT_Face f) {
    if (!f) return;
    HintedWidthsOf().erase(f);
    FT_Done_Face(f);
}

FT_Face MetricsFace(const std::string& file, long index) {
    const std::optional<engine::FontFileStamp> stamp = engine::FontFileStampOf(file);
    auto& faces = MetricsFaces();
    const auto key = std::make_pair(file, index);
    auto it = faces.find(key);
    if (it != faces.end()) {
        // A file that cannot be looked at now keeps the face it had.
        if (!stamp || it->second.stamp == stamp) return it->second.face;
        CloseMetricsFace(it->second.face);
        faces.erase(it);
    }
    FT_Face f = nullptr;
    if (FT_New_Face(Lib(), file.c_str(), index, &f)) f = nullptr;
    faces[key] = MetricsFaceEntry{f, stamp};
    return f;
}

// Closes the metrics faces of a file, with their hinted advances.
void ForgetMetricsFaces(const std::string& file) {
    auto& faces = MetricsFaces();
    for (auto it = faces.lower_bound(std::make_pair(file, LONG_MIN));
         it != faces.end() && it->first.first == file;) {
        CloseMetricsFace(it->second.face);
        it = faces.erase(it);
    }
}

struct FontMetrics {
    double em = 12;  // logical
    double upem = 2048;
    double ascent = 0, descent = 0, lineGap = 0, avg = 0, maxAdv = 0;  // logical
    double widthScale = 1;
    double ulPos = 0, ulSize = 0, soPos = 0, soSize = 0;  // logical, positive up
    FT_Face face = nullptr;
    Resolved res;
};

bool GetMetrics(const LOGFONTW& lf, FontMetrics& m) {
    m.res = Resolve(lf);
    if (!m.res.ok) return false;
    m.face = MetricsFace(m.res.file, m.res.index);
    if (!m.face) return false;
    FT_Face f = m.face;
    m.upem = f->units_per_EM ? f->units_per_EM : 2048;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    double asc = os2 && os2->usWinAscent ? os2->usWinAscent : f->ascender;
    double desc = os2 && os2->usWinDescent ? os2->usWinDescent : -f->descender;
    double lh = std::fabs(static_cast<double>(lf.lfHeight));
    if (lf.lfHeight < 0)
        m.em = lh;
    else if (lf.lfHeight > 0)
        m.em = lh * m.upem / std::max(1.0, asc + desc);
    else
        m.em = 12;
    double k = m.em / m.upem;
    m.ascent = asc * k;
    m.descent = desc * k;
    m.lineGap = os2 ? std::max(0.0, (static_cast<double>(os2->sTypoLineGap) -
                                     ((asc + desc) - (os2->sTypoAscender - os2->sTypoDescender))) *
                                        k)
                    : 0;
    m.avg = (os2 && os2->xAvgCharWidth ? os2->xAvgCharWidth : m.upem / 2) * k;
    m.widthScale = lf.lfWidth > 0 && m.avg > 0 ? lf.lfWidth / m.avg : 1;
    m.avg *= m.widthScale;
    m.maxAdv = f->max_advance_width * k * m.widthScale;
    m.ulPos = f->underline_position * k;
    m.ulSize = std::max<double>(f->underline_thickness, m.upem / 20.0) * k;
    m.soPos = (os2 && os2->yStrikeoutPosition ? os2->yStrikeoutPosition : m.upem * 0.26) * k;
    m.soSize = (os2 && os2->yStrikeoutSize ? os2->yStrikeoutSize : m.upem / 20.0) * k;
    return true;
}

// Unhinted advance of a character (or glyph index) in logical units.
double Advance(const FontMetrics& m, UINT c, bool glyphIndex) {
    FT_UInt gi = glyphIndex ? c : fontcodes::GlyphOfChar(m.face, c);
    FT_Fixed adv = 0;
    if (gi >= static_cast<FT_UInt>(m.face->num_glyphs)) gi = 0;
    if (FT_Load_Glyph(m.face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return 0;
    adv = m.face->glyph->advance.x;
    return adv * m.em / m.upem * m.widthScale;
}

// A screen's text is laid out as GDI lays it out there: each character
// advances by its own hinted width, whole device pixels, with no kerning, so
// that a string's extent is the sum of its characters' widths and every glyph
// starts where the hinted glyph before it ends. Design widths rounded along
// the string would draw a hinted glyph wider than the room they give it, and a
// space after it would shrink to a pixel. Printers lay text out by design
// widths, and so do recordings and a memory DC at a printer's resolution (a
// page drawn for a printer), so that it draws what its printer draws.
struct PixelLayout {
    bool on = false;
    double scale = 1;  // device pixels per logical unit
    LONG emPx = 0;
};

PixelLayout PixelLayoutOf(const DCObj& dc, const LOGFONTW& lf, const FontMetrics& m) {
    PixelLayout p;
    constexpr int kScreenDpi = 96;
    const bool screen =
        (dc.type == DCObj::Type::Memory || (dc.type == DCObj::Type::Info && !dc.device)) &&
        dc.dpiX == kScreenDpi && dc.dpiY == kScreenDpi;
    if (!screen || lf.lfEscapement != 0 || m.widthScale != 1) return p;
    const Mat full = FullMat(dc);
    const double sx = std::fabs(full.m11), sy = std::fabs(full.m22);
    if (full.m12 != 0 || full.m21 != 0 || sx <= 0 || std::fabs(sx - sy) > 1e-9 * sx) return p;
    const double em = m.em * sx;
    if (!std::isfinite(em) || em < 1 || em > 4000) return p;
    p.on = true;
    p.scale = sx;
    p.emPx = DeviceLong(em);
    return p;
}

// The hinted advance of a glyph in whole pixels, as the engine renders it on
// a screen (hinted for a monochrome target, emboldened for a simulated bold);
// the design width rounded when the glyph cannot be hinted. The glyph is
// hinted in the metrics face: its size is set here before every hinted load,
// and the metrics read it unscaled (FT_LOAD_NO_SCALE), which no size changes.
int HintedAdvance(const FontMetrics& m, LONG emPx, FT_UInt gi) {
    const bool bold = (m.res.sims & FO_SIM_BOLD) != 0;
    auto& known = HintedWidthsOf()[m.face][std::make_pair(emPx, bold)];
    if (auto it = known.find(gi); it != known.end()) return it->second;
    FT_Face f = m.face;
    int adv = DeviceLong(Advance(m, gi, true) / m.em * emPx);
    if (!FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(emPx)) &&
        !FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) {
        if (bold) FT_GlyphSlot_Embolden(f->glyph);
        adv = DeviceLong(f->glyph->advance.x / 64.0);
    }
    known.emplace(gi, adv);
    return adv;
}

// A character's advance in logical units as the DC lays text out.
double LayoutAdvance(const PixelLayout& p, const FontMetrics& m, UINT c, bool glyphIndex) {
    if (!p.on) return Advance(m, c, glyphIndex);
    FT_UInt gi = glyphIndex ? c : fontcodes::GlyphOfChar(m.face, c);
    if (gi >= static_cast<FT_UInt>(m.face->num_glyphs)) gi = 0;
    return HintedAdvance(m, p.emPx, gi) / p.scale;
}

// The key of a realisation's file: the version of the file, so that a file
// written again or replaced is realised anew.
std::string StampKey(const engine::FontFileStamp& s) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "|%llu|%llu|%lld|%lld.%09ld|%lld.%09ld",
                  static_cast<unsigned long long>(s.dev), static_cast<unsigned long long>(s.ino),
                  static_cast<long long>(s.size), static_cast<long long>(s.mtimeSec), s.mtimeNsec,
                  static_cast<long long>(s.ctimeSec), s.ctimeNsec);
    // A path holds no NUL: it ends the path's part of the key.
    return s.path + std::string(1, '\0') + buf;
}

// The printer's realisation of a font (a version of a face file, size,
// transform, simulations), made on first use and kept by the DC after the
// font object that asked for it is deleted, so that the same request later
// in the document finds the same realisation with the same iUniq, and the
// driver's downloaded font with it. They go when the document ends: the
// driver removes its downloaded fonts from the printer then, and the next
// document downloads again whatever it keeps. The DC keeps the 64
// realisations used last; the one left unused longest goes when a 65th is
// made, told to the driver (DrvDestroyFont) when the page ends, since the
// page's recorded calls may still draw with it.
FONTOBJ* PrinterFont(DCObj& dc, const std::string& file, ULONG index, LONG emPx, const XFORML* xf,
                     FLONG sims) {
    constexpr size_t kMaxPrinterFonts = 64;
    char buf[160];
    std::snprintf(
        buf, sizeof buf, "|%lu|%ld|%d|%lu|%a|%a|%a|%a", static_cast<unsigned long>(index),
        static_cast<long>(emPx), dc.dpiY, static_cast<unsigned long>(sims),
        xf ? static_cast<double>(xf->eM11) : 1.0, xf ? static_cast<double>(xf->eM12) : 0.0,
        xf ? static_cast<double>(xf->eM21) : 0.0, xf ? static_cast<double>(xf->eM22) : 1.0);
    auto& fonts = dc.printerFonts;
    if (const auto now = engine::FontFileStampOf(file)) {
        const std::string key = StampKey(*now) + buf;
        for (auto it = fonts.begin(); it != fonts.end(); ++it)
            if (it->first == key) {
                // Used again: now the last to go.
                std::rotate(it, it + 1, fonts.end());
                return fonts.back().second;
            }
    }
    FONTOBJ* fo = engine::CreateFont(file, index, emPx, 0, xf, dc.dpiY, sims);
    if (!fo) return nullptr;
    if (fonts.size() >= kMaxPrinterFonts) {
        FONTOBJ* old = fonts.front().second;
        fonts.erase(fonts.begin());
        dc.pageCleanup.push_back([old] { engine::DeleteFont(old); });
    }
    // Kept under the version its bytes are of, which may be newer than the
    // one looked for; bytes of no regular file are not found again.
    const auto made = engine::FontStamp(fo);
    fonts.emplace_back(made ? StampKey(*made) + buf : std::string(), fo);
    return fo;
}

std::shared_ptr<FontObj> CurrentFont(const DCObj& dc) {
    auto f = LookupAs<FontObj>(dc.st.font, Kind::Font);
    return f ? f : LookupAs<FontObj>(Stock(SYSTEM_FONT), Kind::Font);
}

}  // namespace

// Adds a font held in memory to the faces text can use.
bool AddMemoryFont(const void* data, size_t size, std::string& path) {
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    char tmpl[] = "/tmp/winplat-memfont-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    path = tmpl;
    if (!ok || !fonts::AddMemoryFile(path)) {
        std::remove(tmpl);
        return false;
    }
    return true;
}

void RemoveMemoryFont(const std::string& path) {
    // Not while text is drawn with it.
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    fonts::RemoveMemoryFile(path);
    // Its faces, widths and identities go with it: a later memory font may
    // be given the same path, and is another font.
    ForgetMetricsFaces(path);
    engine::ForgetFontFile(path);
    std::remove(path.c_str());
}

// Adds the outlines of a run's glyphs to a path, each at its device origin.
void AddGlyphOutlines(DPath& path, FONTOBJ* fo, const std::u16string& text, bool glyphIndex,
                      const std::vector<Pt>& at) {
    STROBJ* str = glyphIndex
                      ? engine::CreateGlyphString(fo, std::vector<HGLYPH>(text.begin(), text.end()),
                                                  POINTL{0, 0}, nullptr)
                      : engine::CreateString(fo, text, POINTL{0, 0}, nullptr);
    if (!str) return;
    std::vector<HGLYPH> glyphs;
    STROBJ_vEnumStart(str);
    for (BOOL more = TRUE; more;) {
        ULONG count = 0;
        GLYPHPOS* gp = nullptr;
        more = STROBJ_bEnum(str, &count, &gp);
        if (count == 0 || !gp) break;
        for (ULONG k = 0; k < count; ++k) glyphs.push_back(gp[k].hg);
    }
    engine::DeleteString(str);
    for (size_t i = 0; i < glyphs.size() && i < at.size(); ++i) {
        HGLYPH hg = glyphs[i];
        GLYPHDATA* gd = nullptr;
        if (FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd ||
            !gd->gdf.ppo)
            continue;
        auto place = [&](const POINTFIX& p) {
            return Pt{at[i].x + p.x / 16.0, at[i].y + p.y / 16.0};
        };
        PATHOBJ* po = gd->gdf.ppo;
        PATHOBJ_vEnumStart(po);
        for (BOOL more = TRUE; more;) {
            PATHDATA pd{};
            more = PATHOBJ_bEnum(po, &pd);
            if (!pd.pptfx) break;
            ULONG k = 0;
            if ((pd.flags & PD_BEGINSUBPATH) && pd.count > 0) path.MoveTo(place(pd.pptfx[k++]));
            if (pd.flags & PD_BEZIERS) {
                for (; k + 2 < pd.count; k += 3)
                    path.BezierTo(place(pd.pptfx[k]), place(pd.pptfx[k + 1]),
                                  place(pd.pptfx[k + 2]));
            } else {
                for (; k < pd.count; ++k) path.LineTo(place(pd.pptfx[k]));
            }
            if (pd.flags & PD_CLOSEFIGURE) path.Close();
        }
    }
}

// Draws a run of characters (or glyph indexes) at a logical origin.
BOOL DrawText(DCObj& dc, int x, int y, UINT options, const RECT* rect, const std::u16string& text,
              const std::vector<double>* dxIn, const std::vector<double>* dyIn) {
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    auto font = CurrentFont(dc);
    FontMetrics m;
    if (!font || !GetMetrics(font->lf, m)) return FALSE;
    const LOGFONTW& lf = font->lf;
    bool glyphIndex = options & ETO_GLYPH_INDEX;
    size_t n = text.size();
    std::vector<double> adv(n), advY(n, 0);
    const PixelLayout layout = PixelLayoutOf(dc, lf, m);
    for (size_t i = 0; i < n; ++i) {
        adv[i] = dxIn ? (*dxIn)[i] : LayoutAdvance(layout, m, text[i], glyphIndex);
        if (dyIn) advY[i] = (*dyIn)[i];
    }
    double total = 0;
    for (double a : adv) total += a;

    Mat full = FullMat(dc);
    double th = lf.lfEscapement / 10.0 * M_PI / 180.0;
    // Baseline and "down" directions on an upright page, in logical units.
    double flip = full.Det() < 0 ? -1 : 1;
    Pt base{std::cos(th), -std::sin(th) * flip}, down{std::sin(th), std::cos(th) * flip};
    double ox = x, oy = y;
    if (dc.st.align & TA_UPDATECP) {
        ox = dc.st.curX;
        oy = dc.st.curY;
    }
    UINT h = dc.st.align & (TA_CENTER | TA_RIGHT);
    double shift = h == TA_CENTER ? -total / 2 : h == TA_RIGHT ? -total : 0;
    UINT v = dc.st.align & TA_BASELINE;
    double drop = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -m.descent : m.ascent;
    double bx = ox + base.x * shift + down.x * drop, by = oy + base.y * shift + down.y * drop;
    if (dc.st.align & TA_UPDATECP) {
        if (h == TA_LEFT) {
            dc.st.curX = ox + base.x * total;
            dc.st.curY = oy + base.y * total;
        } else if (h == TA_RIGHT) {
            dc.st.curX = ox - base.x * total;
            dc.st.curY = oy - base.y * total;
        }
    }
    if (dc.type == DCObj::Type::Meta) return TRUE;

    engine::ClipRef savedClip = dc.st.clip;
    bool clipped = false;
    auto rectPath = [&](double l, double t, double r, double b) {
        DPath p;
        p.MoveTo(ToDevice(dc, l, t));
        p.LineTo(ToDevice(dc, r, t));
        p.LineTo(ToDevice(dc, r, b));
        p.LineTo(ToDevice(dc, l, b));
        p.Close();
        return p;
    };
    auto solid = [&](COLORREF c) {
        auto b = std::make_shared<BrushObj>();
        b->color = c;
        return b;
    };
    // Between BeginPath and EndPath text draws nothing: the outlines of its
    // glyphs, underline and strike-out join the path, its background does not.
    auto fillWith = [&](const DPath& p, COLORREF c) {
        if (dc.inPath) return;
        HGDIOBJ h = Insert(solid(c));
        int rop = dc.st.rop2;
        dc.st.rop2 = R2_COPYPEN;
        FillDevicePath(dc, p, h, WINDING);
        dc.st.rop2 = rop;
        Remove(h);
    };
    if (rect && (options & ETO_OPAQUE) && rect->right > rect->left && rect->bottom > rect->top)
        fillWith(rectPath(rect->left, rect->top, rect->right, rect->bottom), dc.st.bk);
    if (rect && (options & ETO_CLIPPED)) {
        DPath p = rectPath(rect->left, rect->top, rect->right, rect->bottom);
        Region r;
        RECTL surface{0, 0, dc.width, dc.height};
        PathToRegion(p, WINDING, r, &surface);
        engine::ClipRef box = engine::MakeRegionClip(r);
        dc.st.clip = dc.st.clip ? CombineClips(dc.st.clip, box, RGN_AND) : box;
        clipped = true;
    }
    auto corner = [&](double along, double dn) {
        return ToDevice(dc, bx + base.x * along + down.x * dn, by + base.y * along + down.y * dn);
    };
    if (dc.st.bkMode == OPAQUE && !(options & ETO_OPAQUE) && n) {
        DPath p;
        p.MoveTo(corner(0, -m.ascent));
        p.LineTo(corner(total, -m.ascent));
        p.LineTo(corner(total, m.descent));
        p.LineTo(corner(0, m.descent));
        p.Close();
        fillWith(p, dc.st.bk);
    }

    // The glyphs' transform from an upright em square (y down) to the device.
    double r11 = std::cos(th) * m.widthScale, r12 = -std::sin(th) * m.widthScale,
           r21 = std::sin(th), r22 = std::cos(th);
    double f11 = r11, f12 = r12 * flip, f21 = r21, f22 = r22 * flip;
    double g11 = f11 * full.m11 + f12 * full.m21, g12 = f11 * full.m12 + f12 * full.m22;
    double g21 = f21 * full.m11 + f22 * full.m21, g22 = f21 * full.m12 + f22 * full.m22;
    double s = std::sqrt(std::fabs(g11 * g22 - g12 * g21) / std::max(1e-9, m.widthScale));
    LONG emPx = DeviceLong(m.em * s);
    BOOL ok = TRUE;
    // Text wholly off the surface is not laid out at all.
    bool visible = true;
    if (SURFOBJ* so = TargetSurface(dc)) {
        // A printer's surface may be one band of the page; the device draws
        // the page's text into every band in turn, so the page is the area.
        const bool page = dc.type == DCObj::Type::Printer;
        const LONG areaW = page ? dc.width : so->sizlBitmap.cx;
        const LONG areaH = page ? dc.height : so->sizlBitmap.cy;
        DPath box;
        box.MoveTo(corner(-m.maxAdv, -m.ascent * 2));
        box.LineTo(corner(total + m.maxAdv, -m.ascent * 2));
        box.LineTo(corner(total + m.maxAdv, m.descent * 2));
        box.LineTo(corner(-m.maxAdv, m.descent * 2));
        RECTL b = box.DeviceBounds();
        visible = b.right > 0 && b.bottom > 0 && b.left < areaW && b.top < areaH;
    }
    // Any em the engine realises is drawn: the engine draws a glyph larger
    // than the surface only where it shows, so a large one costs what the
    // page it touches costs.
    if (n && visible && emPx >= 1 && emPx <= engine::kMaxFontEmPixels && std::isfinite(s)) {
        XFORML xf{static_cast<FLOATL>(g11 / s),
                  static_cast<FLOATL>(g12 / s),
                  static_cast<FLOATL>(g21 / s),
                  static_cast<FLOATL>(g22 / s),
                  0,
                  0};
        bool plain = std::fabs(xf.eM11 - 1) < 1e-3 && std::fabs(xf.eM22 - 1) < 1e-3 &&
                     std::fabs(xf.eM12) < 1e-3 && std::fabs(xf.eM21) < 1e-3;
        // A memory DC's engine font lives for this call; a printer's device
        // keeps its realisations, as a driver's font cache expects of the
        // same font drawn again (one font object, one iUniq).
        FONTOBJ* fo = nullptr;
        const bool printer = dc.type == DCObj::Type::Printer;
        // Device origins of each glyph.
        std::vector<Pt> at(n);
        double pen = 0, penY = 0;
        for (size_t i = 0; i < n; ++i) {
            at[i] = corner(pen, penY);
            pen += adv[i];
            penY -= advY[i];
        }
        if (dc.inPath) {
            if (FONTOBJ* outlines =
                    engine::CreateFont(m.res.file, static_cast<ULONG>(m.res.index), emPx, 0,
                                       plain ? nullptr : &xf, dc.dpiY, m.res.sims)) {
                AddGlyphOutlines(dc.path, outlines, text, glyphIndex, at);
                engine::DeleteFont(outlines);
            }
        } else if (printer) {
            fo = PrinterFont(dc, m.res.file, static_cast<ULONG>(m.res.index), emPx,
                             plain ? nullptr : &xf, m.res.sims);
        } else {
            fo = engine::CreateFont(m.res.file, static_cast<ULONG>(m.res.index), emPx, 0,
                                    plain ? nullptr : &xf, dc.dpiY, m.res.sims);
        }
        if (fo) {
            bool horizontal = plain && !dyIn;
            auto clip = EffectiveClip(dc);
            BRUSHOBJ* fore = SolidColorBrush(dc, dc.st.text, true);
            std::vector<std::function<void()>> cleanup;
            if (!printer) cleanup.push_back([fo] { engine::DeleteFont(fo); });
            cleanup.push_back([fore] { engine::DeleteBrush(fore); });
            SURFOBJ* so = TargetSurface(dc);
            CLIPOBJ* co = nullptr;
            if (dc.type == DCObj::Type::Memory) {
                co = engine::CreateClip(clip, POINTL{0, 0}, RECTL{0, 0, dc.width, dc.height});
                cleanup.push_back([co] { engine::DeleteClip(co); });
            }
            MIX mix = static_cast<MIX>(dc.st.rop2 | (dc.st.rop2 << 8));
            auto draw = [&](size_t from, size_t count, const std::vector<LONG>* advances) {
                POINTL org{DeviceLong(at[from].x), DeviceLong(at[from].y)};
                std::u16string part = text.substr(from, count);
                if (dc.type == DCObj::Type::Printer) {
                    if (!dc.device || !dc.inPage) return;
                    const engine::ClipArg c = clip;
                    if (advances) {
                        ok = (glyphIndex ? dc.device->TextOutGlyphs(
                                               fo, std::vector<HGLYPH>(part.begin(), part.end()),
                                               org, c, fore, nullptr, nullptr, mix, advances)
                                         : dc.device->TextOut(fo, part, org, c, fore, nullptr,
                                                              nullptr, mix, advances)) &&
                             ok;
                        return;
                    }
                    // A run that is not horizontal goes a glyph a call, each at its place.
                    for (size_t k = 0; k < count; ++k) {
                        POINTL o{DeviceLong(at[from + k].x), DeviceLong(at[from + k].y)};
                        ok = (glyphIndex ? dc.device->TextOutGlyphs(fo, {part[k]}, o, c, fore,
                                                                    nullptr, nullptr, mix)
                                         : dc.device->TextOut(fo, part.substr(k, 1), o, c, fore,
                                                              nullptr, nullptr, mix)) &&
                             ok;
                    }
                    return;
                }
                STROBJ* str = glyphIndex ? engine::CreateGlyphString(
                                               fo, std::vector<HGLYPH>(part.begin(), part.end()),
                                               org, advances)
                                         : engine::CreateString(fo, part, org, advances);
                if (!str) return;
                ok = EngTextOut(so, str, fo, co, nullptr, nullptr, fore, nullptr, &org, mix) && ok;
                engine::DeleteString(str);
            };
            if (clip && clip->rects.empty()) {
            } else if (horizontal) {
                std::vector<LONG> a(n);
                for (size_t i = 0; i < n; ++i) {
                    double next = i + 1 < n ? at[i + 1].x : at[i].x + adv[i] * s;
                    a[i] = DeviceLong(next) - DeviceLong(at[i].x);
                }
                draw(0, n, &a);
            } else {
                for (size_t i = 0; i < n; ++i) draw(i, 1, nullptr);
            }
            if (dc.type == DCObj::Type::Printer)
                for (auto& f : cleanup) dc.pageCleanup.push_back(std::move(f));
            else
                for (auto& f : cleanup) f();
        }
    }
    if (lf.lfUnderline || lf.lfStrikeOut) {
        for (int k = 0; k < 2; ++k) {
            if (k == 0 && !lf.lfUnderline) continue;
            if (k == 1 && !lf.lfStrikeOut) continue;
            double pos = k == 0 ? m.ulPos : m.soPos, size = k == 0 ? m.ulSize : m.soSize;
            double top = -(pos + size / 2), bottom = -(pos - size / 2);
            DPath p;
            p.MoveTo(corner(0, top));
            p.LineTo(corner(total, top));
            p.LineTo(corner(total, bottom));
            p.LineTo(corner(0, bottom));
            p.Close();
            if (dc.inPath)
                dc.path.figs.push_back(p.figs.front());
            else
                fillWith(p, dc.st.text);
        }
    }
    if (clipped) dc.st.clip = savedClip;
    return ok;
}

// Logical advances of a string with the DC's font, for recording.
std::vector<INT> TextAdvances(DCObj& dc, const std::u16string& text, bool glyphIndex) {
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    std::vector<INT> out;
    auto font = CurrentFont(dc);
    FontMetrics m;
    if (!font || !GetMetrics(font->lf, m)) return std::vector<INT>(text.size(), 0);
    double pos = 0;
    LONG prev = 0;
    for (char16_t c : text) {
        pos += Advance(m, c, glyphIndex);
        LONG r = LogicalLong(pos);
        out.push_back(r - prev);
        prev = r;
    }
    return out;
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

namespace {
std::u16string FromAnsi(LPCSTR s, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
    return out;
}

void RecordText(DCObj& dc, int x, int y, UINT options, const RECT* r, const std::u16string& text,
                const INT* dx) {
    std::vector<INT> adv;
    size_t nd = text.size() * ((options & ETO_PDY) ? 2 : 1);
    if (dx)
        adv.assign(dx, dx + nd);
    else {
        adv = TextAdvances(dc, text, options & ETO_GLYPH_INDEX);
        options &= ~static_cast<UINT>(ETO_PDY);
        nd = adv.size();
    }
    size_t strBytes = (text.size() * 2 + 3) & ~size_t{3};
    EMREXTTEXTOUTW e{};
    e.iGraphicsMode = static_cast<DWORD>(dc.st.gm);
    e.emrtext.ptlReference = POINTL{x, y};
    e.emrtext.nChars = static_cast<DWORD>(text.size());
    e.emrtext.offString = sizeof e;
    e.emrtext.fOptions = options;
    e.emrtext.rcl = r ? *r : RECTL{0, 0, -1, -1};
    e.emrtext.offDx = static_cast<DWORD>(sizeof e + strBytes);
    double total = 0;
    for (size_t i = 0; i < text.size(); ++i)
        total += adv[i * (nd / std::max<size_t>(1, text.size()))];
    Pt a = ToDevice(dc, x, y), b = ToDevice(dc, x + total, y);
    double pad = 4 * std::fabs(FullMat(dc).m22) * 20 + 4;
    e.rclBounds = RECTL{DeviceLong(std::min(a.x, b.x) - pad, Rounding::Truncate),
                        DeviceLong(std::min(a.y, b.y) - pad, Rounding::Truncate),
                        DeviceLong(std::max(a.x, b.x) + pad, Rounding::Truncate),
                        DeviceLong(std::max(a.y, b.y) + pad, Rounding::Truncate)};
    std::vector<BYTE> body(sizeof e - 8 + strBytes + nd * 4);
    std::memcpy(body.data(), reinterpret_cast<BYTE*>(&e) + 8, sizeof e - 8);
    if (!text.empty()) std::memcpy(body.data() + sizeof e - 8, text.data(), text.size() * 2);
    if (nd) std::memcpy(body.data() + sizeof e - 8 + strBytes, adv.data(), nd * 4);
    dc.rec->Record(EMR_EXTTEXTOUTW, body.data(), body.size());
    dc.rec->Bound(e.rclBounds);
}
}  // namespace

WINPLAT_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* r, LPCWSTR s, UINT n,
                             const INT* dx) {
    auto dc = DCOf(hdc);
    if (!dc || (n && !s) || n > (1u << 20)) return FALSE;
    std::u16string text(s ? s : u"", s ? n : 0);
    if (dc->rec) RecordText(*dc, x, y, options, r, text, dx);
    std::vector<double> ddx, ddy;
    if (dx) {
        for (UINT i = 0; i < n; ++i) {
            if (options & ETO_PDY) {
                ddx.push_back(dx[2 * i]);
                ddy.push_back(dx[2 * i + 1]);
            } else {
                ddx.push_back(dx[i]);
            }
        }
    }
    const BOOL ok = DrawText(*dc, x, y, options, r, text, dx ? &ddx : nullptr,
                             (dx && (options & ETO_PDY)) ? &ddy : nullptr);
    LogCall("ExtTextOutW", hdc, ok);
    return ok;
}

WINPLAT_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* r, LPCSTR s, UINT n,
                             const INT* dx) {
    if (n && !s) return FALSE;
    std::u16string w = FromAnsi(s, n);
    return ExtTextOutW(hdc, x, y, options, r, w.c_str(), n, dx);
}

WINPLAT_API BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR s, int n) {
    if (n < 0) return FALSE;
    return ExtTextOutW(hdc, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

WINPLAT_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR s, int n) {
    if (n < 0) return FALSE;
    return ExtTextOutA(hdc, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

WINPLAT_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int n, LPSIZE size) {
    auto dc = DCOf(hdc);
    if (!dc || !size || n < 0 || (n && !s)) return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    auto font = CurrentFont(*dc);
    FontMetrics m;
    if (!GetMetrics(font->lf, m)) return FALSE;
    const PixelLayout layout = PixelLayoutOf(*dc, font->lf, m);
    double total = 0;
    for (int i = 0; i < n; ++i) total += LayoutAdvance(layout, m, s[i], false);
    size->cx = LogicalLong(total);
    size->cy = LogicalLong(std::round(m.ascent) + std::round(m.descent));
    return TRUE;
}

WINPLAT_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR s, int n, LPSIZE size) {
    if (n < 0 || (n && !s)) return FALSE;
    std::u16string w = FromAnsi(s, static_cast<size_t>(n));
    return GetTextExtentPoint32W(hdc, w.c_str(), n, size);
}

WINPLAT_API BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
    auto dc = DCOf(hdc);
    if (!dc || !tm) return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    auto font = CurrentFont(*dc);
    FontMetrics m;
    if (!GetMetrics(font->lf, m)) return FALSE;
    *tm = TEXTMETRICW{};
    tm->tmAscent = LogicalLong(m.ascent);
    tm->tmDescent = LogicalLong(m.descent);
    tm->tmHeight = LogicalLong(static_cast<double>(tm->tmAscent) + tm->tmDescent);
    tm->tmInternalLeading = LogicalLong(tm->tmHeight - std::round(m.em));
    tm->tmExternalLeading = LogicalLong(m.lineGap);
    tm->tmAveCharWidth = LogicalLong(m.avg);
    tm->tmMaxCharWidth = LogicalLong(m.maxAdv);
    tm->tmWeight = font->lf.lfWeight ? font->lf.lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = dc->dpiY;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = font->lf.lfItalic;
    tm->tmUnderlined = font->lf.lfUnderline;
    tm->tmStruckOut = font->lf.lfStrikeOut;
    // The low bit set means a variable pitch; 4 marks TrueType, 2 a vector font.
    bool fixed = FT_IS_FIXED_WIDTH(m.face);
    tm->tmPitchAndFamily =
        static_cast<BYTE>((fixed ? 0 : 1) | 2 | 4 | (font->lf.lfPitchAndFamily & 0xF0));
    tm->tmCharSet = font->lf.lfCharSet;
    return TRUE;
}

WINPLAT_API BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths) {
    auto dc = DCOf(hdc);
    if (!dc || !widths || last < first || last - first > 65535) return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_fontLock);
    auto font = CurrentFont(*dc);
    FontMetrics m;
    if (!GetMetrics(font->lf, m)) return FALSE;
    const PixelLayout layout = PixelLayoutOf(*dc, font->lf, m);
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = LogicalLong(LayoutAdvance(layout, m, c, false));
    return TRUE;
}

WINPLAT_API int GetTextFaceW(HDC hdc, int n, LPWSTR face) {
    auto dc = DCOf(hdc);
    if (!dc) return 0;
    auto font = CurrentFont(*dc);
    int len = 0;
    while (len < LF_FACESIZE && font->lf.lfFaceName[len]) ++len;
    if (!face) return len + 1;
    if (n <= 0) return 0;
    int k = std::min(len, n - 1);
    std::memcpy(face, font->lf.lfFaceName, static_cast<size_t>(k) * 2);
    face[k] = 0;
    return k + 1;
}

namespace {

// Copies at most cap - 1 characters and the terminator.
void CopyName(const std::u16string& from, WCHAR* to, size_t cap) {
    const size_t n = std::min(from.size(), cap - 1);
    std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n), to);
    to[n] = 0;
}

// The name a caller passed, as far as a LOGFONT face name holds it.
std::u16string AskedName(LPCWSTR s) {
    std::u16string out;
    for (size_t i = 0; s && i < LF_FACESIZE - 1 && s[i]; ++i) out.push_back(s[i]);
    return out;
}

void Describe(const fonts::EnumFace& f, BYTE charset, ENUMLOGFONTW& elf, NEWTEXTMETRICW& tm) {
    elf = ENUMLOGFONTW{};
    tm = NEWTEXTMETRICW{};
    LOGFONTW& lf = elf.elfLogFont;
    // A TrueType face is described at its em size, in font units.
    lf.lfHeight = f.ascent + f.descent;
    lf.lfWidth = f.avgWidth;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic ? 1 : 0;
    lf.lfCharSet = charset;
    lf.lfOutPrecision = 3;  // OUT_STROKE_PRECIS, as for every TrueType face
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = static_cast<BYTE>(f.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH);
    CopyName(f.family, lf.lfFaceName, LF_FACESIZE);
    CopyName(f.full, elf.elfFullName, LF_FULLFACESIZE);
    CopyName(f.style, elf.elfStyle, LF_FACESIZE);
    tm.tmHeight = f.ascent + f.descent;
    tm.tmAscent = f.ascent;
    tm.tmDescent = f.descent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - static_cast<LONG>(f.em));
    tm.tmAveCharWidth = f.avgWidth;
    tm.tmMaxCharWidth = f.maxWidth;
    tm.tmWeight = f.weight;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic;
    // The low bit set means a variable pitch; 4 marks TrueType, 2 a vector font.
    tm.tmPitchAndFamily = static_cast<BYTE>((f.fixedPitch ? 0 : 1) | 2 | 4);
    tm.tmCharSet = charset;
    tm.ntmFlags = (f.italic ? NTM_ITALIC : 0) | (f.weight >= FW_BOLD ? NTM_BOLD : 0);
    if (!tm.ntmFlags) tm.ntmFlags = NTM_REGULAR;
    tm.ntmSizeEM = f.em;
    tm.ntmCellHeight = static_cast<UINT>(tm.tmHeight);
    tm.ntmAvgWidth = static_cast<UINT>(std::max(0, f.avgWidth));
}

}  // namespace

WINPLAT_API int EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lparam) {
    if (!DCOf(hdc) || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::vector<fonts::EnumFace> faces = fonts::EnumerableFaces();
    const std::u16string asked = AskedName(family);
    // Which faces are told: without a name the first face of each family;
    // with one every face of that family, or when no family has that name,
    // every face of that full name.
    std::vector<const fonts::EnumFace*> told;
    if (asked.empty()) {
        std::vector<std::u16string> seen;
        for (const fonts::EnumFace& f : faces) {
            const std::u16string name = f.family.substr(0, LF_FACESIZE - 1);
            if (std::none_of(seen.begin(), seen.end(), [&](const std::u16string& s) {
                    return winplat::EqualNoCase(s, name);
                })) {
                seen.push_back(name);
                told.push_back(&f);
            }
        }
    } else {
        for (const fonts::EnumFace& f : faces)
            if (winplat::EqualNoCase(f.family.substr(0, LF_FACESIZE - 1), asked))
                told.push_back(&f);
        if (told.empty())
            for (const fonts::EnumFace& f : faces)
                if (winplat::EqualNoCase(f.full.substr(0, LF_FACESIZE - 1), asked))
                    told.push_back(&f);
    }
    int last = 1;
    for (const fonts::EnumFace* f : told) {
        // One entry a family names it once; by name, once per character set.
        const size_t sets = asked.empty() ? 1 : f->charsets.size();
        for (size_t k = 0; k < sets; ++k) {
            ENUMLOGFONTW elf;
            NEWTEXTMETRICW tm;
            Describe(*f, f->charsets[k], elf, tm);
            last = proc(&elf.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&tm),
                        TRUETYPE_FONTTYPE, lparam);
            if (last == 0) return 0;
        }
    }
    return last;
}

namespace {
struct MemFont : Object {
    MemFont() : Object(Kind::MemFont) {}
    ~MemFont() override {
        if (!path.empty()) RemoveMemoryFont(path);
    }
    std::string path;
};
}  // namespace

WINPLAT_API HANDLE AddFontMemResourceEx(PVOID data, DWORD cb, PVOID reserved, DWORD* installed) {
    if (!data || cb == 0 || reserved || !installed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<MemFont>();
    if (!AddMemoryFont(data, cb, f->path)) {
        f->path.clear();
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    *installed = 1;
    return Insert(f);
}

WINPLAT_API BOOL RemoveFontMemResourceEx(HANDLE h) {
    auto o = Lookup(h);
    if (!o || o->kind != Kind::MemFont) return FALSE;
    Remove(h);
    return TRUE;
}
