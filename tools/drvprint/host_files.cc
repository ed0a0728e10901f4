#include "tools/drvprint/host_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace drvprint {

namespace fs = std::filesystem;

bool ReadWhole(const std::string& path, std::string* text) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

bool CopyLogBack(const std::string& from, const std::string& to, const std::string& what,
                 std::string* why) {
    std::string text = "[]\n";
    std::error_code ec;
    if (fs::exists(from, ec) && !ReadWhole(from, &text)) {
        *why = "cannot read " + what;
        return false;
    }
    if (!WriteWhole(to, text)) {
        *why = "cannot write " + to;
        return false;
    }
    return true;
}

}  // namespace drvprint
