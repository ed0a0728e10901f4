// modelinfo: asks a printer registered in a sandbox what the driver asks. The
// spooler's driver information names the data file and the driver folder; the
// model's module list names the model specification library, which is loaded
// from the driver folder by that name (exports bound by name) and asked about
// the data file: names, the module list and the default DEVMODE. Its options
// and exit codes: kUsage.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"
#include "tools/testing/user_devmode.h"
#include "winplat/host.h"
#include "winplat/open_sandbox.h"
#include "winplat/host_spooler.h"
#include "winplat/windows.h"

namespace {

// Set by Text, PrintModules and PrintDefaults in place of returning an error, so one unread answer
// does not stop the rest of the report; main reads it last and turns it into exit code 1.
bool g_failed = false;  // an error was reported

// Both pointers come from the loaded model library and hold only until main frees it. main gives
// up if either is null, so the functions that take a Library call them unchecked.
struct Library {
    PFN_mdGetMyPrinterInfo query = nullptr;
    PFN_mdReviseDevmode revise = nullptr;
};

// Asks twice: a null buffer gets the size, then a buffer of that size gets the text. Failures come
// back as a word in parentheses that is printed in the text's place.
std::string Text(const Library& lib, const ModelSpecFile* image, WORD id) {
    DWORD size = 0;
    DWORD e = lib.query(image, id, 0, 0, nullptr, &size, nullptr);
    // An absent text is an answer, not a failure, so g_failed stays as it was. Size 0 must leave
    // here too: text.back() below needs at least one byte.
    if (e == ERROR_NOT_FOUND || (e == 0 && size == 0)) return "(absent)";
    if (e != 0) {
        g_failed = true;
        return "(error " + std::to_string(e) + ")";
    }
    std::vector<char> text(size);
    if (lib.query(image, id, 0, 0, text.data(), &size, nullptr) != 0) {
        g_failed = true;
        return "(unreadable)";
    }
    // Ends the text inside the buffer whatever the library wrote; the string built from data()
    // reads up to the first NUL.
    text.back() = '\0';
    return text.data();
}

// The same two steps as Text, size first and records second. A data file without a module list is
// reported as absent and does not count as an error.
void PrintModules(const Library& lib, const ModelSpecFile* image) {
    DWORD size = 0, count = 0;
    DWORD e = lib.query(image, MI_MODULE_LIST, 0, 1, nullptr, &size, &count);
    if (e == ERROR_NOT_FOUND) {
        std::printf("modules: (absent)\n");
        return;
    }
    if (e != 0) {
        std::printf("modules: error %u\n", static_cast<unsigned>(e));
        g_failed = true;
        return;
    }
    // The extra record rounds a size that is no exact multiple upwards and keeps the buffer from
    // being empty when the size is 0.
    std::vector<ModuleListRecord> modules(size / sizeof(ModuleListRecord) + 1);
    if (lib.query(image, MI_MODULE_LIST, 0, 1, modules.data(), &size, &count) != 0) {
        std::printf("modules: (unreadable)\n");
        g_failed = true;
        return;
    }
    std::printf("modules:\n");
    // The count is the library's word, so the buffer's own length bounds the loop as well.
    for (DWORD i = 0; i < count && i < modules.size(); ++i) {
        // The precision in %.15s stops the read after 15 characters, so a name without a
        // terminator does not run on into the next record.
        std::printf("  kind %2u  suffix %u  %.15s\n", modules[i].kind,
                    static_cast<unsigned>(modules[i].suffixCode), modules[i].name);
    }
}

// Declared ahead of its definition because the wide Field below calls it.
std::string Narrow(const WCHAR* w);

// The fields of a DEVMODE both forms share, under `title`.
template <typename Devmode>
void PrintDevmode(const char* title, const Devmode& dm, const std::string& device,
                  const std::string& form) {
    // The device and form names come in as ready strings because their character type differs
    // between DEVMODEA and DEVMODEW; the members read here have the same names in both.
    std::printf("%s\n", title);
    std::printf("  device      %s\n", device.c_str());
    // Public part plus private part: the two sizes add up to the whole DEVMODE in bytes.
    std::printf("  size        %u + %u\n", dm.dmSize, dm.dmDriverExtra);
    std::printf("  form        %s (paper %d)\n", form.c_str(), dm.dmPaperSize);
    std::printf("  orientation %d\n", dm.dmOrientation);
    std::printf("  copies      %d\n", dm.dmCopies);
    std::printf("  source      %d\n", dm.dmDefaultSource);
    std::printf("  resolution  %d x %d\n", dm.dmPrintQuality, dm.dmYResolution);
    std::printf("  colour      %d\n", dm.dmColor);
    std::printf("  duplex      %d\n", dm.dmDuplex);
    std::printf("  media       %u\n", static_cast<unsigned>(dm.dmMediaType));
}

// A name that fills its fixed-size field has no terminator, so the length is capped at `room`.
std::string Field(const BYTE* text, size_t room) {
    const char* t = reinterpret_cast<const char*>(text);
    return std::string(t, strnlen(t, room));
}
// Narrow reads up to a NUL, which a full field lacks: the copy is one unit longer than the field
// to supply it.
std::string Field(const WCHAR* text, size_t room) {
    std::vector<WCHAR> copy(text, text + room);
    copy.push_back(0);
    return Narrow(copy.data());
}

// The model library's defaults: what a new printer of the model starts
// from, not what this printer prints with (its profiles and its country may
// have changed that since).
void PrintDefaults(const Library& lib, const ModelSpecFile* image) {
    DriverDevmodeA dm{};
    // The caller chooses the layout by the sizes in the header it hands over.
    dm.dm.dmSize = sizeof(DEVMODEA);
    // Announces the private part that follows the public one in DriverDevmodeA; both sizes must be
    // set before the call below.
    dm.dm.dmDriverExtra = sizeof(PrivateDevmode);
    DWORD r = lib.revise(image, nullptr, &dm.dm, kReviseDefaults);
    if (r != 0) {
        std::printf("model's default DEVMODE: error %u\n", static_cast<unsigned>(r));
        g_failed = true;
        return;
    }
    PrintDevmode("model's default DEVMODE (the model library's, not this printer's):", dm.dm,
                 Field(dm.dm.dmDeviceName, 32), Field(dm.dm.dmFormName, 32));
}

// The DEVMODE the printer's jobs start from: its user's own where the user
// stored one (read as drvprint reads it), else the printer's. Empty when it
// has none.
std::vector<uint8_t> PrinterDevmode(HANDLE printer, bool* users) {
    // The user's own DEVMODE wins and the spooler is then not asked. `*users` is written only when
    // bytes are returned, so the caller must give it a starting value.
    if (std::vector<uint8_t> own = userdevmode::Read(printer); !own.empty()) {
        *users = true;
        return own;
    }
    DWORD needed = 0;
    // Called without a buffer only to learn the size; its failure is expected, and a size still 0
    // means there is nothing to read.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (!needed) return {};
    // 64-bit elements give the alignment that the pointers in PRINTER_INFO_2W need. The division
    // rounds up: 100 bytes needed give 13 elements, 104 bytes.
    std::vector<uint64_t> block(needed / 8 + 1);
    if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(block.data()), needed, &needed))
        return {};
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_2W*>(block.data())->pDevMode;
    // A printer may have no DEVMODE. A public part shorter than DEVMODEW is refused because main
    // copies sizeof(DEVMODEW) bytes out of the result.
    if (!dm || dm->dmSize < sizeof(DEVMODEW)) return {};
    *users = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(dm);
    // pDevMode points into `block`, which ends with this function, so the public and private parts
    // are copied out together.
    return std::vector<uint8_t>(bytes, bytes + dm->dmSize + dm->dmDriverExtra);
}

