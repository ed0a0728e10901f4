// The spooler's Windows functions: printer handles, printer information
// levels, driver information, printer data, forms and jobs.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "internal/modules.h"
#include "internal/sandbox.h"
#include "winplat/winddiui.h"

using namespace winplat;
using namespace winplat::spool;

namespace {

// ---- Handles ------------------------------------------------------------------

struct PrinterHandle {
    // A server handle has no printer name and is turned away by LookupPrinter, so only calls that
    // use Lookup directly, such as printer data and forms, can accept it.
    bool server = false;
    std::u16string name;  // canonical printer name
    // The rights granted when the handle was opened, with generic rights already translated. Later
    // calls test this value and do not read the printer's user lists again.
    DWORD access = 0;
    std::string devmode;  // from PRINTER_DEFAULTS, for jobs started on this handle
    std::u16string datatype;
    // Document state.
    DWORD jobId = 0;
    // Stays -1 while no document is open. StartDocPrinterW sets it together with jobId and lockFd
    // once the job is saved, and ending or aborting the document resets them.
    int fd = -1;
    int lockFd = -1;  // the job's hold (HoldJob)
    bool pageOpen = false;
};

// Functions that also need SpoolLock take this mutex first; keep that order, since the reverse
// could deadlock. It is not recursive, so code running under it must not call an exported function
// that locks it.
std::mutex g_mu;  // one spooler call at a time in this process
// Owns the open handles. The key is the address of the PrinterHandle, which is also the HANDLE
// value given to the caller.
std::unordered_map<uintptr_t, std::unique_ptr<PrinterHandle>> g_handles;

// Uses the handle as a key and does not dereference it, so null or an unknown value gives a null
// result. The caller holds g_mu; the pointer stays good until ClosePrinter erases the entry.
PrinterHandle* Lookup(HANDLE h) {
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(h));
    return it == g_handles.end() ? nullptr : it->second.get();
}

// A printer handle (not the server's); sets ERROR_INVALID_HANDLE otherwise.
PrinterHandle* LookupPrinter(HANDLE h) {
    PrinterHandle* p = Lookup(h);
    if (!p || p->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return p;
}

// Returns FALSE so that BOOL functions can set the error and leave in one statement.
BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// The entry "*" matches everyone, names compare without regard to case, and an empty list matches
// nobody.
bool HasUser(const std::vector<std::u16string>& list, std::u16string_view user) {
    for (const auto& u : list)
        if (u == u"*" || EqualNoCase(u, user)) return true;
    return false;
}

// Replaces the four generic bits with the specific rights of a server or a printer. Other bits
// pass through: GENERIC_READ with PRINTER_ACCESS_USE becomes PRINTER_READ with PRINTER_ACCESS_USE,
// and MAXIMUM_ALLOWED is left for the caller to resolve.
DWORD MapGeneric(DWORD access, bool server) {
    DWORD out = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (server) {
        if (access & (GENERIC_READ | GENERIC_EXECUTE)) out |= SERVER_READ;
        if (access & GENERIC_WRITE) out |= SERVER_ALL_ACCESS;
        if (access & GENERIC_ALL) out |= SERVER_ALL_ACCESS;
    } else {
        if (access & GENERIC_READ) out |= PRINTER_READ;
        if (access & GENERIC_WRITE) out |= PRINTER_WRITE;
        if (access & GENERIC_EXECUTE) out |= PRINTER_EXECUTE;
        if (access & GENERIC_ALL) out |= PRINTER_ALL_ACCESS;
    }
    return out;
}

// What the current user may hold on a printer.
DWORD AllowedAccess(const Printer& p) {
    std::u16string user = CurrentUser();
    DWORD allowed = 0;
    if (HasUser(p.users, user)) allowed |= PRINTER_READ | PRINTER_ACCESS_USE;
    if (HasUser(p.administrators, user)) allowed |= PRINTER_ALL_ACCESS | PRINTER_READ;
    // Zero means the user is on neither list, and OpenPrinterCommon then refuses the handle.
    return allowed;
}

// "\\server\queue" with this computer as the server names the local queue.
// Returns false for a server part that names the local server alone.
bool SplitName(std::u16string_view name, std::u16string& server, std::u16string& queue) {
    server.clear();
    queue = std::u16string(name);
    if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') {
        // For \\PC\Laser the search from position 2 finds the backslash at 4, giving server PC and
        // queue Laser. For \\PC there is none, so the rest is the server and the queue is empty.
        size_t slash = name.find(u'\\', 2);
        server = std::u16string(name.substr(
            2, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - 2));
        queue = slash == std::u16string_view::npos ? std::u16string()
                                                   : std::u16string(name.substr(slash + 1));
    }
    return true;
}

