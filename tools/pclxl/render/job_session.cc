/*
 * Rebuilds a printer job as one PCL XL session in three passes over the parsed items. The first
 * pass splits the stream into page bodies, each a list of PCL XL byte ranges and page images, and
 * keeps the bytes between bodies apart. The second settles one size for each page, so that sizes
 * and pages share an index. The third writes the session through a byte writer, turning each JBIG2
 * image into PCL XL where it stood. Byte ranges and image pointers refer to the input stream and
 * the parse result, so both must outlive the last pass.
 */
#include "job_session.h"

#include <algorithm>
#include <cmath>

#include <jbig2.h>

#include <cstring>

#include "pclxl_validate.h"
#include "stream_parser.h"

namespace pclxl::render {
namespace {

// Writes the little-endian binding. An attribute is a type tag, its value, then 0xF8 and the
// attribute id, and the operator byte comes after all of its attributes, so callers write the
// attributes first.
struct Out {
    std::vector<uint8_t> b;
    // Keeps the low 8 bits, which lets Le32 pass shifted values without masking them.
    void Byte(uint32_t v) { b.push_back(uint8_t(v)); }
    void Le16(uint32_t v) {
        Byte(v & 0xFF);
        Byte(v >> 8);
    }
    void Le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte(v >> (8 * i));
    }
    void UByte(uint32_t v, uint8_t attr) {
        Byte(0xC0);
        Byte(v);
        Attr(attr);
    }
    void UInt16(uint32_t v, uint8_t attr) {
        Byte(0xC1);
        Le16(v);
        Attr(attr);
    }
    void UInt16Xy(uint32_t x, uint32_t y, uint8_t attr) {
        Byte(0xD1);
        Le16(x);
        Le16(y);
        Attr(attr);
    }
    // The float's bits are copied into an integer and sent low byte first, so the output doesn't
    // depend on the host's byte order.
    void Real32Xy(float x, float y, uint8_t attr) {
        Byte(0xD5);
        uint32_t u;
        std::memcpy(&u, &x, 4);
        Le32(u);
        std::memcpy(&u, &y, 4);
        Le32(u);
        Attr(attr);
    }
    void Attr(uint8_t id) {
        Byte(0xF8);
        Byte(id);
    }
    void Append(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
};

struct DecodeMessages {
    std::string fatal;
};
// Keeps the first fatal message alone, so that later ones don't hide the cause; milder severities
// are dropped.
void OnDecoderMessage(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
    auto* m = static_cast<DecodeMessages*>(data);
    if (severity == JBIG2_SEVERITY_FATAL && m->fatal.empty() && msg) m->fatal = msg;
}

// A page image as a 1-bit image at the origin whose set bits darken the page.
bool PlaceImage(const drvinspect::PageImage& image, bool rgb, Out* out, std::string* why) {
    DecodeMessages messages;
    // The embedded option tells the decoder to expect segments without a JBIG2 file header. The
    // context holds a pointer to `messages`, which must live until the context is freed.
    Jbig2Ctx* ctx =
        jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, OnDecoderMessage, &messages);
    if (!ctx) {
        *why = "no memory for the JBIG2 decoder";
        return false;
    }
    const bool fed = jbig2_data_in(ctx, image.jbig2.data(), image.jbig2.size()) == 0;
    Jbig2Image* img = fed ? jbig2_page_out(ctx) : nullptr;
    // A null image, from a failed feed or no finished page, is refused here together with one
    // whose size differs from what the stream declared.
    bool ok = img && img->width == image.width && img->height == image.height;
    if (!ok) {
        *why = "a JBIG2 page image at byte " + std::to_string(image.offset) +
               " does not decode to its size" + (messages.fatal.empty() ? "" : ": ") +
               messages.fatal;
    } else {
        // Rows go out padded to 4 bytes: a width of 600 gives 75 bytes of pixels, padded to 76.
        const uint32_t rowBytes = (img->width + 7) / 8, padded = (rowBytes + 3) / 4 * 4;
        // The colour space, palette, ROP and source mode set below would otherwise stay in force
        // for the PCL XL that follows the image; PopGS at the end restores them.
        out->Byte(0x61);  // PushGS
        out->UByte(rgb ? 2 : 1, 0x03);
        out->UByte(0, 0x02);
        // Index 0 is white and index 1 black. The palette must have 2 entries of the page's
        // components, 2 bytes in gray and 6 in RGB, or the validator refuses the image.
        const uint8_t gray[] = {255, 0}, colour[] = {255, 255, 255, 0, 0, 0};
        out->Byte(0xC8);
        out->Byte(0xC0);
        out->Byte(rgb ? 6 : 2);
        out->Append(rgb ? colour : gray, rgb ? 6 : 2);
        out->Attr(0x06);
        out->Byte(0x6A);  // SetColorSpace
        out->Byte(0xD3);
        out->Le16(0);
        out->Le16(0);
        out->Attr(0x4C);
        out->Byte(0x6B);  // SetCursor
        // With 0x88 a white source leaves the destination as it is and a black one makes it 0.
        // Both halves of the code are equal, so the current brush has no effect.
        out->UByte(0x88, 0x2C);
        out->Byte(0x7B);  // SetROP
        out->UByte(0, 0x2D);
        out->Byte(0x7C);  // SetSourceTxMode
        out->UByte(1, 0x64);
        out->UByte(0, 0x62);
        out->UInt16(img->width, 0x6C);
        out->UInt16(img->height, 0x6B);
        out->UInt16Xy(img->width, img->height, 0x67);
        out->Byte(0xB0);  // BeginImage
        constexpr uint32_t kRowsPerBlock = 256;
        // Each block starts where the last one ended: 600 rows go out as blocks at 0, 256 and 512,
        // of 256, 256 and 88 rows.
        for (uint32_t y = 0; y < img->height; y += kRowsPerBlock) {
            const uint32_t n = std::min(kRowsPerBlock, img->height - y);
            out->UInt16(y, 0x6D);
            out->UInt16(n, 0x63);
            out->UByte(0, 0x65);
            out->Byte(0xB1);  // ReadImage
            out->Byte(0xFA);
            out->Le32(n * padded);
            for (uint32_t r = y; r < y + n; ++r) {
                // Copied row by row because the decoder's stride may differ from the padded row
                // length written here.
                out->Append(img->data + size_t(r) * img->stride, rowBytes);
                for (uint32_t k = rowBytes; k < padded; ++k) out->Byte(0);
            }
        }
        out->Byte(0xB2);  // EndImage
        out->Byte(0x60);  // PopGS
    }
    // The page is released while its context still exists, and after its rows were copied out.
    if (img) jbig2_release_page(ctx, img);
    jbig2_ctx_free(ctx);
    return ok;
}

// The sheets a page-start command names (ESC 'k'), by the paper codes of the
// sample models' data, in tenths of a millimetre, in portrait. A vector page
// of a landscape job (ESC 'M' 1) draws in landscape coordinates, so its sheet
// is turned; a raster page is turned to portrait by the driver and sized by
// its page images instead.
struct Sheet {
    unsigned code;
    const char* name;
    int width, length;
};
constexpr Sheet kSheets[] = {
    {1, "Executive", 1842, 2667}, {2, "Letter", 2159, 2794}, {3, "Legal", 2159, 3556},
    {4, "A4", 2100, 2970},        {5, "Ledger", 2794, 4318}, {6, "A3", 2970, 4200},
    {7, "B4", 2570, 3640},        {8, "B5", 1820, 2570},     {9, "A5", 1480, 2100},
    {80, "Monarch", 984, 1905},   {81, "Com10", 1048, 2413}, {90, "DL", 1100, 2200},
    {91, "C5", 1620, 2290},
};
const Sheet* SheetOf(unsigned code) {
    for (const Sheet& s : kSheets)
        if (s.code == code) return &s;
    return nullptr;
}

// A body's runs in whichever colour space they validate in, gray first.
bool IsRgbBody(const std::vector<uint8_t>& xl) {
    // Both trials use the default open data source, as the session will have one open. A body that
    // validates in neither space gives false and is sent as gray.
    pclxl::Options o;
    o.keepImages = false;
    if (pclxl::Validate(xl.data(), xl.size(), o).ok) return false;
    o.pageColorSpace = pclxl::kRgb;
    return pclxl::Validate(xl.data(), xl.size(), o).ok;
}

}  // namespace

