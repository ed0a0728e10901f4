// Description to resources. Every value is range-checked and a refusal names
// the field ("dialogs[2].controls[0].cx: 40000 does not fit in i16").
#include <algorithm>
#include <map>
#include <set>

#include "rescomp.h"

namespace rescomp {
namespace {

// ---- Little-endian output ---------------------------------------------------
class Out {
  public:
    // Keeps the low 8 bits of v and drops the rest, so a caller has to range-check a value before
    // it gets here.
    void u8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    // Low half first, and u16 puts its low byte first, so 0x00010002 comes out as 02 00 01 00.
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Writes UTF-16 units followed by a terminating zero unit. A zero unit inside s would look
    // like the end to a reader, which is why Utf16 refuses U+0000.
    void wstr(const std::u16string& s) {
        for (char16_t c : s) u16(c);
        u16(0);
    }
    // Pads with zero bytes up to a multiple of 4, counted from the start of this buffer. That
    // matches the position in the finished blob because WriteBlob starts the data of each resource
    // on a 4-byte boundary.
    void align4() {
        while (b_.size() % 4) u8(0);
    }
    void bytes(const std::vector<uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
    // Overwrites two bytes that were written earlier, without growing the buffer; at + 1 must
    // already be inside it. Node uses this to fill in a length that is known only once its content
    // has been written.
    void put16(size_t at, uint32_t v) {
        b_[at] = static_cast<uint8_t>(v);
        b_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    size_t size() const { return b_.size(); }
    std::vector<uint8_t>& data() { return b_; }

  private:
    std::vector<uint8_t> b_;
};

// ---- Values -----------------------------------------------------------------
void Fail(const std::string& field, const std::string& what) {
    // Does not return. The checks in this file rely on that: code after a failed test goes on as
    // if the test had passed, for example by reading a key that was just found missing.
    throw Error(field + ": " + what);
}

// Refuses a misspelt or misplaced key instead of ignoring it. It also establishes that obj is an
// object, so callers run it before looking up fields.
void OnlyKeys(const Json& obj, const std::string& field, std::initializer_list<const char*> keys) {
    if (!obj.is_object()) Fail(field, "must be an object");
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // A "comment" key is accepted in any object checked here, whatever its value, and does not
        // reach the output.
        if (it.key() == "comment") continue;
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) Fail(field + "." + it.key(), "unknown field");
    }
}

// An integer, or a "0x..." text.
int64_t Number(const Json& v, const std::string& field) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // Needs at least one digit after the prefix and allows at most eight (10 characters in
        // all), so the value fits in 32 bits and stoull cannot overflow. "0x" alone and
        // "0x123456789" both fall through to the refusal.
        if (s.size() > 2 && s.size() <= 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
            s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
            return static_cast<int64_t>(std::stoull(s.substr(2), nullptr, 16));
    }
    Fail(field, "must be an integer");
    // Not reached, since Fail throws; it gives the function a return on each path.
    return 0;
}

// Both bounds are inclusive. The type text is only used to end the message "N does not fit in
// ...", so callers may pass a phrase such as "the picture" instead of a type name.
int64_t Ranged(const Json& v, const std::string& field, int64_t lo, int64_t hi, const char* type) {
    int64_t n = Number(v, field);
    if (n < lo || n > hi) Fail(field, std::to_string(n) + " does not fit in " + type);
    return n;
}
uint32_t U16(const Json& v, const std::string& f) {
    return static_cast<uint32_t>(Ranged(v, f, 0, 0xFFFF, "u16"));
}
// Gives the two's complement bit pattern in the low 16 bits: -5 becomes 0xFFFB. The mask drops the
// sign extension left by the cast to 32 bits.
uint32_t I16(const Json& v, const std::string& f) {
    return static_cast<uint32_t>(Ranged(v, f, -32768, 32767, "i16")) & 0xFFFF;
}
uint32_t U32(const Json& v, const std::string& f) {
    return static_cast<uint32_t>(Ranged(v, f, 0, 0xFFFFFFFFll, "u32"));
}
// Zero is refused here, unlike in U16, so a resource id given in the description starts at 1.
uint32_t ResId(const Json& v, const std::string& f) {
    return static_cast<uint32_t>(Ranged(v, f, 1, 0xFFFF, "an integer id (1 to 65535)"));
}

// Decodes UTF-8 strictly and re-encodes it as UTF-16. The result counts UTF-16 units, so a
// character above U+FFFF takes two of them, and the length limits applied by callers are in units
// as well.
std::u16string Utf16(const Json& v, const std::string& field) {
    if (!v.is_string()) Fail(field, "must be a text");
    const std::string& s = v.get_ref<const std::string&>();
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        // The sequence length comes from the top bits of the lead byte: 110 gives 2, 1110 gives 3,
        // 11110 gives 4. A continuation byte (10xxxxxx) in lead position matches none of these and
        // gives 0, which is refused along with a sequence cut off by the end of the text.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) Fail(field, "not valid UTF-8");
        // Strips the length marker and keeps the payload bits: the mask is 0x1F for 2 bytes, 0x0F
        // for 3 and 0x07 for 4. E2 82 AC starts with 2, and the loop below then makes 0x82 and
        // finally 0x20AC.
        cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) Fail(field, "not valid UTF-8");
            cp = (cp << 6) | (t & 0x3F);
        }
        // Smallest code point that needs n bytes, indexed by n. Anything below it is an overlong
        // encoding, such as C0 80 for zero. The same test refuses surrogate code points and values
        // past U+10FFFF.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            Fail(field, "not valid UTF-8");
        if (cp == 0) Fail(field, "must not hold a NUL");
        if (cp >= 0x10000) {
            // Surrogate pair: the 20 bits left after the subtraction are split 10 and 10. U+1F600
            // leaves 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

// Flags: a number, a flag name, or a list of both, OR-ed together.
const std::map<std::string, uint32_t>& FlagNames() {
    // One table serves styles and version fields alike, and nothing checks that a name suits the
    // field it is used in. Some names are numbered kinds and not single bits, so OR-ing them makes
    // another kind: BS_DEFPUSHBUTTON with BS_CHECKBOX is 0x3, the value of BS_AUTOCHECKBOX.
    // DS_SHELLFONT includes the DS_SETFONT bit and therefore makes Dialog ask for a font.
    static const std::map<std::string, uint32_t> names = {
        {"WS_POPUP", 0x80000000},
        {"WS_CHILD", 0x40000000},
        {"WS_VISIBLE", 0x10000000},
        {"WS_DISABLED", 0x08000000},
        {"WS_CAPTION", 0x00C00000},
        {"WS_BORDER", 0x00800000},
        {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000},
        {"WS_SYSMENU", 0x00080000},
        {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000},
        {"DS_MODALFRAME", 0x80},
        {"DS_SETFONT", 0x40},
        {"DS_3DLOOK", 0x4},
        {"DS_FIXEDSYS", 0x8},
        {"DS_CONTROL", 0x400},
        {"DS_CENTER", 0x800},
        {"DS_SHELLFONT", 0x48},
        {"BS_PUSHBUTTON", 0x0},
        {"BS_DEFPUSHBUTTON", 0x1},
        {"BS_CHECKBOX", 0x2},
        {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4},
        {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9},
        {"BS_OWNERDRAW", 0xB},
        {"SS_LEFT", 0x0},
        {"SS_CENTER", 0x1},
        {"SS_RIGHT", 0x2},
        {"SS_ICON", 0x3},
        {"SS_BITMAP", 0xE},
        {"SS_NOTIFY", 0x100},
        {"SS_CENTERIMAGE", 0x200},
        {"ES_LEFT", 0x0},
        {"ES_MULTILINE", 0x4},
        {"ES_PASSWORD", 0x20},
        {"ES_AUTOHSCROLL", 0x80},
        {"ES_READONLY", 0x800},
        {"CBS_DROPDOWNLIST", 0x3},
        {"WS_EX_TRANSPARENT", 0x20},
        {"WS_EX_CLIENTEDGE", 0x200},
        {"WS_EX_CONTEXTHELP", 0x400},
        {"VS_FF_DEBUG", 0x1},
        {"VS_FF_PRERELEASE", 0x2},
        {"VS_FF_PATCHED", 0x4},
        {"VS_FF_PRIVATEBUILD", 0x8},
        {"VS_FF_INFOINFERRED", 0x10},
        {"VS_FF_SPECIALBUILD", 0x20},
        {"VOS_UNKNOWN", 0x0},
        {"VOS__WINDOWS32", 0x4},
        {"VOS_NT", 0x40000},
        {"VOS_NT_WINDOWS32", 0x40004},
        {"VFT_UNKNOWN", 0x0},
        {"VFT_APP", 0x1},
        {"VFT_DLL", 0x2},
        {"VFT_DRV", 0x3},
        {"VFT2_UNKNOWN", 0x0},
        {"VFT2_DRV_PRINTER", 0x1},
        {"VFT2_DRV_DISPLAY", 0x4},
    };
    return names;
}

// Flags given as set and as taken away ("NOT WS_VISIBLE"), so that a default
// can be switched off the way a resource script does it.
struct FlagSet {
    uint32_t set = 0;
    uint32_t clear = 0;
};

// A string that is not in the table goes on to U32, which still takes "0x..." texts. A misspelt
// flag name is thus reported as "must be an integer".
uint32_t OneFlag(const Json& v, const std::string& field) {
    if (v.is_string()) {
        auto it = FlagNames().find(v.get<std::string>());
        if (it != FlagNames().end()) return it->second;
    }
    return U32(v, field);
}

// Calls itself for list elements, so lists may be nested, and merges their set and clear bits
// separately. An error inside a list names the element, as in "style[1]".
FlagSet FlagExpr(const Json& v, const std::string& field) {
    FlagSet fs;
    if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i) {
            FlagSet one = FlagExpr(v[i], field + "[" + std::to_string(i) + "]");
            fs.set |= one.set;
            fs.clear |= one.clear;
        }
    } else if (v.is_string() && v.get_ref<const std::string&>().rfind("NOT ", 0) == 0) {
        // The rest after "NOT " may be a flag name or a "0x..." text. It is wrapped in a Json
        // again so that OneFlag can treat it like any other value.
        fs.clear = OneFlag(Json(v.get_ref<const std::string&>().substr(4)), field);
    } else {
        fs.set = OneFlag(v, field);
    }
    // Compares bits and not names, so the order in a list does not matter and partly overlapping
    // flags clash too: WS_BORDER together with "NOT WS_CAPTION" is refused because both hold
    // 0x00800000.
    if (fs.set & fs.clear) Fail(field, "sets and takes away the same flag");
    return fs;
}