// Indexes whose answer is a list: the count first (null output), then the
// items, each of `width` bytes.
enum class Item { kScalar, kWord, kDword, kPoint, kPair, kName24, kName64, kPersonality };
// One question for DeviceCapabilitiesW: `name` starts the printed line, and `item` says whether
// the answer is a plain number or a list, and how its items are read.
struct Capability {
    WORD index;
    const char* name;
    Item item;
};
// Indexes 1 to 35 without a gap, as the help promises; the output lines follow this order. A wrong
// Item would make PrintCapabilities size its buffer and step through the list by the wrong width.
constexpr Capability kCapabilities[] = {
    {1, "DC_FIELDS", Item::kScalar},
    {2, "DC_PAPERS", Item::kWord},
    {3, "DC_PAPERSIZE", Item::kPoint},
    {4, "DC_MINEXTENT", Item::kScalar},
    {5, "DC_MAXEXTENT", Item::kScalar},
    {6, "DC_BINS", Item::kWord},
    {7, "DC_DUPLEX", Item::kScalar},
    {8, "DC_SIZE", Item::kScalar},
    {9, "DC_EXTRA", Item::kScalar},
    {10, "DC_VERSION", Item::kScalar},
    {11, "DC_DRIVER", Item::kScalar},
    {12, "DC_BINNAMES", Item::kName24},
    {13, "DC_ENUMRESOLUTIONS", Item::kPair},
    {14, "DC_FILEDEPENDENCIES", Item::kScalar},
    {15, "DC_TRUETYPE", Item::kScalar},
    {16, "DC_PAPERNAMES", Item::kName64},
    {17, "DC_ORIENTATION", Item::kScalar},
    {18, "DC_COPIES", Item::kScalar},
    {19, "DC_BINADJUST", Item::kScalar},
    {20, "DC_EMF_COMPLIANT", Item::kScalar},
    {21, "DC_DATATYPE_PRODUCED", Item::kScalar},
    {22, "DC_COLLATE", Item::kScalar},
    {23, "DC_MANUFACTURER", Item::kScalar},
    {24, "DC_MODEL", Item::kScalar},
    {25, "DC_PERSONALITY", Item::kPersonality},
    {26, "DC_PRINTRATE", Item::kScalar},
    {27, "DC_PRINTRATEUNIT", Item::kScalar},
    {28, "DC_PRINTERMEM", Item::kScalar},
    {29, "DC_MEDIAREADY", Item::kName64},
    {30, "DC_STAPLE", Item::kScalar},
    {31, "DC_PRINTRATEPPM", Item::kScalar},
    {32, "DC_COLORDEVICE", Item::kScalar},
    {33, "DC_NUP", Item::kDword},
    {34, "DC_MEDIATYPENAMES", Item::kName64},
    {35, "DC_MEDIATYPES", Item::kDword},
};