// Shared by both character sets and called with g_mu held. The name decides between a server and a
// printer handle, then the wanted rights are checked. The handle enters the map only after the
// checks pass, so a refused open leaves the caller's handle null and nothing registered.
BOOL OpenPrinterCommon(const std::u16string& rawName, bool nameGiven, LPHANDLE out,
                       const DWORD* desired, std::string devmode, std::u16string datatype) {
    if (!out) return Fail(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    auto h = std::make_unique<PrinterHandle>();
    std::u16string server, queue;
    SplitName(rawName, server, queue);
    bool local = server.empty() || EqualNoCase(server, ComputerName());
    // No name, an empty name, or this computer's name without a queue, such as \\PC on PC, opens
    // the server itself.
    if (!nameGiven || rawName.empty() || (!server.empty() && local && queue.empty())) {
        h->server = true;
        // Missing or zero access asks for enumeration only. No user list applies to the server; a
        // right outside SERVER_ALL_ACCESS is what gets refused.
        DWORD want = MapGeneric(desired && *desired ? *desired : SERVER_ACCESS_ENUMERATE, true);
        if (want & ~SERVER_ALL_ACCESS) return Fail(ERROR_ACCESS_DENIED);
        h->access = want;
    } else {
        std::optional<Printer> p;
        // On computer PC, \\PC\Laser is tried as Laser first. A plain name arrives here too,
        // because its server part is empty and the queue is the whole name.
        if (local && !queue.empty()) p = LoadPrinter(queue);
        if (!p) p = LoadPrinter(rawName);  // a registered connection "\\server\queue"
        if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
        DWORD want = MapGeneric(desired && *desired ? *desired : PRINTER_ACCESS_USE, false);
        DWORD allowed = AllowedAccess(*p);
        // MAXIMUM_ALLOWED is swapped for what the user holds. Rights asked for beside it stay in
        // the request and must still be allowed by the next line.
        if (want & MAXIMUM_ALLOWED) want = (want & ~MAXIMUM_ALLOWED) | allowed;
        if (!allowed || (want & ~allowed)) return Fail(ERROR_ACCESS_DENIED);
        // Takes the stored printer's spelling, not the caller's, so later loads and job
        // comparisons use one name.
        h->name = p->name;
        h->access = want;
        // A DEVMODE that fails the check is dropped and the open goes on without it, whereas
        // ResetPrinterW rejects one with an error.
        if (!devmode.empty() && ValidDevmode(devmode)) h->devmode = std::move(devmode);
        h->datatype = std::move(datatype);
        DriverFolderOf(*p);  // makes the driver folder reachable for the modules that load from it
    }
    // The address is taken before the move. Moving a unique_ptr leaves the object where it is, so
    // the value still matches once the map owns it.
    HANDLE handle = reinterpret_cast<HANDLE>(h.get());
    g_handles[reinterpret_cast<uintptr_t>(handle)] = std::move(h);
    *out = handle;
    return TRUE;
}

// ---- Marshalling ----------------------------------------------------------------
// A result is one or more fixed records followed by the strings and DEVMODEs
// they point to; the pointer fields are patched to the caller's buffer.

struct Blob {
    size_t field;  // offset of the pointer field from the start of the buffer
    std::string bytes;
    // Boundary for the offset from the start of the buffer; it must not be zero, because AlignUp
    // divides by it.
    size_t align;
};

// Collects a result before the caller's buffer is touched: At gives access to the fixed records,
// and the other adders queue the variable data with the place of the pointer to it. Out then
// measures, copies and patches. The records start as zeros, so a pointer field for which nothing
// was added stays null.
class Packer {
  public:
    explicit Packer(size_t fixedSize) : fixed_(fixedSize, '\0') {}
    template <class T>
    T* At(size_t index) {
        // Points into the fixed part. Adding strings grows only the list of blobs, so the pointer
        // remains usable while the rest is filled in.
        return reinterpret_cast<T*>(fixed_.data() + index * sizeof(T));
    }
    template <class T, class M>
    void Str(size_t index, M T::*member, const std::u16string& s) {
        // The field's place is counted from the start of the buffer: with records of 40 bytes and
        // a member at 8, index 1 gives 48.
        Add(index * sizeof(T) + MemberOffset(member), WideBytes(s), 2);
    }
    template <class T, class M>
    void StrOpt(size_t index, M T::*member, const std::optional<std::u16string>& s) {
        // No value leaves the pointer null; an empty string gives a pointer to a terminator.
        if (s) Str(index, member, *s);
    }
    // Callers pass members of the wide record here. The ANSI record differs only in what its
    // pointers point to, so the offsets are the same.
    template <class T, class M>
    void Ansi(size_t index, M T::*member, const std::u16string& s) {
        std::string b = WideToAnsi(s);
        b += '\0';
        Add(index * sizeof(T) + MemberOffset(member), b, 1);
    }
    // Adds the bytes as they are: the caller supplies terminators and alignment. The DEVMODEs in
    // this code ask for 8.
    template <class T, class M>
    void Raw(size_t index, M T::*member, std::string bytes, size_t align) {
        Add(index * sizeof(T) + MemberOffset(member), std::move(bytes), align);
    }
    // Appends a two-byte terminator, so a text of two characters takes 6 bytes.
    static std::string WideBytes(const std::u16string& s) {
        std::string b(reinterpret_cast<const char*>(s.data()), s.size() * 2);
        b.append(2, '\0');
        return b;
    }
    // Walks the blobs just as Out does. Order and alignment must stay the same in both, or the
    // size check would no longer cover what is copied. A fixed part of 24 bytes and a string of 6
    // end at 30; a DEVMODE then starts at 32.
    size_t Needed() const {
        size_t n = fixed_.size();
        for (const auto& b : blobs_) n = AlignUp(n, b.align) + b.bytes.size();
        return n;
    }
    // Writes into the caller's buffer, or fails with ERROR_INSUFFICIENT_BUFFER
    // (or ERROR_INVALID_USER_BUFFER for a missing buffer of non-zero size).
    BOOL Out(LPBYTE buffer, DWORD size, LPDWORD needed) {
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        size_t n = Needed();
        // The caller receives the size in a DWORD, so a larger result is refused instead of being
        // cut to a wrong number.
        if (n > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        *needed = static_cast<DWORD>(n);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        // With no records and no strings there is nothing to write, so a null buffer succeeds, as
        // when no form exists.
        if (n == 0) return TRUE;
        // The needed size is already stored at this point, so the caller can allocate and call
        // again. Nothing has been written to the buffer yet.
        if (!buffer || size < n) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, fixed_.data(), fixed_.size());
        size_t pos = fixed_.size();
        for (const auto& b : blobs_) {
            pos = AlignUp(pos, b.align);
            std::memcpy(buffer + pos, b.bytes.data(), b.bytes.size());
            void* p = buffer + pos;
            // Must come after the fixed part is copied, which would otherwise put the null pointer
            // back. memcpy is used so that the caller's buffer need not be aligned for a pointer.
            std::memcpy(buffer + b.field, &p, sizeof(p));
            pos += b.bytes.size();
        }
        return TRUE;
    }

  private:
    template <class T, class M>
    static size_t MemberOffset(M T::*member) {
        // offsetof cannot take a pointer to member, so the distance is measured on a static,
        // suitably aligned dummy. Its contents are not read.
        alignas(T) static char probe[sizeof(T)];
        T* t = reinterpret_cast<T*>(probe);
        return static_cast<size_t>(reinterpret_cast<char*>(&(t->*member)) - probe);
    }
    // Rounds up to a multiple of a: for 30 and 8, 37 / 8 * 8 = 32.
    static size_t AlignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }
    void Add(size_t field, std::string bytes, size_t align) {
        blobs_.push_back({field, std::move(bytes), align});
    }
    std::string fixed_;
    std::vector<Blob> blobs_;
};

// DEVMODEW -> DEVMODEA: names in the ANSI code page, 64 bytes shorter.
std::string DevmodeToAnsi(const std::string& w) {
    if (w.empty()) return {};
    DEVMODEW dw{};
    // Copies into a zeroed local record, so a source shorter than the full structure reads as zero
    // in the fields it lacks.
    std::memcpy(&dw, w.data(), std::min(w.size(), sizeof(dw)));
    // The length of the public part. The bytes behind it are the driver's private data, which are
    // appended unchanged at the end.
    size_t pub = dw.dmSize;
    std::string a;
    // Converts a name field of n characters to exactly n bytes. The text stops at its first null,
    // a result that is too long is cut, and the last byte is forced to null.
    auto name = [](const WCHAR* s, size_t n) {
        std::u16string t(s, n);
        t.resize(std::char_traits<char16_t>::length(t.c_str()));
        std::string b = WideToAnsi(t);
        b.resize(n, '\0');
        b.back() = '\0';
        return b;
    };
    a += name(dw.dmDeviceName, CCHDEVICENAME);
    // An older, shorter record ends before the form name; the copy then stops at its own end.
    size_t fixedEnd = std::min<size_t>(pub, offsetof(DEVMODEW, dmFormName));
    a.append(w.data() + offsetof(DEVMODEW, dmSpecVersion),
             fixedEnd - offsetof(DEVMODEW, dmSpecVersion));
    if (pub >= offsetof(DEVMODEW, dmLogPixels)) {
        a += name(dw.dmFormName, CCHFORMNAME);
        a.append(w.data() + offsetof(DEVMODEW, dmLogPixels), pub - offsetof(DEVMODEW, dmLogPixels));
    }
    WORD asize = static_cast<WORD>(a.size());
    // dmSize must describe the ANSI layout. Two names of 32 characters shrink by 32 bytes each, so
    // a public part of 220 bytes becomes 156. The private size is unaffected.
    std::memcpy(a.data() + offsetof(DEVMODEA, dmSize), &asize, 2);
    a.append(w.data() + pub, w.size() - pub);
    return a;
}