// Flags without defaults: nothing to take away.
uint32_t Flags(const Json& v, const std::string& field) {
    FlagSet fs = FlagExpr(v, field);
    if (fs.clear) Fail(field, "NOT takes away only from a control's style");
    return fs.set;
}

// The default applies only when the key is absent; a key that is present with null goes to conv
// like any other value. The default itself is not range-checked. The contains test has to come
// first, because operator[] on a const Json must not be given a missing key.
uint32_t Get(const Json& obj, const char* key, const std::string& field,
             uint32_t (*conv)(const Json&, const std::string&), uint32_t def) {
    return obj.contains(key) ? conv(obj[key], field + "." + key) : def;
}
// Like Get, but an absent key is an error. conv does the range check and receives the full field
// path for its message.
uint32_t Need(const Json& obj, const char* key, const std::string& field,
              uint32_t (*conv)(const Json&, const std::string&)) {
    if (!obj.contains(key)) Fail(field + "." + key, "missing");
    return conv(obj[key], field + "." + key);
}

// ---- Dialogs ----------------------------------------------------------------
constexpr uint32_t kDsSetFont = 0x40;

// A class or text that is either a string or an ordinal (0xFFFF, n).
void SzOrOrd(Out& o, const Json& v, const std::string& field) {
    if (v.is_null()) {
        // A single zero word stands for "none"; Dialog passes null here for a menu or class that
        // was not given.
        o.u16(0);
    } else if (v.is_string()) {
        o.wstr(Utf16(v, field));
    } else if (v.is_object()) {
        OnlyKeys(v, field, {"ordinal"});
        if (!v.contains("ordinal")) Fail(field + ".ordinal", "missing");
        o.u16(0xFFFF);
        o.u16(U16(v["ordinal"], field + ".ordinal"));
    } else {
        Fail(field, "must be a text or {\"ordinal\": n}");
    }
}

