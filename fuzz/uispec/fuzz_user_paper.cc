// The custom paper file reader over mutated files: every record it keeps has
// a user paper id, usable sizes and a terminated name, and adding a paper
// never reuses an id.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "uispec/src/user_paper.h"

namespace {

// Feeds the fuzz bytes to the paper list from memory; the harness then checks each loaded record
// and tries one addition, aborting when a rule is broken.
class MemorySource : public uispec::UserPaperSource {
  public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    BOOL Read(void* buffer, DWORD n) override {
        // Comparing with the bytes left cannot wrap, as pos_ never passes size_. With 10 bytes
        // left, a request for 12 copies nothing and uses up the rest, so later non-empty reads
        // fail too.
        if (size_ - pos_ < n) {
            pos_ = size_;
            return FALSE;
        }
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return TRUE;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    uispec::CUserPaper list;
    if (!list.LoadFrom(source)) {
        if (list.count != 0) std::abort();
        return 0;
    }
    for (WORD i = 0; i < list.count; ++i) {
        const uispec::UserPaperRecord& r = list.records[i];
        if (r.paperId < uispec::kFirstUserPaperId || r.paperId > uispec::kLastUserPaperId ||
            r.widthMm10 == 0 || r.lengthMm10 == 0 || r.name[31] != 0)
            std::abort();
    }
    uispec::UserPaperRecord added{};
    std::memcpy(added.name, "fuzz", 5);
    added.widthMm10 = added.lengthMm10 = added.widthIn100 = added.lengthIn100 = 100;
    const WORD before = list.count;
    if (list.Add(&added)) {
        // A successful Add must append: the old count is the new record's index, and the records
        // below it are the ones its id may not repeat.
        const WORD id = list.records[before].paperId;
        if (id < uispec::kFirstUserPaperId || id > uispec::kLastUserPaperId) std::abort();
        for (WORD i = 0; i < before; ++i)
            if (list.records[i].paperId == id) std::abort();
    } else if (list.count != before) {
        std::abort();
    }
    return 0;
}