std::string DevmodeFromAnsi(const DEVMODEA* da) {
    // The least a record must hold, up to and including dmFields. A null or shorter one gives an
    // empty string, which callers treat as no DEVMODE.
    constexpr size_t kHeader = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);
    if (!da || da->dmSize < kHeader) return {};
    const char* src = reinterpret_cast<const char*>(da);
    size_t pub = da->dmSize;
    std::string w;
    // The reverse of the name conversion above: n bytes become n characters, that is 2 * n bytes,
    // with the last character forced to null.
    auto name = [](const BYTE* s, size_t n) {
        std::string t(reinterpret_cast<const char*>(s), n);
        t.resize(std::strlen(t.c_str()));
        std::u16string u = AnsiToWide(t.c_str());
        u.resize(n, u'\0');
        u.back() = u'\0';
        return std::string(reinterpret_cast<const char*>(u.data()), n * 2);
    };
    w += name(da->dmDeviceName, CCHDEVICENAME);
    size_t fixedEnd = std::min<size_t>(pub, offsetof(DEVMODEA, dmFormName));
    w.append(src + offsetof(DEVMODEA, dmSpecVersion), fixedEnd - offsetof(DEVMODEA, dmSpecVersion));
    if (pub >= offsetof(DEVMODEA, dmLogPixels)) {
        w += name(da->dmFormName, CCHFORMNAME);
        w.append(src + offsetof(DEVMODEA, dmLogPixels), pub - offsetof(DEVMODEA, dmLogPixels));
    }
    WORD wsize = static_cast<WORD>(w.size());
    // The public part has grown by the two names, for example from 156 to 220 bytes, so its size
    // is written anew.
    std::memcpy(w.data() + offsetof(DEVMODEW, dmSize), &wsize, 2);
    // Only a pointer is given here, so dmDriverExtra tells how many private bytes follow the
    // public part.
    w.append(src + pub, da->dmDriverExtra);
    return w;
}

// Copies the caller's record so that it outlives the call. An empty result means DevmodeLength
// found no length; setters that were given a pointer then answer ERROR_INVALID_PARAMETER.
std::string CallerDevmode(const DEVMODEW* dm) {
    size_t n = DevmodeLength(dm);
    if (!n) return {};
    return std::string(reinterpret_cast<const char*>(dm), n);
}

// Three parts joined by commas. A printer Laser without a driver name, located in Hall, gives
// Laser,Laser,Hall.
std::u16string Description(const Printer& p) {
    return p.name + u"," + (p.driverName.empty() ? p.name : p.driverName) + u"," + p.location;
}

std::u16string DriverNameOf(const Printer& p) {
    return p.driverName.empty() ? p.name : p.driverName;
}

DWORD JobsOf(const std::u16string& printer) {
    DWORD n = 0;
    for (DWORD id : winplat::spooler::PrinterJobs(ToUtf8(printer))) {
        auto j = LoadJob(id);
        // Paused, held and deleting jobs still count. A job whose record cannot be loaded is
        // passed over.
        if (j && !(j->status & (JOB_STATUS_PRINTED | JOB_STATUS_DELETED))) ++n;
    }
    return n;
}

// Serves both character sets. The printer is loaded again by the handle's name on each call, so
// the answer reflects what is stored now rather than what was stored when the handle was opened.
BOOL GetPrinterImpl(HANDLE hPrinter, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                    bool ansi) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(hPrinter);
    if (!h) return FALSE;
    if (!needed) return Fail(ERROR_INVALID_PARAMETER);
    auto p = LoadPrinter(h->name);
    if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
    if (ansi && level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
    // Takes the member as a generic pointer to member, so the same calls fill either form. Index 0
    // suffices because one record is returned.
    auto str = [&](Packer& k, auto member, const std::u16string& s) {
        if (ansi)
            k.Ansi(0, member, s);
        else
            k.Str(0, member, s);
    };
    switch (level) {
        case 1: {
            Packer k(sizeof(PRINTER_INFO_1W));
            k.At<PRINTER_INFO_1W>(0)->Flags = PRINTER_ENUM_ICON8;
            str(k, &PRINTER_INFO_1W::pDescription, Description(*p));
            str(k, &PRINTER_INFO_1W::pName, p->name);
            str(k, &PRINTER_INFO_1W::pComment, p->comment);
            return k.Out(buffer, size, needed);
        }
        case 2: {
            // The wide record serves ANSI callers too: strings are pointers in both forms, so size
            // and offsets agree and only the data behind them is converted.
            Packer k(sizeof(PRINTER_INFO_2W));
            auto* i = k.At<PRINTER_INFO_2W>(0);
            i->Attributes = p->attributes;
            i->Priority = p->priority;
            i->DefaultPriority = p->defaultPriority;
            i->Status = p->status;
            i->cJobs = JobsOf(p->name);
            std::u16string server, queue;
            SplitName(p->name, server, queue);
            // The server field stays null for a local name; for \\PC\Laser it becomes \\PC, with
            // the backslashes that SplitName removed put back.
            if (!server.empty()) str(k, &PRINTER_INFO_2W::pServerName, u"\\\\" + server);
            str(k, &PRINTER_INFO_2W::pPrinterName, p->name);
            str(k, &PRINTER_INFO_2W::pShareName, p->shareName);
            str(k, &PRINTER_INFO_2W::pPortName, p->port);
            str(k, &PRINTER_INFO_2W::pDriverName, DriverNameOf(*p));
            str(k, &PRINTER_INFO_2W::pComment, p->comment);
            str(k, &PRINTER_INFO_2W::pLocation, p->location);
            std::string dm = LoadPrinterDevmode(p->name);
            if (!dm.empty()) k.Raw(0, &PRINTER_INFO_2W::pDevMode, ansi ? DevmodeToAnsi(dm) : dm, 8);
            str(k, &PRINTER_INFO_2W::pSepFile, p->sepFile);
            str(k, &PRINTER_INFO_2W::pPrintProcessor, p->printProcessor);
            str(k, &PRINTER_INFO_2W::pDatatype, p->datatype);
            str(k, &PRINTER_INFO_2W::pParameters, p->parameters);
            return k.Out(buffer, size, needed);
        }
        case 4: {
            Packer k(sizeof(PRINTER_INFO_4W));
            k.At<PRINTER_INFO_4W>(0)->Attributes = p->attributes;
            k.Str(0, &PRINTER_INFO_4W::pPrinterName, p->name);
            return k.Out(buffer, size, needed);
        }
        case 5: {
            Packer k(sizeof(PRINTER_INFO_5W));
            auto* i = k.At<PRINTER_INFO_5W>(0);
            i->Attributes = p->attributes;
            // The two timeouts are fixed, 15 and 45 seconds in milliseconds, and not taken from
            // the printer.
            i->DeviceNotSelectedTimeout = 15000;
            i->TransmissionRetryTimeout = 45000;
            k.Str(0, &PRINTER_INFO_5W::pPrinterName, p->name);
            k.Str(0, &PRINTER_INFO_5W::pPortName, p->port);
            return k.Out(buffer, size, needed);
        }
        case 7: {
            Packer k(sizeof(PRINTER_INFO_7W));
            k.At<PRINTER_INFO_7W>(0)->dwAction = p->dsAction;
            return k.Out(buffer, size, needed);
        }
        case 8:
        case 9: {
            // Levels 8 and 9 share a record with a single DEVMODE pointer, so the level only
            // selects whether the printer's or the user's DEVMODE is loaded. Without one the
            // pointer is null.
            Packer k(sizeof(PRINTER_INFO_8W));
            std::string dm = level == 8 ? LoadPrinterDevmode(p->name) : LoadUserDevmode(p->name);
            if (!dm.empty()) k.Raw(0, &PRINTER_INFO_8W::pDevMode, dm, 8);
            return k.Out(buffer, size, needed);
        }
        default:
            return Fail(ERROR_INVALID_LEVEL);
    }
}