// The six predefined window classes are written as an atom, 0xFFFF followed by the number, and are
// matched without regard to case. Other names are written as text with their original spelling,
// since the upper-cased copy serves only the lookup.
void ControlClass(Out& o, const Json& v, const std::string& field) {
    static const std::map<std::string, uint32_t> atoms = {{"BUTTON", 0x80},    {"EDIT", 0x81},
                                                          {"STATIC", 0x82},    {"LISTBOX", 0x83},
                                                          {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    if (v.is_string()) {
        std::string up = v.get<std::string>();
        std::transform(up.begin(), up.end(), up.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        auto it = atoms.find(up);
        if (it != atoms.end()) {
            o.u16(0xFFFF);
            o.u16(it->second);
            return;
        }
        if (v.get_ref<const std::string&>().empty()) Fail(field, "must not be empty");
    }
    if (v.is_null()) Fail(field, "missing");
    SzOrOrd(o, v, field);
}

// Builds one dialog template: header, optional font, then the controls. The "plain" and "ex" forms
// differ in field order and width, so each place that tests ex has to stay in step with the
// others; one field of the wrong size shifts all that follows.
std::vector<uint8_t> Dialog(const Json& d, const std::string& f) {
    OnlyKeys(d, f,
             {"id", "form", "style", "exStyle", "helpId", "x", "y", "cx", "cy", "menu", "class",
              "caption", "font", "controls"});
    bool ex = false;
    if (d.contains("form")) {
        const Json& form = d["form"];
        if (form == "ex")
            ex = true;
        else if (form != "plain")
            Fail(f + ".form", "must be \"plain\" or \"ex\"");
    }
    uint32_t style = Get(d, "style", f, Flags, 0);
    uint32_t exStyle = Get(d, "exStyle", f, Flags, 0);
    uint32_t helpId = Get(d, "helpId", f, U32, 0);
    if (helpId && !ex) Fail(f + ".helpId", "only the \"ex\" form holds a help id");
    // The font fields are present in the template exactly when DS_SETFONT is set. Giving a font
    // therefore sets the bit, and setting the bit without a font is refused, so the later test of
    // style can read d["font"] without checking for it.
    if (d.contains("font"))
        style |= kDsSetFont;
    else if (style & kDsSetFont)
        Fail(f + ".font", "missing although the style has DS_SETFONT");
    const Json controls = d.contains("controls") ? d["controls"] : Json::array();
    if (!controls.is_array()) Fail(f + ".controls", "must be a list");
    // The count goes into a 16-bit word, so a longer list would be written with a truncated count.
    if (controls.size() > 0xFFFF) Fail(f + ".controls", "too many controls");

    Out o;
    if (ex) {
        // These two words mark the extended form. In it the help id comes first and exStyle
        // precedes style, while the plain form starts with style.
        o.u16(1);
        o.u16(0xFFFF);
        o.u32(helpId);
        o.u32(exStyle);
        o.u32(style);
    } else {
        o.u32(style);
        o.u32(exStyle);
    }
    o.u16(static_cast<uint32_t>(controls.size()));
    o.u16(Get(d, "x", f, I16, 0));
    o.u16(Get(d, "y", f, I16, 0));
    o.u16(Need(d, "cx", f, I16));
    o.u16(Need(d, "cy", f, I16));
    SzOrOrd(o, d.contains("menu") ? d["menu"] : Json(), f + ".menu");
    SzOrOrd(o, d.contains("class") ? d["class"] : Json(), f + ".class");
    SzOrOrd(o, d.contains("caption") ? d["caption"] : Json(""), f + ".caption");
    if (style & kDsSetFont) {
        const Json& font = d["font"];
        std::string ff = f + ".font";
        OnlyKeys(font, ff, {"size", "face", "weight", "italic", "charset"});
        o.u16(Need(font, "size", ff, U16));
        if (ex) {
            o.u16(Get(font, "weight", ff, U16, 0));
            // Italic and charset are single bytes that together fill one word, so the face name
            // after them stays on a 2-byte boundary.
            o.u8(static_cast<uint32_t>(
                Ranged(font.value("italic", Json(0)), ff + ".italic", 0, 1, "0 or 1")));
            o.u8(static_cast<uint32_t>(
                Ranged(font.value("charset", Json(1)), ff + ".charset", 0, 255, "u8")));
        } else if (font.contains("weight") || font.contains("italic") || font.contains("charset")) {
            Fail(ff, "only the \"ex\" form holds weight, italic and charset");
        }
        if (!font.contains("face")) Fail(ff + ".face", "missing");
        std::u16string face = Utf16(font["face"], ff + ".face");
        // Counted in UTF-16 units: 31 plus the terminator makes 32.
        if (face.empty() || face.size() > 31) Fail(ff + ".face", "must be 1 to 31 characters");
        o.wstr(face);
    }
    std::set<int64_t> ids;
    for (size_t i = 0; i < controls.size(); ++i) {
        const Json& c = controls[i];
        std::string cf = f + ".controls[" + std::to_string(i) + "]";
        OnlyKeys(
            c, cf,
            {"id", "class", "text", "style", "exStyle", "helpId", "x", "y", "cx", "cy", "data"});
        if (c.contains("helpId") && !ex)
            Fail(cf + ".helpId", "only the \"ex\" form holds a help id");
        if (!c.contains("id")) Fail(cf + ".id", "missing");
        // -1 is the conventional id of controls nobody addresses.
        int64_t id =
            Ranged(c["id"], cf + ".id", -1, ex ? 0x7FFFFFFFll : 0xFFFF, ex ? "i32" : "u16");
        // A repeated id is refused, with -1 exempt so that several controls may carry it.
        if (id != -1 && !ids.insert(id).second)
            Fail(cf + ".id", "duplicate control id " + std::to_string(id));
        // Each control starts on a 4-byte boundary. The texts and data before it have varying
        // lengths, so this has to run before the first field of the control is written.
        o.align4();
        // Controls are children and, unless the description says NOT WS_VISIBLE,
        // shown when the dialog is made.
        constexpr uint32_t kWsChild = 0x40000000, kWsVisible = 0x10000000;
        FlagSet given = c.contains("style") ? FlagExpr(c["style"], cf + ".style") : FlagSet{};
        if (given.clear & kWsChild) Fail(cf + ".style", "a control is always a child window");
        // The clear bits come off last, so they can remove the visible default. ["WS_TABSTOP",
        // "NOT WS_VISIBLE"] gives 0x50000000 | 0x00010000, less 0x10000000, which is 0x40010000.
        uint32_t cstyle = ((kWsChild | kWsVisible) | given.set) & ~given.clear;
        uint32_t cex = Get(c, "exStyle", cf, Flags, 0);
        if (ex) {
            o.u32(Get(c, "helpId", cf, U32, 0));
            o.u32(cex);
            o.u32(cstyle);
        } else {
            o.u32(cstyle);
            o.u32(cex);
        }
        o.u16(Get(c, "x", cf, I16, 0));
        o.u16(Get(c, "y", cf, I16, 0));
        o.u16(Need(c, "cx", cf, I16));
        o.u16(Need(c, "cy", cf, I16));
        // The id takes 32 bits in the extended form and 16 in the plain one; -1 becomes all ones
        // in either width.
        if (ex)
            o.u32(static_cast<uint32_t>(id));
        else
            o.u16(static_cast<uint32_t>(id) & 0xFFFF);
        ControlClass(o, c.contains("class") ? c["class"] : Json(), cf + ".class");
        SzOrOrd(o, c.contains("text") ? c["text"] : Json(""), cf + ".text");
        if (c.contains("data")) {
            const Json& data = c["data"];
            if (!data.is_array() || data.size() > 0xFFFF)
                Fail(cf + ".data", "must be a list of bytes");
            // The classic form's size word counts itself; the extended
            // form's only the bytes after it.
            if (!ex && data.size() > 0xFFFD) Fail(cf + ".data", "must be a list of bytes");
            // Three data bytes give a size word of 3 in the extended form and 5 in the plain one.
            // The limit of 0xFFFD above keeps the added 2 within 16 bits.
            o.u16(static_cast<uint32_t>(data.size() + (ex ? 0 : 2)));
            for (size_t k = 0; k < data.size(); ++k)
                o.u8(static_cast<uint32_t>(
                    Ranged(data[k], cf + ".data[" + std::to_string(k) + "]", 0, 255, "u8")));
        } else {
            // Without data the size word is zero in both forms; the plain form does not count the
            // word itself in this case.
            o.u16(0);
        }
    }
    return o.data();
}

// ---- Strings ----------------------------------------------------------------
// Blocks of 16 counted UTF-16 strings; block n holds ids (n - 1) * 16 to n * 16 - 1.
std::vector<Resource> StringBlocks(const Json& strings, uint32_t lang) {
    // Collects the texts by numeric id first, then groups them into blocks. Both maps are ordered,
    // so blocks come out in ascending order whatever the order of keys in the description.
    if (!strings.is_object()) Fail("strings", "must be an object of id: text");
    std::map<uint32_t, std::u16string> byId;
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        std::string f = "strings." + it.key();
        if (it.key() == "comment") continue;
        const std::string& k = it.key();
        // At most five digits, so stoul cannot overflow; 65536 to 99999 still pass here and are
        // refused by the range check that follows.
        if (k.empty() || k.size() > 5 || k.find_first_not_of("0123456789") != std::string::npos)
            Fail(f, "key must be a decimal string id");
        uint32_t id = static_cast<uint32_t>(std::stoul(k));
        if (id > 0xFFFF) Fail(f, "string id must be 0 to 65535");
        std::u16string text = Utf16(it.value(), f);
        if (text.size() > 0xFFFF) Fail(f, "longer than 65535 characters");
        // JSON keys that differ as text can name the same id, such as "7" and "007", so duplicates
        // have to be looked for after conversion.
        if (!byId.emplace(id, text).second) Fail(f, "duplicate string id");
    }
    std::map<uint32_t, std::vector<const std::u16string*>> blocks;
    for (const auto& [id, text] : byId) {
        // Id 37 goes to block 3, slot 5; id 0 goes to block 1, slot 0. The slots hold pointers
        // into byId, so byId must stay unchanged until the blocks have been written.
        auto& b = blocks[id / 16 + 1];
        b.resize(16, nullptr);
        b[id % 16] = &text;
    }
    std::vector<Resource> out;
    for (const auto& [block, texts] : blocks) {
        Out o;
        for (const std::u16string* t : texts) {
            // A length word and then the units, with no terminator. An id that was not given still
            // takes up a zero length, because a reader finds a string by counting through the 16
            // slots.
            o.u16(t ? static_cast<uint32_t>(t->size()) : 0);
            if (t)
                for (char16_t c : *t) o.u16(c);
        }
        out.push_back(Resource{kString, block, lang, o.data()});
    }
    return out;
}

// ---- Pictures ---------------------------------------------------------------
uint32_t Rgb(const Picture& p, size_t i) {
    // Packs a pixel as 0x00RRGGBB and leaves the alpha out. Palette entries and the colour lookups
    // use this same form.
    return uint32_t(p.rgba[i * 4]) << 16 | uint32_t(p.rgba[i * 4 + 1]) << 8 | p.rgba[i * 4 + 2];
}
// Alpha is reduced to a yes or no at 128, as the mask written for icons and cursors has one bit
// per pixel.
bool Opaque(const Picture& p, size_t i) {
    return p.rgba[i * 4 + 3] >= 128;
}

// Palette of the picture's colours in order of first appearance (row by row
// from the top-left), optionally with black reserved at index 0.
std::vector<uint32_t> Palette(const Picture& p, unsigned bits, bool masked, const std::string& f) {
    std::vector<uint32_t> pal;
    std::map<uint32_t, size_t> seen;
    // Index 0 is kept for black because MaskedImage writes 0 for transparent pixels. An opaque
    // black pixel shares that entry, and a 4-bit icon has room for 15 other colours.
    if (masked) {
        pal.push_back(0);
        seen[0] = 0;
    }
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        // Colours seen only in transparent pixels take no palette entry, since MaskedImage does
        // not look them up.
        if (masked && !Opaque(p, i)) continue;
        uint32_t c = Rgb(p, i);
        if (seen.emplace(c, pal.size()).second) pal.push_back(c);
    }
    if (pal.size() > (1u << bits))
        Fail(f, std::to_string(pal.size()) + " colours do not fit " + std::to_string(bits) +
                    " bits per pixel");
    // Filled up with black to the full 2^bits entries: the header leaves its count of used colours
    // at zero, which means the whole palette is present.
    pal.resize(size_t(1) << bits, 0);
    return pal;
}

// Writes the 40-byte BITMAPINFOHEADER. h is the height as stored, which for icon and cursor images
// is twice that of the picture.
void InfoHeader(Out& o, uint32_t w, uint32_t h, unsigned bits, uint32_t imageBytes) {
    o.u32(40);
    o.u32(w);
    o.u32(h);
    o.u16(1);
    o.u16(bits);
    o.u32(0);  // BI_RGB
    o.u32(imageBytes);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    o.u32(0);
}

void PaletteOut(Out& o, const std::vector<uint32_t>& pal) {
    for (uint32_t c : pal) {
        // Palette entries are stored blue, green, red and a zero byte, the reverse of how the
        // packed colour reads.
        o.u8(c & 0xFF);
        o.u8((c >> 8) & 0xFF);
        o.u8((c >> 16) & 0xFF);
        o.u8(0);
    }
}

// Bytes per row, rounded up to whole 32-bit units: 5 pixels at 4 bits are 20 bits and take 4
// bytes, 33 pixels at 1 bit take 8.
size_t Stride(uint32_t w, unsigned bits) {
    return ((size_t(w) * bits + 31) / 32) * 4;
}

// Pixel rows bottom-up, each padded to 4 bytes; index(i) gives the pixel value.
template <class Index>
void Rows(Out& o, const Picture& p, unsigned bits, Index index) {
    size_t stride = Stride(p.width, bits);
    // Counts down with an unsigned y: the test sees the old value and the body the decremented
    // one, so the last pass is row 0 and a height of 0 does nothing.
    for (uint32_t y = p.height; y-- > 0;) {
        std::vector<uint8_t> row(stride, 0);
        for (uint32_t x = 0; x < p.width; ++x) {
            uint32_t v = index(size_t(y) * p.width + x);
            size_t bit = size_t(x) * bits;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 shifts by 4
            // and x = 1 by 0, both in byte 0. This needs a bits value that divides 8, so that no
            // pixel spans two bytes, and an index that fits in bits.
            row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
        }
        o.bytes(row);
    }
}

unsigned Bits(const Json& img, const std::string& f, unsigned def) {
    if (!img.contains("bits")) return def;
    int64_t b = Number(img["bits"], f + ".bits");
    if (b != 4 && b != 8) Fail(f + ".bits", "must be 4 or 8");
    return static_cast<unsigned>(b);
}

// A file starting with '/' is used as given; otherwise it is taken relative to baseDir, or left
// alone when baseDir is empty. The test for an empty name has to come before file[0] is looked at.
std::string PathOf(const Json& img, const std::string& f, const std::string& baseDir) {
    if (!img.contains("file") || !img["file"].is_string() || img["file"].get<std::string>().empty())
        Fail(f + ".file", "missing picture file");
    std::string file = img["file"].get<std::string>();
    return file[0] == '/' || baseDir.empty() ? file : baseDir + "/" + file;
}

std::vector<uint8_t> BitmapData(const Picture& p, unsigned bits, const std::string& f) {
    // Passes masked as false: alpha is ignored in bitmaps, so the colours of transparent pixels
    // count towards the limit and are written like the others.
    std::vector<uint32_t> pal = Palette(p, bits, false, f);
    std::map<uint32_t, uint32_t> index;
    // Runs from the last entry to the first so that the lowest index wins. The padding repeats
    // black at the end of the palette, and going upwards would map black to the last padding
    // entry.
    for (size_t i = pal.size(); i-- > 0;) index[pal[i]] = static_cast<uint32_t>(i);
    Out o;
    InfoHeader(o, p.width, p.height, bits, static_cast<uint32_t>(Stride(p.width, bits) * p.height));
    PaletteOut(o, pal);
    Rows(o, p, bits, [&](size_t i) { return index[Rgb(p, i)]; });
    return o.data();
}

// Icon and cursor images: colour (XOR) rows, then the 1-bit AND mask whose set
// bits keep the screen; the header's height counts both.
std::vector<uint8_t> MaskedImage(const Picture& p, unsigned bits,
                                 const std::vector<uint32_t>& pal) {
    // pal must hold the colours of all opaque pixels, since operator[] would quietly give index 0
    // for one that is missing. It must also have black at index 0: a transparent pixel gets colour
    // 0 and mask bit 1, and XOR with black leaves the screen as it was.
    std::map<uint32_t, uint32_t> index;
    for (size_t i = pal.size(); i-- > 0;) index[pal[i]] = static_cast<uint32_t>(i);
    Out o;
    // Covers both the colour rows and the mask rows, each with its own stride. A 32 by 32 image at
    // 4 bits takes (16 + 4) * 32 = 640 bytes.
    uint32_t imageBytes =
        static_cast<uint32_t>((Stride(p.width, bits) + Stride(p.width, 1)) * p.height);
    InfoHeader(o, p.width, p.height * 2, bits, imageBytes);
    PaletteOut(o, pal);
    Rows(o, p, bits, [&](size_t i) { return Opaque(p, i) ? index[Rgb(p, i)] : 0u; });
    Rows(o, p, 1, [&](size_t i) { return Opaque(p, i) ? 0u : 1u; });
    return o.data();
}

std::vector<uint8_t> CursorImage(const Picture& p, uint32_t hotX, uint32_t hotY) {
    Out o;
    // The hotspot comes before the image header as two words. These 4 bytes are part of the
    // resource data, so the size in the group entry includes them.
    o.u16(hotX);
    o.u16(hotY);
    std::vector<uint32_t> bw = {0x000000, 0xFFFFFF};
    // Opaque pixels are black or white by their brightness.
    Picture mono = p;
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        uint32_t c = Rgb(p, i);
        // The weights add up to 100, so the result stays within 0 to 255. Pure green gives 150 and
        // becomes white, pure red gives 76 and becomes black. Alpha is left alone, so the mask
        // still follows the source picture.
        unsigned lum = ((c >> 16) * 30 + ((c >> 8) & 0xFF) * 59 + (c & 0xFF) * 11) / 100;
        uint8_t v = lum >= 128 ? 0xFF : 0;
        mono.rgba[i * 4] = mono.rgba[i * 4 + 1] = mono.rgba[i * 4 + 2] = v;
    }
    o.bytes(MaskedImage(mono, 1, bw));
    return o.data();
}

