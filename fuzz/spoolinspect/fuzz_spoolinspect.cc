// Any bytes as a spool set: the job file and the files beside it, each entry
// a u8 name length, the name, a u32 little-endian data length and the data
// (a length past the input takes what is left). The first entry is the job
// file. The reader must stop at the first fault inside the file it names,
// and a set it accepts must be refused once its job file loses its last
// byte, and accepted still with its secrets zeroed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "spool_set_reader.h"

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

bool Unbundle(const uint8_t* data, size_t size, std::string* jobName, Files* files) {
    size_t at = 0;
    bool first = true;
    while (at < size) {
        const size_t nameLength = data[at++];
        if (size - at < nameLength) return !first;
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        uint32_t length = 0;
        for (int i = 0; i < 4 && at < size; ++i) length |= uint32_t{data[at++]} << (8 * i);
        const size_t take = length < size - at ? length : size - at;
        (*files)[name].assign(data + at, data + at + take);
        at += take;
        if (first) *jobName = name;
        first = false;
    }
    return !first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string jobName;
    Files files;
    if (!Unbundle(data, size, &jobName, &files)) return 0;
    std::vector<uint8_t> job = files[jobName];
    const spoolinspect::FileReader read = [&files](const std::string& name,
                                                   std::vector<uint8_t>* bytes) {
        auto it = files.find(name);
        if (it == files.end()) return false;
        *bytes = it->second;
        return true;
    };
    const spoolinspect::SetReport r = spoolinspect::InspectSet(jobName, job, read);
    size_t sum = 0;
    for (const auto& rec : r.records) sum += spoolinspect::FormatRecord(rec).size();
    for (const auto& page : r.pages) sum += spoolinspect::FormatPage(page).size();
    for (const auto& font : r.fonts) sum += spoolinspect::FormatFont(font).size();
    if (!r.ok) {
        const auto it = files.find(r.errorFile);
        const size_t fileSize = r.errorFile == jobName ? job.size()
                                : it != files.end()    ? it->second.size()
                                                       : 0;
        if (r.error.empty() || r.errorOffset > fileSize) std::abort();
        return sum == SIZE_MAX ? 1 : 0;
    }
    std::vector<uint8_t> zeroed = job;
    spoolinspect::ZeroDevmodeSecrets(&zeroed);
    if (!spoolinspect::InspectSet(jobName, zeroed, read).ok) std::abort();
    job.pop_back();
    if (spoolinspect::InspectSet(jobName, job, read).ok) std::abort();
    return sum == SIZE_MAX ? 1 : 0;
}