// Looks at the rights the handle was opened with, so an administrator who asked only for the right
// to print is refused as well.
bool CanAdminister(const PrinterHandle& h) {
    return (h.access & PRINTER_ACCESS_ADMINISTER) != 0;
}

}  // namespace

// ---- Printer handles ------------------------------------------------------------

WINPLAT_API BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    std::lock_guard<std::mutex> lock(g_mu);
    // Kept in a local so that the common function can receive a null pointer when no defaults were
    // given. A null pointer and a zero value lead to the same default right.
    DWORD access = defaults ? defaults->DesiredAccess : 0;
    return OpenPrinterCommon(WStr(printerName), printerName != nullptr, printer,
                             defaults ? &access : nullptr,
                             defaults ? CallerDevmode(defaults->pDevMode) : std::string(),
                             defaults ? WStr(defaults->pDatatype) : std::u16string());
}

WINPLAT_API BOOL OpenPrinterA(LPSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults) {
    std::lock_guard<std::mutex> lock(g_mu);
    DWORD access = defaults ? defaults->DesiredAccess : 0;
    return OpenPrinterCommon(AnsiToWide(printerName), printerName != nullptr, printer,
                             defaults ? &access : nullptr,
                             defaults ? DevmodeFromAnsi(defaults->pDevMode) : std::string(),
                             defaults ? AnsiToWide(defaults->pDatatype) : std::u16string());
}

WINPLAT_API BOOL ResetPrinterW(HANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    // Null defaults change nothing and succeed. The access field of given defaults is not read, so
    // a reset cannot widen the handle's rights.
    if (!defaults) return TRUE;
    if (defaults->pDevMode) {
        std::string dm = CallerDevmode(defaults->pDevMode);
        // Checked before anything is stored, so a refused DEVMODE leaves the datatype unchanged
        // too.
        if (dm.empty() || !ValidDevmode(dm)) return Fail(ERROR_INVALID_PARAMETER);
        h->devmode = std::move(dm);
    }
    if (defaults->pDatatype) h->datatype = WStr(defaults->pDatatype);
    return TRUE;
}

// Declared early because ClosePrinter comes before the definition. The caller holds g_mu; leaving
// held null finishes the job as printed.
static BOOL EndDocLocked(PrinterHandle* h, const std::u16string* held = nullptr);

WINPLAT_API BOOL ClosePrinter(HANDLE printer) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = Lookup(printer);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    // A document left open is finished first. The outcome is not looked at, so the handle goes
    // away in either case.
    if (h->jobId) EndDocLocked(h);
    g_handles.erase(reinterpret_cast<uintptr_t>(printer));
    return TRUE;
}

// ---- Printer information ----------------------------------------------------------

WINPLAT_API BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed) {
    return GetPrinterImpl(printer, level, buffer, size, needed, false);
}

WINPLAT_API BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed) {
    return GetPrinterImpl(printer, level, buffer, size, needed, true);
}

WINPLAT_API BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (command != 0) return Fail(ERROR_INVALID_PARAMETER);
    if (level != 2 && level != 7 && level != 8 && level != 9) return Fail(ERROR_INVALID_LEVEL);
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    // The user's own DEVMODE needs only the right to print; the rest changes
    // the printer for everyone.
    if (level != 9 && !CanAdminister(*h)) return Fail(ERROR_ACCESS_DENIED);
    // Held from the load to the save. Otherwise a change made in between by another holder of the
    // lock would be overwritten with older values.
    SpoolLock spoolLock;
    auto p = LoadPrinter(h->name);
    if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
    DWORD err = 0;
    switch (level) {
        case 2: {
            auto* i = reinterpret_cast<PRINTER_INFO_2W*>(info);
            // The name may be repeated in another case but not changed; the same holds for the
            // driver name below.
            if (i->pPrinterName && !EqualNoCase(WStr(i->pPrinterName), p->name))
                return Fail(ERROR_NOT_SUPPORTED);
            if (i->pDriverName && !EqualNoCase(WStr(i->pDriverName), DriverNameOf(*p)))
                return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
            // The DEVMODE is checked before the first field is changed, so bad input leaves the
            // stored printer as it was.
            std::string dm;
            if (i->pDevMode) {
                dm = CallerDevmode(i->pDevMode);
                if (dm.empty()) return Fail(ERROR_INVALID_PARAMETER);
            }
            // Null keeps the stored text, while an empty string replaces it. This applies to each
            // of the texts below.
            if (i->pPortName) p->port = WStr(i->pPortName);
            if (i->pShareName) p->shareName = WStr(i->pShareName);
            if (i->pComment) p->comment = WStr(i->pComment);
            if (i->pLocation) p->location = WStr(i->pLocation);
            if (i->pSepFile) p->sepFile = WStr(i->pSepFile);
            if (i->pPrintProcessor) p->printProcessor = WStr(i->pPrintProcessor);
            if (i->pDatatype) p->datatype = WStr(i->pDatatype);
            if (i->pParameters) p->parameters = WStr(i->pParameters);
            // Taken without a check, unlike the texts, so a caller should start from the values
            // GetPrinterW returned; a zeroed record would clear the attributes.
            p->attributes = i->Attributes;
            // A priority outside the range, zero included, keeps the stored one and is not an
            // error.
            if (i->Priority >= MIN_PRIORITY && i->Priority <= MAX_PRIORITY)
                p->priority = i->Priority;
            if (i->DefaultPriority >= MIN_PRIORITY && i->DefaultPriority <= MAX_PRIORITY)
                p->defaultPriority = i->DefaultPriority;
            // The DEVMODE is saved first; if that fails, the printer record is not written and the
            // error is returned.
            if (!dm.empty()) err = SavePrinterDevmode(p->name, dm);
            if (!err) err = SavePrinter(*p);
            break;
        }
        case 7: {
            auto* i = reinterpret_cast<PRINTER_INFO_7W*>(info);
            switch (i->dwAction) {
                case DSPRINT_PUBLISH:
                case DSPRINT_REPUBLISH:
                    // Publishing again is stored as published, so the stored action records a
                    // state, not the last command.
                    p->dsAction = DSPRINT_PUBLISH;
                    break;
                case DSPRINT_UNPUBLISH:
                    p->dsAction = DSPRINT_UNPUBLISH;
                    break;
                case DSPRINT_UPDATE:
                    break;  // an unpublished printer has nothing to update
                default:
                    return Fail(ERROR_INVALID_PARAMETER);
            }
            // Counts each accepted action, an update that changes nothing else included. A refused
            // action has already returned.
            ++p->dsUpdates;
            err = SavePrinter(*p);
            break;
        }
        case 8:
        case 9: {
            auto* i = reinterpret_cast<PRINTER_INFO_8W*>(info);
            std::string dm;
            // A null pointer passes an empty DEVMODE on to the save; a pointer to an unusable one
            // is an error.
            if (i->pDevMode) {
                dm = CallerDevmode(i->pDevMode);
                if (dm.empty()) return Fail(ERROR_INVALID_PARAMETER);
            }
            err = level == 8 ? SavePrinterDevmode(p->name, dm) : SaveUserDevmode(p->name, dm);
            break;
        }
    }
    if (err) return Fail(err);
    return TRUE;
}

