// What the fuzz targets that run the driver over its folder share: the
// folder's libraries held mapped, a sandbox of the run's own, and a printer
// registered over a mutated driver data file.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core/pclscript/tests/private_driver_folder.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"
#include "winplat/winspool.h"

namespace drvfuzz {

// The driver loads and frees the libraries of its folder (driver, UI, model,
// resource, image, encoder and codec libraries) with every device, page or
// model question; the coverage counters of an instrumented library must stay
// mapped, so each one is held loaded for the whole run.
inline void KeepDriverFolderMapped() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DRV_DRIVER_DIR, ec))
        if (entry.path().extension() == ".so")
            dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE);
}

// A fresh temporary sandbox root for the run, with the platform's environment
// at its defaults; returns the root ("" when none could be made).
inline std::string MakeSandbox(const char* prefix) {
    // Every sandbox a run makes is removed when it exits.
    struct Made {
        std::vector<std::string> roots;
        ~Made() {
            std::error_code ec;
            for (const std::string& root : roots) std::filesystem::remove_all(root, ec);
        }
    };
    static Made made;
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::string root;
    if (char* dir = ::mkdtemp(tmpl.data())) {
        root = dir;
        made.roots.push_back(root);
    }
    winplat::test::SetSandboxRoot(root);
    winplat::test::ResetEnvironment();
    return root;
}

// The driver folder the run's printers are registered on: a copy of the
// build's folder made once per process (its libraries linked). Registering
// a printer initialises it, and that rewrites files of its driver folder,
// which the tests read as the package ships them. Removed at exit.
inline const std::string& RunDriverFolder() {
    struct Folder {
        std::string root, path;
        ~Folder() {
            std::error_code ec;
            if (!root.empty()) std::filesystem::remove_all(root, ec);
        }
    };
    static const Folder folder = [] {
        Folder f;
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-driver-XXXXXX").string();
        if (char* made = ::mkdtemp(tmpl.data())) f.root = made;
        f.path = f.root.empty() ? std::string(DRV_DRIVER_DIR)
                                : pclscript::test::PrivateDriverFolder(DRV_DRIVER_DIR, f.root);
        return f;
    }();
    return folder.path;
}

// Makes the run's driver folder the platform's, and reads a sample model's
// data file into a global block (as the driver keeps a printer's image) and
// loads the model library from the folder. The run stops when either is
// missing: a target without them would fuzz nothing.
inline void LoadSampleModel(const char* dataFile, void** image, HMODULE* library) {
    winplat::test::SetDriverFolder(RunDriverFolder());
    std::ifstream f(std::string(DRV_DRIVER_DIR) + "/" + dataFile, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "%s not built\n", dataFile);
        std::abort();
    }
    *image = GlobalAlloc(GPTR, bytes.size());
    std::memcpy(*image, bytes.data(), bytes.size());
    *library = LoadLibraryW((winplat::test::DriverFolderPath() + u"\\R4KTSPA6.DLL").c_str());
    if (!*library) {
        std::fprintf(stderr, "model library not loaded\n");
        std::abort();
    }
}

// Registers the printer `name` of a sample model (`dataFile` of the run's
// driver folder) and opens it for use; null when either fails.
inline HANDLE OpenSamplePrinter(const std::string& name, const char* dataFile) {
    winplat::spooler::PrinterSetup setup;
    setup.name = name;
    setup.driverDir = RunDriverFolder();
    setup.dataFile = dataFile;
    if (winplat::spooler::RegisterPrinter(setup) != 0) return nullptr;
    std::u16string wide(name.begin(), name.end());
    HANDLE printer = nullptr;
    if (!OpenPrinterW(wide.data(), &printer, nullptr)) return nullptr;
    return printer;
}

// Writes the input as the driver data file of "Fuzz Printer" in `root`, with
// its total-size field set to the input's length so that the file is accepted
// and its contents, not its header, are what the driver meets; registers and
// opens the printer. `image` gets the file as written. Null when the input is
// out of the size range or the printer cannot be opened.
inline HANDLE OpenPrinterOverData(const std::string& root, const uint8_t* data, size_t size,
                                  size_t minSize, std::vector<uint8_t>& image) {
    if (size < minSize || size < 8 || size > (1u << 20)) return nullptr;
    image.assign(data, data + size);
    const uint32_t total = static_cast<uint32_t>(size);
    std::memcpy(image.data() + 4, &total, 4);
    const std::string host = root + "/model.spc";
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));

    winplat::spooler::PrinterSetup setup;
    setup.name = "Fuzz Printer";
    setup.driverDir = RunDriverFolder();
    setup.dataFile = host;
    setup.replace = true;
    if (winplat::spooler::RegisterPrinter(setup) != 0) return nullptr;
    std::u16string name = u"Fuzz Printer";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;
    return printer;
}

}  // namespace drvfuzz
