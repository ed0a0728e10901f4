// Whether a file handed to a tool is a DEVMODE of the driver: the wide form
// with the driver's private part, as sheetshot writes it and the spooler
// keeps it. One check for every tool that takes such a file, so that what
// one accepts the other does too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"

namespace devmodefile {

// Empty when `bytes` is a whole wide DEVMODE of the driver; else what is
// wrong with it.
inline std::string WhyNoDevmode(const std::vector<uint8_t>& bytes) {
    // The spooler's own check first: the header is there and its two sizes
    // add up to the whole.
    constexpr size_t kHeader = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    if (bytes.size() < kHeader)
        return "it is too short for a DEVMODE's header (" + std::to_string(bytes.size()) +
               " bytes)";
    WORD size = 0, extra = 0;
    std::memcpy(&size, bytes.data() + offsetof(DEVMODEW, dmSize), sizeof size);
    std::memcpy(&extra, bytes.data() + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
    if (size < kHeader || size_t{size} + extra != bytes.size())
        return "its sizes (dmSize " + std::to_string(size) + ", dmDriverExtra " +
               std::to_string(extra) + ") do not add up to its " + std::to_string(bytes.size()) +
               " bytes";
    if (size != kPublicDevmodeSizeW)
        return "it is no wide DEVMODE (dmSize " + std::to_string(size) + ", not " +
               std::to_string(kPublicDevmodeSizeW) + ")";
    if (extra != kPrivateDevmodeSize ||
        std::memcmp(bytes.data() + size, kPrivateDevmodeSignature, sizeof kPrivateDevmodeSignature))
        return "it carries no settings of this driver (dmDriverExtra " + std::to_string(extra) +
               (extra == kPrivateDevmodeSize ? ", without the driver's signature" : "") + ")";
    return {};
}

// A DEVMODE file's bytes into *out when it is a regular file that holds a
// DEVMODE of the driver; else *out is empty and the reason is returned.
inline std::string ReadDevmodeFile(const std::string& path, std::vector<uint8_t>* out) {
    out->clear();
    std::error_code ec;
    std::ifstream f(path, std::ios::binary);
    if (!f || !std::filesystem::is_regular_file(path, ec))
        return "cannot read the DEVMODE file " + path;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) return "cannot read the DEVMODE file " + path;
    if (const std::string bad = WhyNoDevmode(bytes); !bad.empty())
        return path + " is no DEVMODE of the driver: " + bad;
    *out = std::move(bytes);
    return {};
}

}  // namespace devmodefile
