// A copy of the test module in the test's own sandbox, with the text files
// beside it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace localize::test {

class SandboxModule {
  public:
    // Copies the module as `folder`\`name`.DLL (a Windows path in the sandbox).
    SandboxModule(const std::u16string& folder, const std::u16string& name) : folder_(folder) {
        path_ = folder + u"\\" + name + u".DLL";
        // Folder by folder: only the last part of a path may be missing.
        for (size_t at = folder.find(u'\\');; at = folder.find(u'\\', at + 1)) {
            std::u16string prefix = at == std::u16string::npos ? folder : folder.substr(0, at);
            if (prefix.size() > 3 || at == std::u16string::npos) {
                hostDir_ = winplat::test::HostPathOf(prefix);
                std::filesystem::create_directories(hostDir_);
            }
            if (at == std::u16string::npos) break;
        }
        hostModule_ = hostDir_ + "/" + std::string(name.begin(), name.end()) + ".so";
        std::filesystem::copy_file(LOCALIZE_FIXTURE, hostModule_,
                                   std::filesystem::copy_options::overwrite_existing);
        module_ = LoadLibraryW(path_.c_str());
    }
    ~SandboxModule() {
        if (module_) FreeLibrary(module_);
    }
    SandboxModule(const SandboxModule&) = delete;
    SandboxModule& operator=(const SandboxModule&) = delete;

    HMODULE module() const { return module_; }
    std::string Host(const std::string& file) const { return hostDir_ + "/" + file; }
    void Write(const std::string& file, const std::string& bytes) const {
        std::ofstream(Host(file), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const std::string& file) const {
        std::ifstream f(Host(file), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Moves a file's last-write time by `seconds`.
    void Touch(const std::string& file, int seconds) const {
        auto t = std::filesystem::last_write_time(Host(file));
        std::filesystem::last_write_time(Host(file), t + std::chrono::seconds(seconds));
    }
    const std::string& HostModule() const { return hostModule_; }

  private:
    std::u16string folder_, path_;
    std::string hostDir_, hostModule_;
    HMODULE module_ = nullptr;
};

}  // namespace localize::test