// Lets callers treat the short form, with one image's fields directly on the entry, like a list of
// one. Mixing the two forms is refused, since it would be unclear which image the outer fields
// belong to.
std::vector<Json> ImagesOf(const Json& g, const std::string& f) {
    if (g.contains("images")) {
        if (g.contains("file") || g.contains("bits") || g.contains("hotspot"))
            Fail(f, "give either \"images\" or one image's fields");
        if (!g["images"].is_array() || g["images"].empty())
            Fail(f + ".images", "must be a non-empty list");
        return std::vector<Json>(g["images"].begin(), g["images"].end());
    }
    Json one = Json::object();
    for (const char* k : {"file", "bits", "hotspot"})
        if (g.contains(k)) one[k] = g[k];
    return {one};
}

// Appends the bitmaps, then the icons, then the cursors. An icon or cursor becomes several
// resources: one per image, plus a group under the id from the description that lists the images
// by their own numbers.
void Pictures(const Json& desc, const std::string& baseDir, uint32_t lang,
              std::vector<Resource>& out) {
    if (desc.contains("bitmaps")) {
        const Json& list = desc["bitmaps"];
        if (!list.is_array()) Fail("bitmaps", "must be a list");
        for (size_t i = 0; i < list.size(); ++i) {
            std::string f = "bitmaps[" + std::to_string(i) + "]";
            OnlyKeys(list[i], f, {"id", "file", "bits"});
            uint32_t id = Need(list[i], "id", f, ResId);
            Picture p = ReadPng(PathOf(list[i], f, baseDir), f + ".file");
            out.push_back(
                Resource{kBitmap, id, lang, BitmapData(p, Bits(list[i], f, 8), f + ".file")});
        }
    }
    if (desc.contains("icons")) {
        const Json& list = desc["icons"];
        if (!list.is_array()) Fail("icons", "must be a list");
        // Runs on across all icons, not per icon, because the images of all groups share the kIcon
        // type and must have distinct ids there. Cursors keep a count of their own for kCursor.
        uint32_t nextImage = 1;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string f = "icons[" + std::to_string(i) + "]";
            OnlyKeys(list[i], f, {"id", "images", "file", "bits"});
            uint32_t id = Need(list[i], "id", f, ResId);
            std::vector<Json> images = ImagesOf(list[i], f);
            Out group;
            group.u16(0);
            group.u16(1);
            group.u16(static_cast<uint32_t>(images.size()));
            for (size_t k = 0; k < images.size(); ++k) {
                std::string imf =
                    list[i].contains("images") ? f + ".images[" + std::to_string(k) + "]" : f;
                OnlyKeys(images[k], imf, {"file", "bits"});
                unsigned bits = Bits(images[k], imf, 8);
                Picture p = ReadPng(PathOf(images[k], imf, baseDir), imf + ".file");
                if (p.width > 256 || p.height > 256)
                    Fail(imf + ".file", "icons are at most 256 pixels each way");
                std::vector<uint8_t> data =
                    MaskedImage(p, bits, Palette(p, bits, true, imf + ".file"));
                // The group entry holds the image id in 16 bits. As the count goes up by one per
                // image, this also keeps the image count of a group from overflowing its word.
                if (nextImage > 0xFFFF) Fail(imf, "too many icon images");
                group.u8(p.width & 0xFF);  // 0 stands for 256
                group.u8(p.height & 0xFF);
                // The colour count is a byte: 16 for a 4-bit image, while the 256 colours of an
                // 8-bit one do not fit and are written as 0.
                group.u8(bits >= 8 ? 0 : 1u << bits);
                group.u8(0);
                group.u16(1);
                group.u16(bits);
                group.u32(static_cast<uint32_t>(data.size()));
                group.u16(nextImage);
                // The group entry above needs both the size and the number, so data is moved away
                // and nextImage advanced only after it has been written.
                out.push_back(Resource{kIcon, nextImage++, lang, std::move(data)});
            }
            out.push_back(Resource{kGroupIcon, id, lang, group.data()});
        }
    }
    if (desc.contains("cursors")) {
        const Json& list = desc["cursors"];
        if (!list.is_array()) Fail("cursors", "must be a list");
        uint32_t nextImage = 1;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string f = "cursors[" + std::to_string(i) + "]";
            OnlyKeys(list[i], f, {"id", "images", "file", "hotspot"});
            uint32_t id = Need(list[i], "id", f, ResId);
            std::vector<Json> images = ImagesOf(list[i], f);
            Out group;
            group.u16(0);
            group.u16(2);
            group.u16(static_cast<uint32_t>(images.size()));
            for (size_t k = 0; k < images.size(); ++k) {
                std::string imf =
                    list[i].contains("images") ? f + ".images[" + std::to_string(k) + "]" : f;
                OnlyKeys(images[k], imf, {"file", "hotspot"});
                Picture p = ReadPng(PathOf(images[k], imf, baseDir), imf + ".file");
                if (p.width > 256 || p.height > 256)
                    Fail(imf + ".file", "cursors are at most 256 pixels each way");
                uint32_t hx = 0, hy = 0;
                if (images[k].contains("hotspot")) {
                    const Json& hs = images[k]["hotspot"];
                    if (!hs.is_array() || hs.size() != 2) Fail(imf + ".hotspot", "must be [x, y]");
                    // The hotspot has to lie inside the picture: a 32 pixel wide image takes x
                    // from 0 to 31. Without a hotspot field it stays at the top-left corner.
                    hx = static_cast<uint32_t>(
                        Ranged(hs[0], imf + ".hotspot[0]", 0, p.width - 1, "the picture"));
                    hy = static_cast<uint32_t>(
                        Ranged(hs[1], imf + ".hotspot[1]", 0, p.height - 1, "the picture"));
                }
                std::vector<uint8_t> data = CursorImage(p, hx, hy);
                if (nextImage > 0xFFFF) Fail(imf, "too many cursor images");
                group.u16(p.width);
                // Doubled like the height in the image header, as it counts the colour rows and
                // the mask rows. Cursor entries use words for the size, so 256 needs no special
                // case here.
                group.u16(p.height * 2);
                group.u16(1);
                group.u16(1);
                group.u32(static_cast<uint32_t>(data.size()));
                group.u16(nextImage);
                out.push_back(Resource{kCursor, nextImage++, lang, std::move(data)});
            }
            out.push_back(Resource{kGroupCursor, id, lang, group.data()});
        }
    }
}