// Bytes that one item takes in the output buffer. Names are UTF-16, so 24 characters take 48
// bytes, 64 take 128 and the personality's 32 take 64; points and pairs are two 32-bit numbers. 0
// marks a scalar, for which no second call is made.
size_t ItemBytes(Item item) {
    switch (item) {
        case Item::kWord:
            return 2;
        case Item::kDword:
            return 4;
        case Item::kPoint:
        case Item::kPair:
            return 8;
        case Item::kName24:
            return 48;
        case Item::kName64:
            return 128;
        case Item::kPersonality:
            return 64;
        default:
            return 0;
    }
}

// DeviceCapabilitiesW answers -1 for a failure or an unsupported index; held in a DWORD, that
// would print as 4294967295.
std::string Signed(DWORD v) {
    return std::to_string(static_cast<LONG>(v));
}

// Reads a name of at most `chars` UTF-16 units at byte offset `off`, ending early at a NUL. The
// caller must make sure that off + 2 * chars lies within the buffer. The units are copied out
// because the buffer is plain bytes.
std::string NameAt(const std::vector<uint8_t>& buf, size_t off, size_t chars) {
    std::u16string n;
    for (size_t i = 0; i < chars; ++i) {
        char16_t c;
        std::memcpy(&c, buf.data() + off + 2 * i, 2);
        if (!c) break;
        n += c;
    }
    return "\"" + std::filesystem::path(n).string() + "\"";
}

