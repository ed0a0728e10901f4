// The fuzzing entry into the resource reader.
#include "winplat/resources_testing.h"

#include "readers.h"
#include "res.h"

namespace winplat::test {

// Runs input bytes through the resource readers and touches the far end of what they return, so
// that a range reaching too far is really read. The input may be an ELF file, whose resource
// section is then used, or a bare blob. Each directory entry goes to the reader that fits its type
// and is then looked up again by its own key. The result is the entry count, -1 for a blob that
// fails its check, or -2 when a lookup misses.
long ProbeResources(const uint8_t* data, size_t size) {
    using namespace winplat::res;
    SectionPlace place;
    const uint8_t* blobData = data;
    size_t blobSize = size;
    if (FindSection(data, size, place) == ElfResult::Found) {
        blobData = data + place.offset;
        blobSize = static_cast<size_t>(place.size);
    }
    Blob blob(blobData, blobSize);
    if (!blob.valid()) return -1;
    // Volatile keeps the compiler from dropping the reads below, whose results are not used
    // otherwise.
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < blob.count(); ++i) {
        Entry e = blob.entry(i);
        const uint8_t* p = blob.data() + e.offset;
        if (e.type == 6) {
            for (unsigned k = 0; k < 16; ++k) {
                const char16_t* text = nullptr;
                size_t length = 0;
                // Reading text[length - 1] needs a length of at least 1 whenever the call returns
                // true.
                if (StringOfBlock(p, e.size, k, text, length)) sink = sink + text[length - 1];
            }
        } else if (e.type == 16) {
            for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation",
                                         u"\\StringFileInfo\\040904B0\\FileVersion"}) {
                const uint8_t* value = nullptr;
                uint32_t length = 0;
                bool text = false;
                size_t offset = 0;
                // A text's length counts characters, so the last byte of 3 characters is value[5];
                // a binary value of 3 bytes ends at value[2]. An empty value has no last byte and
                // is passed over.
                if (VersionValue(p, e.size, path, value, length, text, offset) && length)
                    sink = sink + value[text ? length * 2 - 1 : length - 1];
            }
        }
        if (e.type == 5) {
            DialogTemplateView view;
            if (ReadDialogTemplate(p, e.size, view))
                sink = sink + static_cast<uint32_t>(view.items.size());
        } else if (e.type == 2 || e.type == 3 || e.type == 1) {
            DibView dib;
            // A cursor image starts with its hotspot, two 16-bit words, ahead of the DIB header.
            // The size test keeps e.size - skip from wrapping.
            size_t skip = e.type == 1 ? 4 : 0;
            if (e.size >= skip && ReadDib(p + skip, e.size - skip, e.type != 2, dib))
                sink = sink + dib.bits[dib.stride * static_cast<size_t>(dib.height) - 1];
        } else if (e.type == 12 || e.type == 14) {
            uint16_t image = 0;
            if (PickGroupImage(p, e.size, e.type == 14, 32, 32, image)) sink = sink + image;
        }
        DWORD err = 0;
        if (blob.find(e.type, e.id, e.language, err) < 0)
            return -2;  // every entry must be found again
    }
    (void)sink;
    return blob.count();
}

}  // namespace winplat::test