// ---- Version ----------------------------------------------------------------
// "a.b.c.d" into the two 32-bit halves.
void VersionNumbers(const Json& v, const std::string& f, uint32_t& ms, uint32_t& ls) {
    if (!v.is_string()) Fail(f, "must be a text \"a.b.c.d\"");
    std::string s = v.get<std::string>();
    uint32_t part[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = s.find('.', pos);
        // The first three numbers must be followed by a dot and the fourth must not, so "1.2.3"
        // and "1.2.3.4.5" are both refused.
        if ((i < 3) != (end != std::string::npos)) Fail(f, "must be four numbers \"a.b.c.d\"");
        std::string n = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The limit of five digits comes before stoul and keeps it from overflowing; the last test
        // then refuses 65536 to 99999.
        if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(n) > 0xFFFF)
            Fail(f, "each number must be 0 to 65535");
        part[i] = static_cast<uint32_t>(std::stoul(n));
        pos = end + 1;
    }
    ms = part[0] << 16 | part[1];
    ls = part[2] << 16 | part[3];
}

// One node of the version tree: {wLength, wValueLength, wType, key, pad,
// value, pad, children}. wLength covers the node up to its last byte of
// content; every node starts on a 4-byte boundary.
class Node {
  public:
    // Writes the node's header with a zero length as a placeholder; the value and the children
    // follow while the object is alive. Nesting in the output is therefore the nesting of C++
    // scopes. valueLength is in bytes for binary nodes (type 0) and in UTF-16 units, terminator
    // included, for text nodes (type 1).
    Node(Out& o, const std::u16string& key, uint32_t valueLength, uint32_t type) : o_(o) {
        o_.align4();
        start_ = o_.size();
        o_.u16(0);
        o_.u16(valueLength);
        o_.u16(type);
        o_.wstr(key);
        o_.align4();
    }
    // Closing the scope fills in the length. Padding needed before a following sibling is added by
    // that sibling's constructor, so it counts towards the parent and not towards this node. The
    // Out must outlive the node.
    ~Node() { o_.put16(start_, static_cast<uint32_t>(o_.size() - start_)); }