JobSession WrapJob(const uint8_t* stream, size_t length, const JobPageSize& size) {
    JobSession js;
    const drvinspect::ParseResult parsed = drvinspect::ParseStream(drv::ByteSpan(stream, length));
    if (!parsed.ok) {
        js.error = "the stream is not read: " + parsed.error + " at byte " +
                   std::to_string(parsed.errorOffset);
        return js;
    }
    // A page body as pieces: PCL XL runs and page images, in stream order.
    struct Piece {
        size_t from = 0, to = 0;  // a PCL XL run
        const drvinspect::PageImage* image = nullptr;
    };
    struct PageBody {
        std::vector<uint8_t> before;  // PCL XL between the previous page and this one
        std::vector<Piece> pieces;
        int dpi = 0;
        unsigned paper = 0;
        bool landscape = false;
        int imagesWidth = 0, imagesHeight = 0;  // what the page images cover
    };
    std::vector<PageBody> pages;
    std::vector<uint8_t> between;
    bool inBody = false;
    size_t end = 0, imageIndex = 0;
    PageBody cur;
    int dpi = 0;
    unsigned paper = 0;
    bool landscape = false, skipBlank = false;
    for (size_t i = 0; i < parsed.items.size(); ++i) {
        const drvinspect::Item& it = parsed.items[i];
        // PCL XL items don't move `end`, so their bytes show up as the gap between two other
        // items: a command ending at 40 and the next at 100 give the run 40 to 100.
        if (it.kind == drvinspect::ItemKind::kPclXl) continue;
        // The gap is filed before this item changes `inBody`, so bytes ahead of a 'q' still belong
        // to the body it closes, and bytes ahead of a 'p' to the space between pages. Nothing is
        // taken before the first such item.
        if (it.offset > end && end > 0) {
            if (inBody)
                cur.pieces.push_back({end, it.offset, nullptr});
            else
                between.insert(between.end(), stream + end, stream + it.offset);
        }
        end = it.offset + it.length;
        if (it.kind != drvinspect::ItemKind::kCommand) continue;
        if (it.letter == 'a' && !it.fields.empty()) js.dpi = dpi = int(it.fields[0].number);
        if (it.letter == 'k' && !it.fields.empty()) paper = it.fields[0].number;
        if (it.letter == 'M' && !it.fields.empty()) landscape = it.fields[0].number == 1;
        if (it.letter == 'F' && !it.fields.empty()) skipBlank = it.fields[0].number == 1;
        if (it.letter == 'p') {
            // A blank side has no body: its ESC 'q' follows at once. The
            // printer drops it only when the job asks it to skip blank pages;
            // otherwise it is a sheet side of its own.
            const bool blank = i + 1 < parsed.items.size() &&
                               parsed.items[i + 1].kind == drvinspect::ItemKind::kCommand &&
                               parsed.items[i + 1].letter == 'q' &&
                               parsed.items[i + 1].offset == end;
            // When a blank side is skipped, `inBody` stays false, so its 'q' adds no page, and
            // `between` is kept for the next page that is.
            if (!blank || !skipBlank) {
                inBody = true;
                cur = PageBody{};
                cur.before.swap(between);
                // The settings are copied as they stand at the page's start; a later command
                // changes only the pages begun after it.
                cur.dpi = dpi;
                cur.paper = paper;
                cur.landscape = landscape;
            }
        } else if (it.letter == 'q' && inBody) {
            inBody = false;
            pages.push_back(std::move(cur));
        } else if (it.letter == 'g') {
            // Page images are matched to 'g' commands by order alone, the first command taking the
            // first parsed image.
            if (!inBody || imageIndex >= parsed.images.size()) {
                js.error = "a page image outside a page body";
                return js;
            }
            const drvinspect::PageImage& image = parsed.images[imageIndex++];
            // All images sit at the origin, so the area covered is the maximum of each dimension:
            // 4800 x 100 and 2400 x 6600 together need 4800 x 6600.
            cur.imagesWidth = std::max<int>(cur.imagesWidth, image.width);
            cur.imagesHeight = std::max<int>(cur.imagesHeight, image.height);
            cur.pieces.push_back({0, 0, &image});
        }
    }
    if (js.dpi <= 0) {
        js.error = "the job gives no resolution";
        return js;
    }
    // Each page's size: the one given, checked against what the page says,
    // or the one the page says.
    const bool given = size.width > 0 || size.height > 0;
    if (given && (size.width <= 0 || size.height <= 0)) {
        js.error = "no page size";
        return js;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageBody& p = pages[i];
        const std::string page = "page " + std::to_string(i + 1);
        if (given) {
            if (size.width < p.imagesWidth || size.height < p.imagesHeight) {
                js.error = "--page " + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + " does not hold the page images of " +
                           page + " (" + std::to_string(p.imagesWidth) + " x " +
                           std::to_string(p.imagesHeight) + " pixels, the printable area)";
                js.sizeRefused = true;
                return js;
            }
            js.pageSizes.push_back({size.width, size.height, "--page"});
        } else if (p.imagesWidth > 0) {
            js.pageSizes.push_back(
                {p.imagesWidth, p.imagesHeight, "its page images (the printable area)"});
        } else if (const Sheet* sheet = SheetOf(p.paper)) {
            // An inch is 254 tenths of a millimetre: A4 at 600 dpi is 2100 * 600 / 254, rounded to
            // 4961, by 7016 pixels. A page begun before any resolution command uses the job's.
            const double dpi = p.dpi > 0 ? p.dpi : js.dpi;
            int w = int(std::lround(sheet->width * dpi / 254));
            int h = int(std::lround(sheet->length * dpi / 254));
            if (p.landscape) std::swap(w, h);
            js.pageSizes.push_back({w, h,
                                    std::string("the ") + sheet->name +
                                        (p.landscape ? " sheet, landscape" : " sheet") +
                                        " (the stream gives no printable area)"});
        } else {
            js.error = page + " names paper " + std::to_string(p.paper) +
                       ", whose size the stream does not give: render it with --page WxH";
            js.sizeRefused = true;
            return js;
        }
    }
    Out out;
    const char header[] = ") HP-PCL XL;2;1;test session\n";
    out.Append(reinterpret_cast<const uint8_t*>(header), sizeof header - 1);
    // The units per inch equal the job's dpi, so one session unit is one pixel.
    out.UInt16Xy(uint32_t(js.dpi), uint32_t(js.dpi), 0x89);
    out.UByte(0, 0x86);
    out.Byte(0x41);  // BeginSession
    // The pages' embedded data (images, fonts, points) is read from the
    // session's own data source, in the binding's byte order.
    out.UByte(0, 0x88);
    out.UByte(1, 0x82);
    out.Byte(0x48);  // OpenDataSource
    for (size_t n = 0; n < pages.size(); ++n) {
        const PageBody& p = pages[n];
        const PageSize& ps = js.pageSizes[n];
        out.Append(p.before.data(), p.before.size());
        // The runs are tested joined together, because an image may split a body and state set in
        // the first run still applies in the next.
        std::vector<uint8_t> xl;
        for (const Piece& piece : p.pieces)
            if (!piece.image) xl.insert(xl.end(), stream + piece.from, stream + piece.to);
        const bool rgb = IsRgbBody(xl);
        js.rgbPages.push_back(rgb);
        // Orientation stays 0 even for landscape, since the sizes are already turned and the
        // interpreter would swap them again for 1 or 3.
        out.UByte(0, 0x28);
        // The size goes out in inches, and the interpreter multiplies by the dpi and rounds, which
        // gives back the whole pixel count.
        out.Real32Xy(float(double(ps.width) / js.dpi), float(double(ps.height) / js.dpi), 0x2F);
        out.UByte(0, 0x30);
        out.Byte(0x43);  // BeginPage
        // BeginPage resets the graphics state, so the colour space has to be set again for each
        // page, before its body.
        out.UByte(rgb ? 2 : 1, 0x03);
        out.Byte(0x6A);  // SetColorSpace
        for (const Piece& piece : p.pieces) {
            if (piece.image) {
                // On failure `ok` stays false and `session` empty, though the counts and sizes
                // gathered so far remain.
                if (!PlaceImage(*piece.image, rgb, &out, &js.error)) return js;
                ++js.pageImages;
            } else {
                out.Append(stream + piece.from, piece.to - piece.from);
            }
        }
        out.Byte(0x44);  // EndPage
        ++js.pages;
    }
    // What is left here followed the last page body, and is written while the session and its data
    // source are still open.
    out.Append(between.data(), between.size());
    out.Byte(0x49);  // CloseDataSource
    out.Byte(0x42);  // EndSession
    js.session = std::move(out.b);
    js.ok = true;
    return js;
}

}  // namespace pclxl::render
