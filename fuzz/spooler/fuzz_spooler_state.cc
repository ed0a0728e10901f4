// Feeds one of the spooler's state files with the input (its first byte picks
// which) and reads the printer through the Windows calls that parse it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

// The constructor makes a private folder, registers one printer in it and runs one empty job, then
// keeps the paths of the state files that the inputs overwrite. The printer must exist before the
// job, and both before the paths are looked up.
struct Setup {
    std::string printerDir, jobsDir, forms, root;
    DWORD jobId = 0;
    Setup() {
        // The process id in the name keeps fuzzers running side by side out of each other's state.
        root = (std::filesystem::temp_directory_path() /
                ("spooler-fuzz-" + std::to_string(::getpid())))
                   .string();
        std::filesystem::create_directories(root);
        winplat::test::SetSandboxRoot(root);
        winplat::spooler::PrinterSetup s;
        s.name = "Fuzz";
        s.dataFile = "FUZZ.DAT";
        winplat::spooler::RegisterPrinter(s);
        std::u16string n = u"Fuzz";
        HANDLE h = nullptr;
        OpenPrinterW(n.data(), &h, nullptr);
        DOC_INFO_1W di{nullptr, nullptr, nullptr};
        jobId = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
        EndDocPrinter(h);
        ClosePrinter(h);
        std::string dir = winplat::spooler::SpoolerDir();
        // The folder's name is taken from disk rather than assumed. With one printer registered
        // there is one entry to find; with several, the last one visited would win.
        for (const auto& e : std::filesystem::directory_iterator(dir + "/printers"))
            printerDir = e.path().string();
        jobsDir = dir + "/jobs";
        forms = dir + "/forms.txt";
    }
    ~Setup() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Reads all n bytes, so a call that reports more than its buffer holds leads to an out-of-bounds
// read here that a sanitizer can report.
size_t Sum(const BYTE* p, DWORD n) {
    size_t s = 0;
    for (DWORD i = 0; i < n; ++i) s += p[i];
    return s;
}

Setup& TheSetup() {
    static Setup setup;  // removed at exit
    return setup;
}

}  // namespace

// The printer and its job are made before the first input, outside every
// input's timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheSetup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& setup = TheSetup();
    if (size < 1) return 0;
    std::string path;
    // The remainder picks the file: a first byte of 7 gives 2, printer.conf. Only remainder 4
    // reaches the default.
    switch (data[0] % 5) {
        case 0:
            path = setup.printerDir + "/data.bin";
            break;
        case 1:
            path = setup.forms;
            break;
        case 2:
            path = setup.printerDir + "/printer.conf";
            break;
        case 3:
            path = setup.jobsDir + "/" + std::to_string(setup.jobId) + ".conf";
            break;
        default:
            path = setup.printerDir + "/devmode.bin";
            break;
    }
    // The old contents are kept because the setup is shared by all inputs; without the restore at
    // the end, one input's bytes would change what the next one meets.
    std::string saved;
    bool had = false;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            had = true;
            saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the printer is opened. A one-byte input leaves the file empty.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    size_t sum = 0;  // read results are summed so they cannot be optimised away
    std::u16string n = u"Fuzz";
    HANDLE h = nullptr;
    if (OpenPrinterW(n.data(), &h, nullptr)) {
        std::vector<BYTE> buf;
        DWORD needed = 0, returned = 0;
        for (DWORD level : {1u, 2u, 5u, 8u}) {
            // The first call, with no buffer, asks for the size; the second gets a block of just
            // that size.
            GetPrinterW(h, level, nullptr, 0, &needed);
            buf.assign(needed, 0);
            if (GetPrinterW(h, level, buf.data(), needed, &needed)) sum += Sum(buf.data(), needed);
        }
        GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
        buf.assign(needed, 0);
        if (GetPrinterDriverW(h, nullptr, 3, buf.data(), needed, &needed))
            sum += Sum(buf.data(), needed);
        EnumFormsW(h, 1, nullptr, 0, &needed, &returned);
        buf.assign(needed, 0);
        if (EnumFormsW(h, 1, buf.data(), needed, &needed, &returned))
            sum += Sum(buf.data(), needed) + returned;
        for (DWORD level : {1u, 2u}) {
            GetJobW(h, setup.jobId, level, nullptr, 0, &needed);
            buf.assign(needed, 0);
            if (GetJobW(h, setup.jobId, level, buf.data(), needed, &needed))
                sum += Sum(buf.data(), needed);
        }
        for (const char16_t* name : {u"A", u"InstallOption", u""}) {
            std::u16string v = name;
            DWORD type = 0;
            buf.assign(64, 0);
            // This call returns an error code, not a BOOL, so 0 is success. A value longer than
            // the 64 bytes fails and is not summed.
            if (GetPrinterDataW(h, v.data(), &type, buf.data(), 64, &needed) == 0)
                sum += Sum(buf.data(), needed) + type;
        }
        ClosePrinter(h);
    }
    // Runs even when the printer did not open. A file that was not there before is removed rather
    // than left empty.
    if (had) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
    } else {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