  private:
    Out& o_;
    size_t start_;
};

std::vector<uint8_t> Version(const Json& v) {
    const std::string f = "version";
    OnlyKeys(v, f,
             {"fileVersion", "productVersion", "fileFlagsMask", "fileFlags", "fileOS", "fileType",
              "fileSubtype", "language", "codePage", "strings"});
    uint32_t fms, fls, pms, pls;
    if (!v.contains("fileVersion")) Fail(f + ".fileVersion", "missing");
    VersionNumbers(v["fileVersion"], f + ".fileVersion", fms, fls);
    if (v.contains("productVersion"))
        VersionNumbers(v["productVersion"], f + ".productVersion", pms, pls);
    else
        pms = fms, pls = fls;
    uint32_t lang = Get(v, "language", f, U16, 1033);
    uint32_t cp = Get(v, "codePage", f, U16, 1200);
    Out o;
    {
        // The 52 bytes are the 13 words of 32 bits that follow. The inner scope matters: the
        // root's length is filled in when it closes, which has to happen before the data is
        // returned.
        Node root(o, u"VS_VERSION_INFO", 52, 0);
        o.u32(0xFEEF04BD);
        o.u32(0x00010000);
        o.u32(fms);
        o.u32(fls);
        o.u32(pms);
        o.u32(pls);
        // The default 0x3F is the six VS_FF_ flags of the table OR-ed together, and the default
        // for fileOS below equals VOS_NT_WINDOWS32.
        o.u32(Get(v, "fileFlagsMask", f, Flags, 0x3F));
        o.u32(Get(v, "fileFlags", f, Flags, 0));
        o.u32(Get(v, "fileOS", f, Flags, 0x40004));
        o.u32(Get(v, "fileType", f, Flags, 0));
        o.u32(Get(v, "fileSubtype", f, Flags, 0));
        o.u32(0);
        o.u32(0);
        if (v.contains("strings")) {
            const Json& strings = v["strings"];
            if (!strings.is_object()) Fail(f + ".strings", "must be an object of name: text");
            Node sfi(o, u"StringFileInfo", 0, 1);
            char key[9];
            // The key is language and code page as eight hex digits: the defaults 1033 and 1200
            // give "040904B0". U16 has limited both to four digits, so key has room for them and
            // the terminator. The same pair is written again under Translation and has to agree
            // with this name.
            snprintf(key, sizeof key, "%04X%04X", lang, cp);
            Node table(o, std::u16string(key, key + 8), 0, 1);
            for (auto it = strings.begin(); it != strings.end(); ++it) {
                std::string sf = f + ".strings." + it.key();
                std::u16string name = Utf16(Json(it.key()), sf);
                std::u16string text = Utf16(it.value(), sf);
                if (name.empty()) Fail(sf, "empty name");
                if (text.size() > 0x7FFF) Fail(sf, "too long");
                // The value length counts the terminator that wstr adds. The node lives for one
                // pass of the loop, so each string is closed before the next one starts.
                Node s(o, name, static_cast<uint32_t>(text.size() + 1), 1);
                o.wstr(text);
            }
        }
        // The string nodes were closed by the end of the block above, which makes this their
        // sibling under the root. Declared inside that block, it would become a child of the
        // string table.
        Node vfi(o, u"VarFileInfo", 0, 1);
        Node var(o, u"Translation", 4, 0);
        o.u16(lang);
        o.u16(cp);
    }
    return o.data();
}

}  // namespace