WINPLAT_API BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer,
                                   DWORD size, LPDWORD needed) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (!needed) return Fail(ERROR_INVALID_PARAMETER);
#if defined(__x86_64__) || defined(__aarch64__)
    const std::u16string env = u"Windows x64";
#else
    const std::u16string env = u"Windows NT x86";
#endif
    // Only the environment of this build is known. A null environment stands for it.
    if (environment && !EqualNoCase(WStr(environment), env))
        return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    if (level < 1 || level > 3) return Fail(ERROR_INVALID_LEVEL);
    auto p = LoadPrinter(h->name);
    if (!p) return Fail(ERROR_INVALID_PRINTER_NAME);
    std::u16string folder = DriverFolderOf(*p) + u"\\";
    if (level == 1) {
        Packer k(sizeof(DRIVER_INFO_1W));
        k.Str(0, &DRIVER_INFO_1W::pName, DriverNameOf(*p));
        return k.Out(buffer, size, needed);
    }
    // The level 3 record begins with the fields of level 2, so one pointer type fills both. At
    // level 2 only the smaller size exists, which is why the fields below must stay inside the
    // level 3 branch.
    Packer k(level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W));
    auto* i = k.At<DRIVER_INFO_3W>(0);
    i->cVersion = 3;
    k.Str(0, &DRIVER_INFO_3W::pName, DriverNameOf(*p));
    k.Str(0, &DRIVER_INFO_3W::pEnvironment, env);
    k.Str(0, &DRIVER_INFO_3W::pDriverPath, folder + p->driverFile);
    k.Str(0, &DRIVER_INFO_3W::pDataFile, DataFilePathOf(*p));
    k.Str(0, &DRIVER_INFO_3W::pConfigFile, folder + p->configFile);
    if (level == 3) {
        k.Str(0, &DRIVER_INFO_3W::pHelpFile,
              p->helpFile.empty() ? std::u16string() : folder + p->helpFile);
        // A list of strings, each with its terminator, closed by one more. Two names A and B
        // become A, null, B, null, null; an empty list is a single terminator.
        std::string deps;
        for (const auto& d : p->dependentFiles) deps += Packer::WideBytes(d);
        deps.append(2, '\0');
        k.Raw(0, &DRIVER_INFO_3W::pDependentFiles, deps, 2);
        // An empty string, not a null pointer, so a caller can read it without a test.
        k.Str(0, &DRIVER_INFO_3W::pMonitorName, u"");
        k.Str(0, &DRIVER_INFO_3W::pDefaultDataType, u"RAW");
    }
    return k.Out(buffer, size, needed);
}

// ---- Printer data -----------------------------------------------------------------

namespace {

// Values the local print server answers.
bool ServerValue(std::u16string_view name, DataValue& out) {
    if (!EqualNoCase(name, u"DefaultSpoolDirectory")) return false;
    std::u16string dir = winplat::sandbox::SystemFolder() + u"\\spool\\PRINTERS";
    // The folder is requested before its path is handed out, so that a caller can go on to use it.
    winplat::sandbox::EnsureFolder(dir);
    out.name = std::u16string(name);
    out.type = REG_SZ;
    out.data = std::string(reinterpret_cast<const char*>(dir.data()), dir.size() * 2);
    // The terminator belongs to the data, so it counts in the size reported to the caller.
    out.data.append(2, '\0');
    return true;
}

}  // namespace

// Returns the error code itself instead of setting the last error. Both server and printer handles
// are accepted: the first answers from ServerValue, the second from the printer's stored values.
WINPLAT_API DWORD GetPrinterDataW(HANDLE printer, LPWSTR valueName, LPDWORD type, LPBYTE data,
                                  DWORD size, LPDWORD needed) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = Lookup(printer);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!needed) return ERROR_INVALID_PARAMETER;
    std::u16string name = WStr(valueName);
    DataValue found;
    bool have = false;
    if (h->server) {
        have = ServerValue(name, found);
    } else {
        for (auto& v : LoadPrinterData(h->name)) {
            if (EqualNoCase(v.name, name)) {
                found = std::move(v);
                have = true;
                break;
            }
        }
    }
    if (!have) return ERROR_FILE_NOT_FOUND;
    if (found.data.size() > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
    *needed = static_cast<DWORD>(found.data.size());
    if (type) *type = found.type;
    // Size and type are already set, so a caller can ask with size 0 and then call again with a
    // large enough buffer.
    if (size < found.data.size()) return ERROR_MORE_DATA;
    // An empty value succeeds even without a buffer, since there is nothing to copy.
    if (!found.data.empty()) {
        if (!data) return ERROR_INVALID_PARAMETER;
        std::memcpy(data, found.data.data(), found.data.size());
    }
    return ERROR_SUCCESS;
}

WINPLAT_API DWORD SetPrinterDataW(HANDLE printer, LPWSTR valueName, DWORD type, LPBYTE data,
                                  DWORD size) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = Lookup(printer);
    if (!h) return ERROR_INVALID_HANDLE;
    if (h->server) return ERROR_ACCESS_DENIED;
    if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::u16string name = WStr(valueName);
    SpoolLock spoolLock;
    // The printer may have gone since the handle was opened; without this test its values would be
    // written for a printer that no longer exists.
    if (!LoadPrinter(h->name)) return ERROR_INVALID_PRINTER_NAME;
    auto values = LoadPrinterData(h->name);
    DataValue nv{name, type, std::string(reinterpret_cast<const char*>(data), size)};
    bool replaced = false;
    for (auto& v : values) {
        if (EqualNoCase(v.name, name)) {
            // The new value takes over the old one's place in the list, along with the caller's
            // spelling of the name.
            v = nv;
            replaced = true;
            break;
        }
    }
    if (!replaced) values.push_back(std::move(nv));
    return SavePrinterData(h->name, values);
}

WINPLAT_API DWORD DeletePrinterDataW(HANDLE printer, LPWSTR valueName) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = Lookup(printer);
    if (!h) return ERROR_INVALID_HANDLE;
    if (h->server) return ERROR_ACCESS_DENIED;
    if (!CanAdminister(*h)) return ERROR_ACCESS_DENIED;
    std::u16string name = WStr(valueName);
    SpoolLock spoolLock;
    if (!LoadPrinter(h->name)) return ERROR_INVALID_PRINTER_NAME;
    auto values = LoadPrinterData(h->name);
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const DataValue& v) { return EqualNoCase(v.name, name); });
    // A name that is not there is an error, and the stored values are not written again.
    if (it == values.end()) return ERROR_FILE_NOT_FOUND;
    values.erase(it);
    return SavePrinterData(h->name, values);
}

// ---- Forms ------------------------------------------------------------------------

