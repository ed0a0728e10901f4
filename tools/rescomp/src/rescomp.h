// The resource compiler: a JSON description of dialogs, strings, pictures and
// a version record in, one resource blob out. The resource data are the
// public Win32 layouts byte for byte; only the directory in front of them is
// our own (see README.md).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rescomp {

using Json = nlohmann::ordered_json;

// A refused description or an unreadable blob; the message names the field
// (or the directory entry and offset).
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Resource types by their integer ids.
enum : uint32_t {
    kCursor = 1,
    kBitmap = 2,
    kIcon = 3,
    kDialog = 5,
    kString = 6,
    kGroupCursor = 12,
    kGroupIcon = 14,
    kVersion = 16,
};

// The blob's directory: "DRES", version 1, the entry count, a reserved word,
// then 20-byte entries {type, id, language, offset, size} sorted by type, id
// and language; every data block starts on a 4-byte boundary.
constexpr char kMagic[4] = {'D', 'R', 'E', 'S'};
constexpr uint32_t kBlobVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 20;

struct Resource {
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t language = 0;
    std::vector<uint8_t> data;
};

// Decoded picture: width x height RGBA pixels, rows top-down.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};
// Reads a PNG; throws Error naming `field` when it cannot.
Picture ReadPng(const std::string& path, const std::string& field);

// Compiles a description; picture paths are relative to `baseDir`.
std::vector<Resource> CompileResources(const Json& desc, const std::string& baseDir);
// Lays resources out as a blob (sorted, 4-aligned); refuses duplicates.
std::vector<uint8_t> WriteBlob(std::vector<Resource> resources);
// Both steps.
std::vector<uint8_t> Compile(const Json& desc, const std::string& baseDir);

// Reads a blob's directory back, checking it (throws Error).
std::vector<Resource> ReadBlob(const std::vector<uint8_t>& blob);
// A readable listing of a blob: directory and decoded resources.
std::string Dump(const std::vector<uint8_t>& blob);

}  // namespace rescomp
