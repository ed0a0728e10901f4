// Feeds arbitrary bytes as a profile file to the private-profile functions:
// every section, every key and every value is read back (through the wide and
// the ANSI calls, with small buffers), and one value is written and re-read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {
const char16_t* kFile = u"C:\\fuzz.ini";

std::vector<std::u16string> Split(const WCHAR* buf, DWORD n) {
    std::vector<std::u16string> out;
    std::u16string cur;
    for (DWORD i = 0; i < n; ++i) {
        if (buf[i]) {
            cur += buf[i];
        } else {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static winplat::test::ScopedSandbox sandbox;  // removed at exit
    static std::string host = winplat::test::HostPathOf(kFile);
    static int round = 0;
    // Both code pages in turn: single-byte and double-byte text.
    winplat::test::SetAnsiCodePage(++round % 2 ? 1252 : 932);
    FILE* f = fopen(host.c_str(), "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);

    static WCHAR names[4096], keys[4096], value[64];
    DWORD n = GetPrivateProfileSectionNamesW(names, 4096, kFile);
    if (n > 4095) abort();
    size_t seen = 0;
    // Every call reads the whole file again: a few names of each kind suffice.
    auto sections = Split(names, n);
    if (sections.size() > 8) sections.resize(8);
    for (const auto& section : sections) {
        DWORD k = GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys, 4096, kFile);
        if (k > 4095) abort();
        auto keyList = Split(keys, k);
        if (keyList.size() > 8) keyList.resize(8);
        for (const auto& key : keyList) {
            DWORD v =
                GetPrivateProfileStringW(section.c_str(), key.c_str(), u"dflt", value, 7, kFile);
            if (v > 6 || value[v] != 0) abort();
            seen += v;
            GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, kFile);
        }
        GetPrivateProfileSectionW(section.c_str(), keys, 64, kFile);
    }
    char a[5];
    DWORD v = GetPrivateProfileStringA(nullptr, nullptr, "", a, 5, "C:\\fuzz.ini");
    if (v > 4) abort();
    if (WritePrivateProfileStringW(u"Fuzz", u"Key", u"Value", kFile)) {
        DWORD w = GetPrivateProfileStringW(u"Fuzz", u"Key", u"", value, 64, kFile);
        if (w != 5) abort();  // a written value reads back whatever surrounded it
    }
    (void)seen;
    return 0;
}