// Returns the resources in the order of the sections below, not sorted and not checked for
// repeated ids; WriteBlob does both. The top-level language applies to all of them, while the one
// inside "version" goes only into the version data.
std::vector<Resource> CompileResources(const Json& desc, const std::string& baseDir) {
    OnlyKeys(desc, "description",
             {"language", "version", "dialogs", "strings", "bitmaps", "icons", "cursors"});
    uint32_t lang = desc.contains("language") ? U16(desc["language"], "language") : 1033;
    std::vector<Resource> out;
    if (desc.contains("dialogs")) {
        const Json& list = desc["dialogs"];
        if (!list.is_array()) Fail("dialogs", "must be a list");
        for (size_t i = 0; i < list.size(); ++i) {
            std::string f = "dialogs[" + std::to_string(i) + "]";
            uint32_t id = Need(list[i], "id", f, ResId);
            out.push_back(Resource{kDialog, id, lang, Dialog(list[i], f)});
        }
    }
    if (desc.contains("strings"))
        for (auto& r : StringBlocks(desc["strings"], lang)) out.push_back(std::move(r));
    Pictures(desc, baseDir, lang, out);
    if (desc.contains("version"))
        out.push_back(Resource{kVersion, 1, lang, Version(desc["version"])});
    return out;
}