// Asks by printer name and not by handle, so main can close its handle before the call. An index
// answered with -1 is printed as such and does not change the exit code.
void PrintCapabilities(const std::u16string& printer) {
    const auto* device = reinterpret_cast<LPCWSTR>(printer.c_str());
    for (const Capability& c : kCapabilities) {
        // Without an output buffer the result is the value itself for a scalar and the number of
        // items for a list.
        const DWORD first = DeviceCapabilitiesW(device, nullptr, c.index, nullptr, nullptr);
        std::string line = std::string(c.name) + " " + Signed(first);
        const size_t width = ItemBytes(c.item);
        // -1 has to be ruled out by name: as a DWORD it is above 0 and would pass for a huge
        // count. The personality is fetched even when the first answer is 0.
        if (width && first != DWORD(-1) && (c.item == Item::kPersonality || first > 0)) {
            // The personality is read as a single item whatever number the first call gave.
            const size_t count = c.item == Item::kPersonality ? 1 : first;
            // Sized from the first answer, so three bin names of 48 bytes make 146 bytes with the
            // two spare ones. The zero fill ends any name that the second call leaves unwritten.
            std::vector<uint8_t> buf(count * width + 2, 0);
            const DWORD got = DeviceCapabilitiesW(device, nullptr, c.index,
                                                  reinterpret_cast<LPWSTR>(buf.data()), nullptr);
            line += ":";
            // The second call may report another count than the first; the smaller one keeps the
            // loop inside the buffer. If it fails, -1 is the larger number and min gives `count`,
            // which is why the loop tests for -1 itself.
            const size_t n = c.item == Item::kPersonality ? 1 : std::min<size_t>(got, count);
            for (size_t i = 0; i < n && got != DWORD(-1); ++i) {
                const size_t off = i * width;
                WORD w;
                DWORD d, e;
                switch (c.item) {
                    case Item::kWord:
                        std::memcpy(&w, buf.data() + off, 2);
                        line += " " + std::to_string(w);
                        break;
                    case Item::kDword:
                        std::memcpy(&d, buf.data() + off, 4);
                        line += " " + std::to_string(d);
                        break;
                    case Item::kPoint:
                    case Item::kPair:
                        // Two 32-bit halves, joined by an x for a size and a slash for a
                        // resolution: Letter's 2159 and 2794, in tenths of a millimetre, print as
                        // 2159x2794.
                        std::memcpy(&d, buf.data() + off, 4);
                        std::memcpy(&e, buf.data() + off + 4, 4);
                        line += " " + Signed(d) + (c.item == Item::kPoint ? "x" : "/") + Signed(e);
                        break;
                    case Item::kName24:
                        line += " " + NameAt(buf, off, 24);
                        break;
                    case Item::kName64:
                        line += " " + NameAt(buf, off, 64);
                        break;
                    case Item::kPersonality:
                        line += " " + NameAt(buf, 0, 32);
                        break;
                    default:
                        break;
                }
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

// The first line has to stay the complete synopsis: Usage prints the text up to the first newline
// after every usage error, while --help prints all of it.
constexpr char kUsage[] =
    "usage: modelinfo --root SANDBOX PRINTER [--capabilities]\n"
    "\n"
    "Asks the printer PRINTER of the sandbox SANDBOX what the driver asks: the\n"
    "spooler's driver information names the data file and the driver folder,\n"
    "the data file's module list names the model library, which is loaded from\n"
    "the driver folder by that name and asked about the data file. Prints the\n"
    "model's names, its module list and its default DEVMODE (a new printer's\n"
    "start), then the DEVMODE the printer's jobs start from (its user's own\n"
    "where the user stored one, else the printer's), which its profiles and\n"
    "its sandbox's country may have made other than the model's.\n"
    "\n"
    "  --capabilities  ask the printer's configuration library instead, through\n"
    "                  DeviceCapabilitiesW, for indexes 1 to 35: a line each,\n"
    "                  a list as its count and its items\n"
    "  --help          this text\n"
    "\n"
    "Settings it cannot read whole are left as they are and said on standard\n"
    "error.\n"
    "\n"
    "Exit status: 0 every answer was read, 1 an error was reported (the printer\n"
    "or its library missing, an answer not read), 2 usage error.\n";

// Returns the exit code for a usage error, so main can report and leave in one statement.
int Usage(const std::string& why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    // The precision given to %.*s cuts the help off at its first newline; for that, the length is
    // passed as an int.
    std::fprintf(stderr, "modelinfo: %s\n%.*s\nRun 'modelinfo --help' for every option.\n",
                 why.c_str(), static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

// Only reports and gives exit code 1. It releases nothing, so main closes the printer handle or
// frees the library before calling it.
int Fail(const std::string& why) {
    std::fprintf(stderr, "modelinfo: %s\n", why.c_str());
    return 1;
}

// A null pointer gives an empty string. The cast takes WCHAR as a 16-bit unit, and the path class
// does the conversion to the host's narrow encoding.
std::string Narrow(const WCHAR* w) {
    return w ? std::filesystem::path(std::u16string(reinterpret_cast<const char16_t*>(w))).string()
             : std::string();
}

// The model library's file name from the data file's module list, with its
// suffix code filled in ("R4KTSP%s.DLL", code 6: "R4KTSPA6.DLL").
bool ModelLibraryName(const ModelSpecFile* image, std::u16string& name, std::string& why) {
    // Room for exactly one record, with `size` telling the query so.
    ModuleListRecord r{};
    DWORD size = sizeof r, count = 0;
    // Asks the query code linked into this tool, not the model library: that library cannot be
    // loaded before its name is known.
    DWORD e = mdlspec::GetMyPrinterInfo(
        {image, MI_MODULE_LIST, MODULE_MODEL_LIBRARY, 1, &r, &size, &count});
    if (e != 0 || count != 1) {
        why = "the data file names no model library (error " + std::to_string(e) + ")";
        return false;
    }
    // The name may fill its field without a terminator, hence the bounded length.
    std::string n(r.name, strnlen(r.name, sizeof r.name));
    const char* suffix = r.suffixCode == kModuleSuffixA6   ? "A6"
                         : r.suffixCode == kModuleSuffix36 ? "36"
                                                           : nullptr;
    // The suffix matters only to a name with the placeholder; one without it is used as it stands,
    // even if its suffix code is unknown.
    size_t at = n.find("%s");
    if (at != std::string::npos) {
        if (!suffix) {
            why = "the model library's name " + n + " has an unknown suffix code " +
                  std::to_string(r.suffixCode);
            return false;
        }
        n.replace(at, 2, suffix);
    }
    // The name is appended to the driver folder, so a separator or a drive colon could lead to
    // another place. A percent sign still there means a placeholder was left unfilled, for
    // instance a second %s.
    if (n.empty() || n.find_first_of("\\/:%") != std::string::npos) {
        why = "the data file names no usable model library (\"" + n + "\")";
        return false;
    }
    name.assign(n.begin(), n.end());
    return true;
}

}  // namespace

// Works from the outside in: arguments, sandbox, printer, driver information, data file, model
// library. Apart from --help, nothing goes to standard output until the library that is to answer
// has been found, so an early failure leaves no partial report.
int main(int argc, char** argv) {
    std::string root, printer;
    bool capabilities = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes effect when the loop reaches it, so a bad argument standing before it is still a
        // usage error.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--root") {
            // The next argument is taken as the folder whatever it looks like, even if it starts
            // with a dash.
            if (i + 1 >= argc) return Usage("--root needs a folder");
            root = argv[++i];
        } else if (a == "--capabilities") {
            capabilities = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone dash does not come here, since the test asks for more than one character; it
            // counts as a printer name.
            return Usage("unknown option: " + a);
        } else if (printer.empty()) {
            printer = a;
        } else {
            return Usage("one printer name only");
        }
    }
    if (root.empty()) return Usage("--root is required");
    if (printer.empty()) return Usage("no printer name");
    if (DWORD err = winplat::host::CheckSandboxRoot(root))
        return Usage(winplat::host::WhyNotASandboxRoot(root, err));
    std::error_code ec;
    // The error_code form does not throw, which lets an unreadable folder be told from a missing
    // one. Both give exit code 1, and the check comes before Open so that a missing sandbox is
    // reported here.
    if (!std::filesystem::is_directory(root, ec)) {
        if (ec == std::errc::permission_denied)
            return Fail("cannot read the sandbox " + root + ": " + ec.message());
        return Fail("no sandbox at " + root);
    }
    // It only reports: settings it cannot read whole are left as they are,
    // and said.
    const opensandbox::Opened opened = opensandbox::Open(root, opensandbox::Use::kReports, "");
    // Of the refusals, only this one counts as a usage error and exits with 2; the others exit
    // with 1. A warning goes to standard error and leaves the exit code alone.
    if (opened.refusal == opensandbox::Refusal::kNoSandbox) return Usage(opened.why);
    if (opened.refusal != opensandbox::Refusal::kNone) return Fail(opened.why);
    if (!opened.warning.empty()) std::fprintf(stderr, "modelinfo: %s\n", opened.warning.c_str());
    // It reads the printer in several steps (the printer, its driver
    // information, the data file, the model library): it holds the
    // sandbox's turn shared meanwhile, so that a registration or removal
    // of the printer comes before all of them or after.
    if (winplat::spooler::PrinterTurnTakenElsewhere())
        std::fprintf(stderr,
                     "modelinfo: waiting for the sandbox %s: a registration, replace, upgrade or "
                     "removal of a printer is under way\n",
                     root.c_str());
    // Held until main returns, which is why it is a named object: a temporary would give the turn
    // back at the end of the statement. The notice above comes first because taking the turn may
    // block.
    const winplat::spooler::PrinterTurnShared turn;

    std::u16string wname = std::filesystem::path(printer).u16string();
    HANDLE h = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(wname.data()), &h, nullptr)) {
        // Saved at once, since the calls below may change the last error before it is printed.
        const DWORD error = GetLastError();
        // A name no printer may be registered under gets the registration's
        // rule and words (a decomposed name with its composed form, bytes
        // that are no UTF-8 shown escaped): two names that look alike are
        // never shown as two printers.
        if (std::string refused = winplat::spooler::WhyPrinterNameRefused(printer);
            !refused.empty())
            return Fail(refused);
        return Fail("no printer \"" + printer + "\" (error " + std::to_string(error) + ")");
    }
    // A printer whose driver folder is gone has no data file and no
    // library: the folder is what to mend.
    if (const std::string gone = winplat::spooler::WhyPrinterDriverFolderGone(root, printer);
        !gone.empty()) {
        // From here on the handle is open, so each early return has to close it first.
        ClosePrinter(h);
        return Fail(gone);
    }
    // Code another account may have put in the driver folder would run as
    // this one.
    if (const std::string untrusted = winplat::spooler::WhyPrinterDriverNotTrusted(root, printer);
        !untrusted.empty()) {
        ClosePrinter(h);
        return Fail(untrusted);
    }
    // The user's DEVMODE it shows is one this account stored.
    if (const std::string notOwn = winplat::spooler::WhyUserDevmodeNotOwn(printer);
        !notOwn.empty()) {
        ClosePrinter(h);
        return Fail(notOwn);
    }
    DWORD needed = 0;
    if (capabilities) {
        // The configuration library must be there to answer.
        GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
        // At least one element even when no size came back, so the pointer taken from it below is
        // usable; `ok` guards the reading of its contents.
        std::vector<uint64_t> di(needed / 8 + 1);
        const bool ok =
            needed &&
            GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(di.data()), needed, &needed);
        ClosePrinter(h);
        const auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(di.data());
        // pConfigFile points into `di`, which outlives the closed handle.
        HMODULE config = ok && d->pConfigFile ? LoadLibraryW(d->pConfigFile) : nullptr;
        if (!config)
            return Fail("no configuration library for \"" + printer + "\" (error " +
                        std::to_string(GetLastError()) + ")");
        // The library is loaded just for this check; PrintCapabilities goes through
        // DeviceCapabilitiesW. As -1 stands for both a failure and an unsupported index, a missing
        // library could not be told from the answers alone.
        const bool answers = GetProcAddress(config, "DrvDeviceCapabilities") != nullptr;
        FreeLibrary(config);
        if (!answers) return Fail("the configuration library answers no capabilities");
        PrintCapabilities(wname);
        return 0;
    }
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    // Stays alive to the end of main because the strings of DRIVER_INFO_2W lie in the same block;
    // `di` still reads pDataFile from it after the handle is closed.
    std::vector<uint64_t> info(needed / 8 + 1);
    if (!needed ||
        !GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(info.data()), needed, &needed)) {
        // Read before ClosePrinter, which may set an error of its own.
        DWORD e = GetLastError();
        ClosePrinter(h);
        if (e == ERROR_INVALID_PRINTER_NAME)
            return Fail("no printer \"" + printer + "\" (it was removed)");
        return Fail("no driver information for \"" + printer + "\" (error " + std::to_string(e) +
                    ")");
    }
    bool usersOwn = false;
    // Needs the open handle, but returns a copy, so the handle can be closed right after.
    const std::vector<uint8_t> printerDevmode = PrinterDevmode(h, &usersOwn);
    ClosePrinter(h);
    const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    const std::u16string driverPath =
        di->pDriverPath ? reinterpret_cast<const char16_t*>(di->pDriverPath) : u"";
    const std::u16string dataPath =
        di->pDataFile ? reinterpret_cast<const char16_t*>(di->pDataFile) : u"";
    // The driver folder is the driver path up to its last backslash: C:\drv\X.DLL gives C:\drv.
    // Without a backslash there is no folder to load the model library from.
    const size_t cut = driverPath.find_last_of(u'\\');
    if (dataPath.empty() || cut == std::u16string::npos)
        return Fail("the printer names no data file or driver folder");
    const std::u16string folder = driverPath.substr(0, cut);

    // The spooler names the file by a Windows path, while ifstream needs the host's. An empty
    // result is refused below together with a file that does not open.
    const std::string dataHost = winplat::host::HostPathOf(dataPath);
    std::ifstream in(dataHost, std::ios::binary);
    if (dataHost.empty() || !in) return Fail("cannot read the data file " + Narrow(di->pDataFile));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The driver maps the file; an aligned copy stands in for the mapping.
    std::vector<uint64_t> image((bytes.size() + 7) / 8 + 1);
    // The vector starts as zeros and is 8 to 15 bytes longer than the file: 17 bytes get four
    // elements, 32 bytes. Even an empty file thus gives a pointer to readable memory.
    std::memcpy(image.data(), bytes.data(), bytes.size());
    const auto* spec = reinterpret_cast<const ModelSpecFile*>(image.data());

    std::u16string libName;
    std::string why;
    // Has to come before the load below: the data file, not the spooler, says which model library
    // belongs to it.
    if (!ModelLibraryName(spec, libName, why)) return Fail(why);
    const std::u16string libPath = folder + u"\\" + libName;
    // The full path makes this the printer's own copy from its driver folder, not one found by a
    // search for the bare name.
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(libPath.c_str()));
    if (!module)
        return Fail(std::filesystem::path(libPath).string() + " not loaded (error " +
                    std::to_string(GetLastError()) + ")");
    Library lib;
    lib.query =
        reinterpret_cast<PFN_mdGetMyPrinterInfo>(GetProcAddress(module, kMdGetMyPrinterInfoName));
    lib.revise =
        reinterpret_cast<PFN_mdReviseDevmode>(GetProcAddress(module, kMdReviseDevmodeName));
    // Both exports are required before anything is printed. The error is saved first because
    // FreeLibrary may change it.
    if (!lib.query || !lib.revise) {
        DWORD e = GetLastError();
        FreeLibrary(module);
        return Fail("export missing (error " + std::to_string(e) + ")");
    }

    // If the path has no backslash, npos + 1 wraps to 0 and the whole path is kept.
    const std::string dataName =
        std::filesystem::path(dataPath.substr(dataPath.find_last_of(u'\\') + 1)).string();
    // The labels and their padding are matched literally by the command line tests, so a change of
    // spacing here needs one there.
    std::printf("printer:     %s\n", printer.c_str());
    std::printf("library:     %s\n", std::filesystem::path(libName).string().c_str());
    // The size is that of the file as read, not of the padded copy.
    std::printf("data file:   %s (%zu bytes)\n", dataName.c_str(), bytes.size());
    // A damaged name section shows here as "(error 13)" and the report goes on; the exit code
    // tells of it at the end.
    std::printf("model:       %s\n", Text(lib, spec, MI_MODEL_NAME).c_str());
    std::printf("product:     %s\n", Text(lib, spec, MI_PRODUCT_NAME).c_str());
    std::printf("family:      %s\n", Text(lib, spec, MI_FAMILY_NAME).c_str());
    PrintModules(lib, spec);
    PrintDefaults(lib, spec);
    // A printer without a DEVMODE is a valid answer and does not set g_failed.
    if (printerDevmode.empty()) {
        std::printf("printer's DEVMODE: (none)\n");
    } else {
        // Only the public part is copied, into an object with the right alignment. The private
        // part shows up just as the dmDriverExtra figure in the size line.
        DEVMODEW dm{};
        std::memcpy(&dm, printerDevmode.data(), sizeof dm);
        PrintDevmode(usersOwn ? "printer's DEVMODE, its user's own (what its jobs start from):"
                              : "printer's DEVMODE (what its jobs start from):",
                     dm, Field(dm.dmDeviceName, 32), Field(dm.dmFormName, 32));
    }
    // The pointers in `lib` are dead after this, so every question to the library has to come
    // before it.
    FreeLibrary(module);
    // The report has already been printed in full by now; the exit code and this line tell a
    // script that at least one answer in it is missing.
    if (g_failed) {
        std::fprintf(stderr, "modelinfo: the model library reported an error for %s\n",
                     dataName.c_str());
        return 1;
    }
    return 0;
}