WINPLAT_API BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                            LPDWORD returned) {
    std::lock_guard<std::mutex> lock(g_mu);
    // A server handle will do as well, because the forms are not read through the handle's
    // printer.
    if (!Lookup(printer)) return Fail(ERROR_INVALID_HANDLE);
    if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
    *returned = 0;
    if (level != 1) return Fail(ERROR_INVALID_LEVEL);
    auto forms = CurrentForms();
    // All fixed records come first and the names follow, so the records form a plain array for the
    // caller.
    Packer k(forms.size() * sizeof(FORM_INFO_1W));
    for (size_t i = 0; i < forms.size(); ++i) {
        auto* f = k.At<FORM_INFO_1W>(i);
        f->Flags = forms[i].flags;
        f->Size = {forms[i].width, forms[i].height};
        f->ImageableArea = forms[i].imageable;
        k.Str(i, &FORM_INFO_1W::pName, Utf8ToWide(forms[i].name));
    }
    // On failure the count stays at the 0 set above, while the needed size has been reported.
    if (!k.Out(buffer, size, needed)) return FALSE;
    *returned = static_cast<DWORD>(forms.size());
    return TRUE;
}

// ---- Jobs -------------------------------------------------------------------------

namespace {

// The job if it belongs to the handle's printer; ERROR_INVALID_PARAMETER otherwise.
std::optional<Job> JobOf(const PrinterHandle& h, DWORD jobId) {
    auto j = LoadJob(jobId);
    // A job of another printer is answered just like one that does not exist.
    if (!j || !EqualNoCase(j->printer, h.name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // The record's size is filled in when the document ends, so until then the output file is
    // measured. If that fails, the stored size remains. A file larger than a DWORD can express,
    // say 5 GB, reports 0xFFFFFFFF.
    if ((j->status & JOB_STATUS_SPOOLING) && !j->output.empty()) {
        struct stat st;
        if (::stat(j->output.c_str(), &st) == 0)
            j->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(st.st_size);
    }
    return j;
}

BOOL GetJobImpl(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                bool ansi) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (!needed) return Fail(ERROR_INVALID_PARAMETER);
    // The wide form offers levels 1 and 2, the ANSI form level 1 alone.
    if (level != 1 && (ansi || level != 2)) return Fail(ERROR_INVALID_LEVEL);
    auto j = JobOf(*h, jobId);
    if (!j) return FALSE;
    std::optional<std::u16string> status;
    // An empty status text is returned as a null pointer, not as an empty string.
    if (!j->statusText.empty()) status = j->statusText;
    if (level == 1) {
        Packer k(sizeof(JOB_INFO_1W));
        auto* i = k.At<JOB_INFO_1W>(0);
        i->JobId = j->id;
        i->Status = j->status;
        i->Priority = j->priority;
        i->Position = j->position;
        i->TotalPages = j->totalPages;
        i->PagesPrinted = j->pagesPrinted;
        i->Submitted = j->submitted;
        auto str = [&](auto member, const std::optional<std::u16string>& s) {
            if (!s) return;
            if (ansi)
                k.Ansi(0, member, *s);
            else
                k.Str(0, member, *s);
        };
        str(&JOB_INFO_1W::pPrinterName, j->printer);
        str(&JOB_INFO_1W::pMachineName, j->machine);
        str(&JOB_INFO_1W::pUserName, j->user);
        str(&JOB_INFO_1W::pDocument, j->document);
        str(&JOB_INFO_1W::pDatatype, j->datatype);
        str(&JOB_INFO_1W::pStatus, status);
        return k.Out(buffer, size, needed);
    }
    Packer k(sizeof(JOB_INFO_2W));
    auto* i = k.At<JOB_INFO_2W>(0);
    i->JobId = j->id;
    i->Status = j->status;
    i->Priority = j->priority;
    i->Position = j->position;
    i->TotalPages = j->totalPages;
    i->Size = j->size;
    i->Submitted = j->submitted;
    i->PagesPrinted = j->pagesPrinted;
    k.Str(0, &JOB_INFO_2W::pPrinterName, j->printer);
    k.Str(0, &JOB_INFO_2W::pMachineName, j->machine);
    k.Str(0, &JOB_INFO_2W::pUserName, j->user);
    k.StrOpt(0, &JOB_INFO_2W::pDocument, j->document);
    k.Str(0, &JOB_INFO_2W::pNotifyName, j->notifyName);
    k.Str(0, &JOB_INFO_2W::pDatatype, j->datatype);
    k.Str(0, &JOB_INFO_2W::pPrintProcessor, j->printProcessor);
    k.Str(0, &JOB_INFO_2W::pParameters, j->parameters);
    k.Str(0, &JOB_INFO_2W::pDriverName, j->driverName);
    // The settings saved with the job when it started, so later changes to the printer do not show
    // here.
    std::string dm = LoadJobDevmode(j->id);
    if (!dm.empty()) k.Raw(0, &JOB_INFO_2W::pDevMode, dm, 8);
    k.StrOpt(0, &JOB_INFO_2W::pStatus, status);
    return k.Out(buffer, size, needed);
}

// Fields of JOB_INFO_1 and JOB_INFO_2 that SetJob changes; null strings stay.
struct JobChanges {
    // No value keeps the stored text; an empty one replaces it.
    std::optional<std::u16string> user, document, notifyName, datatype, printProcessor, parameters,
        status;
    // Zero keeps the stored priority.
    DWORD priority = 0;
};

BOOL SetJobImpl(HANDLE printer, DWORD jobId, DWORD level, const JobChanges* changes,
                DWORD command) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    // Level 0 carries a command alone, so without one there is nothing to do. Other levels need
    // the record, and the command may then be 0.
    if (level == 0 && command == 0) return Fail(ERROR_INVALID_PARAMETER);
    if (level != 0 && !changes) return Fail(ERROR_INVALID_PARAMETER);
    if (command > JOB_CONTROL_LAST_PAGE_EJECTED) return Fail(ERROR_INVALID_PARAMETER);
    if (changes && changes->priority &&
        (changes->priority < MIN_PRIORITY || changes->priority > MAX_PRIORITY))
        return Fail(ERROR_INVALID_PARAMETER);
    // Covers the load, the check of the owner and the save, so the job cannot change in between
    // under another holder of the lock.
    SpoolLock spoolLock;
    auto j = JobOf(*h, jobId);
    if (!j) return FALSE;
    // A job belongs to its owner and to the printer's administrators.
    if (!CanAdminister(*h) && !EqualNoCase(j->user, CurrentUser()))
        return Fail(ERROR_ACCESS_DENIED);
    if (changes) {
        if (changes->user) j->user = *changes->user;
        if (changes->document) j->document = *changes->document;
        if (changes->notifyName) j->notifyName = *changes->notifyName;
        if (changes->datatype) j->datatype = *changes->datatype;
        if (changes->printProcessor) j->printProcessor = *changes->printProcessor;
        if (changes->parameters) j->parameters = *changes->parameters;
        if (changes->status) j->statusText = *changes->status;
        if (changes->priority) j->priority = changes->priority;
    }
    // The edits above and the effect of the command are stored by the one save at the end. A
    // command without a case of its own saves just the edits.
    switch (command) {
        case JOB_CONTROL_PAUSE:
            j->status |= JOB_STATUS_PAUSED;
            break;
        case JOB_CONTROL_RESUME:
            j->status &= ~JOB_STATUS_PAUSED;
            break;
        case JOB_CONTROL_RESTART:
            j->status |= JOB_STATUS_RESTART;
            break;
        case JOB_CONTROL_CANCEL:
        case JOB_CONTROL_DELETE:
            if (j->status & JOB_STATUS_SPOOLING) {
                // Still being written: the writer learns it at its next write.
                j->status |= JOB_STATUS_DELETING;
            } else {
                // Returns without saving, since a save would write the removed job's record again.
                // Edits passed with the command are dropped.
                RemoveJob(*j);
                return TRUE;
            }
            break;
        default:
            break;
    }
    DWORD err = SaveJob(*j);
    if (err) return Fail(err);
    return TRUE;
}

// Keeps a null pointer, which means no change, apart from an empty string, which clears the text.
std::optional<std::u16string> OptW(const WCHAR* s) {
    if (!s) return std::nullopt;
    return WStr(s);
}
std::optional<std::u16string> OptA(const char* s) {
    if (!s) return std::nullopt;
    return AnsiToWide(s);
}

}  // namespace