// Blob layout: a header, one table entry per resource, then the data. Takes the list by value
// because it sorts it.
std::vector<uint8_t> WriteBlob(std::vector<Resource> resources) {
    std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
    });
    // Sorting has put equal keys side by side, so comparing neighbours finds every duplicate.
    for (size_t i = 1; i < resources.size(); ++i) {
        const Resource& a = resources[i - 1];
        const Resource& b = resources[i];
        if (a.type == b.type && a.id == b.id && a.language == b.language)
            throw Error("resource type " + std::to_string(a.type) + " id " + std::to_string(a.id) +
                        ": given twice");
    }
    Out o;
    for (char c : kMagic) o.u8(static_cast<uint8_t>(c));
    o.u32(kBlobVersion);
    o.u32(static_cast<uint32_t>(resources.size()));
    o.u32(0);
    // Offsets count from the start of the blob and are worked out before any data is written. They
    // hold only while kHeaderSize and kEntrySize match the bytes put out here; an entry is five
    // 32-bit words.
    size_t offset = kHeaderSize + kEntrySize * resources.size();
    for (const Resource& r : resources) {
        // Rounds up to a multiple of 4, so 45 becomes 48. It must mirror the align4 in the data
        // loop below, or the table would point beside the data.
        offset = (offset + 3) & ~size_t(3);
        // Checked before the entry is written, so the offset and the size both fit their 32-bit
        // fields.
        if (offset + r.data.size() > 0x7FFFFFFF) throw Error("resources: blob larger than 2 GB");
        o.u32(r.type);
        o.u32(r.id);
        o.u32(r.language);
        o.u32(static_cast<uint32_t>(offset));
        o.u32(static_cast<uint32_t>(r.data.size()));
        offset += r.data.size();
    }
    for (const Resource& r : resources) {
        o.align4();
        o.bytes(r.data);
    }
    o.align4();
    return o.data();
}

std::vector<uint8_t> Compile(const Json& desc, const std::string& baseDir) {
    return WriteBlob(CompileResources(desc, baseDir));
}

}  // namespace rescomp