WINPLAT_API BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size,
                         LPDWORD needed) {
    return GetJobImpl(printer, jobId, level, buffer, size, needed, false);
}

WINPLAT_API BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size,
                         LPDWORD needed) {
    return GetJobImpl(printer, jobId, level, buffer, size, needed, true);
}

WINPLAT_API BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command) {
    // The level is tested before the record is touched, because it decides which structure the
    // pointer refers to.
    if (level > 2) return Fail(ERROR_INVALID_LEVEL);
    JobChanges c;
    if (level == 1 && info) {
        auto* i = reinterpret_cast<JOB_INFO_1W*>(info);
        c.user = OptW(i->pUserName);
        c.document = OptW(i->pDocument);
        c.datatype = OptW(i->pDatatype);
        c.status = OptW(i->pStatus);
        c.priority = i->Priority;
    } else if (level == 2 && info) {
        auto* i = reinterpret_cast<JOB_INFO_2W*>(info);
        c.user = OptW(i->pUserName);
        c.document = OptW(i->pDocument);
        c.notifyName = OptW(i->pNotifyName);
        c.datatype = OptW(i->pDatatype);
        c.printProcessor = OptW(i->pPrintProcessor);
        c.parameters = OptW(i->pParameters);
        c.status = OptW(i->pStatus);
        c.priority = i->Priority;
    }
    // Null stands for no record given, which lets SetJobImpl reject a nonzero level that came
    // without one.
    return SetJobImpl(printer, jobId, level, level && info ? &c : nullptr, command);
}

WINPLAT_API BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command) {
    if (level > 1) return Fail(ERROR_INVALID_LEVEL);
    JobChanges c;
    if (level == 1 && info) {
        auto* i = reinterpret_cast<JOB_INFO_1A*>(info);
        c.user = OptA(i->pUserName);
        c.document = OptA(i->pDocument);
        c.datatype = OptA(i->pDatatype);
        c.status = OptA(i->pStatus);
        c.priority = i->Priority;
    }
    return SetJobImpl(printer, jobId, level, level && info ? &c : nullptr, command);
}

// ---- Documents ----------------------------------------------------------------------

WINPLAT_API DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return 0;
    // The function returns a job number, and 0 is its failure value; the comma keeps Fail's effect
    // on the last error and yields that 0.
    if (level != 1) return Fail(ERROR_INVALID_LEVEL), 0;
    if (!docInfo) return Fail(ERROR_INVALID_PARAMETER), 0;
    if (!(h->access & PRINTER_ACCESS_USE)) return Fail(ERROR_ACCESS_DENIED), 0;
    // One document at a time for each handle: the job's descriptors live in the handle and a
    // second start would overwrite them.
    if (h->jobId) return Fail(ERROR_INVALID_PRINTER_STATE), 0;
    auto* di = reinterpret_cast<DOC_INFO_1W*>(docInfo);
    SpoolLock spoolLock;
    auto p = LoadPrinter(h->name);
    if (!p) return Fail(ERROR_INVALID_PRINTER_NAME), 0;
    Job j;
    j.output.clear();
    std::u16string outFile = WStr(di->pOutputFile);
    // Output to a file chosen by the caller. The path goes through the sandbox, a folder is
    // refused, and ownOutput is switched off so that the spool file name is not used below.
    if (!outFile.empty()) {
        winplat::sandbox::HostPath hp;
        if (DWORD err = winplat::sandbox::Resolve(outFile, hp)) return Fail(err), 0;
        if (hp.isDir) return Fail(ERROR_ACCESS_DENIED), 0;
        j.output = hp.host;
        j.ownOutput = false;
    }
    j.id = NextJobId();
    if (!j.id) return Fail(ERROR_DISK_FULL), 0;
    NoteJobStarted(j.id);
    // Held from here to its end: a job whose writer was killed is told from
    // one still being written, and goes.
    const int lockFd = HoldJob(j.id);
    if (lockFd < 0) return Fail(winplat::sandbox::ErrnoToWin(errno)), 0;
    if (j.ownOutput) {
        std::error_code ec;
        // The result is not examined: if the folder cannot be created, the open below fails and
        // reports it.
        std::filesystem::create_directories(JobsDir(), ec);
        j.output = JobsDir() + "/" + std::to_string(j.id) + ".prn";
    }
    // An existing file is emptied. Spool files are readable by their owner alone, while a file the
    // caller named gets the usual wider mode.
    int fd = ::open(j.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    j.ownOutput ? 0600 : 0644);
    if (fd < 0) {
        // errno is saved first, because the cleanup calls below may change it.
        const DWORD err = winplat::sandbox::ErrnoToWin(errno);
        RemoveJob(j);
        ::close(lockFd);
        return Fail(err), 0;
    }
    j.printer = p->name;
    j.machine = u"\\\\" + ComputerName();
    j.user = CurrentUser();
    j.notifyName = j.user;
    if (di->pDocName) j.document = WStr(di->pDocName);
    // The document's own datatype comes first, then the one stored in the handle; with neither,
    // the value a new Job starts with remains.
    if (di->pDatatype && *di->pDatatype)
        j.datatype = WStr(di->pDatatype);
    else if (!h->datatype.empty())
        j.datatype = h->datatype;
    j.printProcessor = p->printProcessor;
    j.parameters = p->parameters;
    j.driverName = DriverNameOf(*p);
    j.status = JOB_STATUS_SPOOLING;
    j.priority = p->defaultPriority;
    GetSystemTime(&j.submitted);
    // The handle's DEVMODE wins over the user's, and the user's over the printer's. The result is
    // saved with the job and can be empty.
    std::string dm = h->devmode;
    if (dm.empty()) dm = LoadUserDevmode(p->name);
    if (dm.empty()) dm = LoadPrinterDevmode(p->name);
    DWORD err = SaveJobDevmode(j.id, dm);
    if (!err) err = SaveJob(j);
    if (err) {
        ::close(fd);
        RemoveJob(j);
        ::close(lockFd);
        return Fail(err), 0;
    }
    // The handle takes over the job only once its record is saved, so an earlier failure leaves it
    // ready for another start.
    h->jobId = j.id;
    h->fd = fd;
    h->lockFd = lockFd;
    h->pageOpen = false;
    return j.id;
}

// Loads, changes and saves the record of the handle's open job. The caller holds g_mu and has
// checked that there is a job.
static BOOL UpdateJob(PrinterHandle* h, int pageDelta) {
    SpoolLock spoolLock;
    auto j = LoadJob(h->jobId);
    if (!j) return Fail(ERROR_INVALID_PARAMETER);
    // The value acts as a flag: anything but 0 counts one page.
    if (pageDelta) ++j->totalPages;
    DWORD err = SaveJob(*j);
    if (err) return Fail(err);
    return TRUE;
}

WINPLAT_API BOOL StartPagePrinter(HANDLE printer) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (!h->jobId) return Fail(ERROR_SPL_NO_STARTDOC);
    h->pageOpen = true;
    // The page is counted when it starts, so one that is left unfinished is in the total.
    // EndPagePrinter does not touch the record.
    return UpdateJob(h, 1);
}

WINPLAT_API BOOL EndPagePrinter(HANDLE printer) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (!h->jobId) return Fail(ERROR_SPL_NO_STARTDOC);
    h->pageOpen = false;
    return TRUE;
}

WINPLAT_API BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written) {
    std::lock_guard<std::mutex> lock(g_mu);
    // Cleared before the checks, so a refused call reports no bytes written.
    if (written) *written = 0;
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (!written || (!buffer && size)) return Fail(ERROR_INVALID_PARAMETER);
    if (!h->jobId || h->fd < 0) return Fail(ERROR_SPL_NO_STARTDOC);
    // The record is read again for each write; this is how the writer learns that SetJob marked
    // the job or that it was removed.
    auto j = LoadJob(h->jobId);
    if (!j || (j->status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)))
        return Fail(ERROR_PRINT_CANCELLED);
    DWORD fault = 0;
    // The number of bytes that may be written now, with an error in fault that is reported only
    // after those bytes are out.
    DWORD allowed = JobWriteAllowance(size, fault);
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < allowed) {
        ssize_t n = ::write(h->fd, p + done, allowed - done);
        // A signal interrupted the write before any byte was taken, so the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A write of no bytes sets no error, so it is reported as a full disk. The bytes that got
        // through before are still counted for the caller.
        if (n <= 0) {
            *written = done;
            return Fail(n < 0 ? winplat::sandbox::ErrnoToWin(errno) : ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(n);
    }
    *written = done;
    // The caller gets an error and a byte count together, since the allowed part has been written.
    if (fault) return Fail(fault);
    return TRUE;
}

// A finished job of a printer that checks its jobs: the configuration
// library's DevQueryPrintEx on the job's DEVMODE. Empty when the job may
// print; else why not (a refusal without a text gets a blank one).
static std::optional<std::u16string> HeldBecause(HANDLE printer, DWORD jobId) {
    FARPROC entry = nullptr;
    HMODULE library = LoadConfigEntry(printer, "DevQueryPrintEx", &entry);
    // Without a library or its entry point there is nobody to ask, and the job may print.
    if (!library) return std::nullopt;
    std::string dm = LoadJobDevmode(jobId);
    // Units of 64 bits give the DEVMODE an alignment that a string's buffer does not promise. A
    // size of 220 needs 220 / 8 + 1 = 28 units, 224 bytes; size 0 still gets one.
    std::vector<uint64_t> block(dm.size() / 8 + 1, 0);
    if (!dm.empty()) std::memcpy(block.data(), dm.data(), dm.size());
    WCHAR text[256] = {};
    DEVQUERYPRINT_INFO info{};
    info.cbSize = static_cast<WORD>(sizeof info);
    info.Level = 1;
    info.hPrinter = printer;
    info.pDevMode = dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(block.data());
    info.pszErrorString = text;
    info.cchErrorString = 256;
    const BOOL ok = reinterpret_cast<PFN_DevQueryPrintEx>(entry)(&info);
    FreeLibrary(library);
    if (ok) return std::nullopt;
    // Ends the text even if the library filled the whole buffer without a terminator.
    text[255] = 0;
    return std::u16string(text);
}

WINPLAT_API BOOL EndDocPrinter(HANDLE printer) {
    DWORD jobId = 0;
    bool check = false;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        PrinterHandle* h = LookupPrinter(printer);
        if (!h) return FALSE;
        // With no document open, this call only sets the matching error.
        if (!h->jobId) return EndDocLocked(h);
        // A refusal comes before anything is closed, so the document stays open on the handle and
        // the call can be repeated.
        if (const DWORD refused = JobEndRefusal()) return Fail(refused);
        jobId = h->jobId;
        auto p = LoadPrinter(h->name);
        check = p && (p->attributes & PRINTER_ATTRIBUTE_ENABLE_DEVQ);
    }
    // Asked without the spooler's lock: the library calls the spooler back.
    std::optional<std::u16string> held;
    if (check) held = HeldBecause(printer, jobId);
    std::lock_guard<std::mutex> lock(g_mu);
    // Looked up again, because the handle may have been closed by another thread while the lock
    // was free; the earlier pointer must not be used. EndDocLocked likewise tests again that a job
    // is open.
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    return EndDocLocked(h, held ? &*held : nullptr);
}

static BOOL EndDocLocked(PrinterHandle* h, const std::u16string* held) {
    if (!h->jobId) return Fail(ERROR_SPL_NO_STARTDOC);
    DWORD err = 0;
    if (h->fd >= 0 && ::close(h->fd) != 0) err = winplat::sandbox::ErrnoToWin(errno);
    // The handle is cleared of its job before the record is handled, so whatever fails below, the
    // descriptors are not closed twice and a new document can start.
    h->fd = -1;
    DWORD id = h->jobId;
    h->jobId = 0;
    h->pageOpen = false;
    const int lockFd = h->lockFd;
    h->lockFd = -1;
    SpoolLock spoolLock;
    auto j = LoadJob(id);
    // Deleted while it was being written: this is where SetJob's mark is carried out, and ending
    // such a document counts as success.
    if (!j || (j->status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) {
        if (j) RemoveJob(*j);  // else deleted meanwhile
        if (lockFd >= 0) ::close(lockFd);
        return TRUE;
    }
    struct stat st;
    if (::stat(j->output.c_str(), &st) == 0)
        j->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(st.st_size);
    if (held) {
        // Held with its output, the reason as its status text.
        j->status = (j->status & ~JOB_STATUS_SPOOLING) | JOB_STATUS_BLOCKED_DEVQ;
        j->statusText = *held;
    } else {
        // The pages started become the pages printed. A held job skips this and keeps its earlier
        // count.
        j->status = (j->status & ~JOB_STATUS_SPOOLING) | JOB_STATUS_PRINTED;
        j->pagesPrinted = j->totalPages;
    }
    if (!err) err = SaveJob(*j);
    // Comes after the save, so the job does not lose its hold while its record still says it is
    // being written.
    EndJobHold(id, lockFd);
    if (err) return Fail(err);
    return TRUE;
}

WINPLAT_API BOOL AbortPrinter(HANDLE printer) {
    std::lock_guard<std::mutex> lock(g_mu);
    PrinterHandle* h = LookupPrinter(printer);
    if (!h) return FALSE;
    if (!h->jobId) return Fail(ERROR_SPL_NO_STARTDOC);
    // The output is closed before the job is removed, and the result does not matter because the
    // document is thrown away.
    if (h->fd >= 0) ::close(h->fd);
    h->fd = -1;
    DWORD id = h->jobId;
    h->jobId = 0;
    h->pageOpen = false;
    SpoolLock spoolLock;
    if (auto j = LoadJob(id)) RemoveJob(*j);
    // Released last, so the job is held until its record has been dealt with.
    if (h->lockFd >= 0) ::close(h->lockFd);
    h->lockFd = -1;
    return TRUE;
}
