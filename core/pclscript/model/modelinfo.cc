/*
 * Asks the printer's UI library about its model and hands the answers back as global memory
 * blocks. Each question goes to an export found by name and called twice: with a null buffer to
 * learn the size, then with a zero-filled block of that size. GetModelInfo loads the library for
 * each call, while GetTrayPaperList uses handles its caller already holds. ModelAnswer wraps
 * GetModelInfo and frees the block with the object.
 */
#include "pclscript/model/modelinfo.h"

#include "pclscript/common/driverfiles.h"

namespace pclscript {

void LoadModelModules(HANDLE printer, void*, HMODULE* uiLibrary, HMODULE* modelLibrary,
                      ModelSpecFile** image) {
    if (uiLibrary) *uiLibrary = nullptr;
    if (modelLibrary) *modelLibrary = nullptr;
    if (image) *image = nullptr;
    if (!printer) return;
    ModelSpecFile* file = ReadDriverDataFile(printer);
    if (!file) return;
    // Both loads take the data file as input, so it is released only after them: it passes to the
    // caller, who then owns it, or is freed here.
    if (uiLibrary) *uiLibrary = LoadDriverModule(printer, file, kUiLibrary);
    if (modelLibrary) *modelLibrary = LoadDriverModule(printer, file, kModelLibrary);
    if (image)
        *image = file;
    else
        GlobalFree(file);
}

void* GetModelInfo(ModelSpecFile* image, HANDLE printer, void*, WORD infoId, WORD index,
                   DWORD selector, DWORD* count) {
    DWORD scratch = 0;
    if (!count) count = &scratch;
    *count = 0;
    if (!printer) return nullptr;
    ModelSpecFile* owned = nullptr;
    if (!image) image = owned = ReadDriverDataFile(printer);
    void* block = nullptr;
    if (image) {
        if (HMODULE ui = LoadDriverModule(printer, image, kUiLibrary)) {
            auto query = reinterpret_cast<PFN_uiGetMyPrinterInfo>(
                GetProcAddress(ui, kUiGetMyPrinterInfoName));
            DWORD size = 0;
            if (query &&
                query(printer, image, infoId, index, selector, nullptr, &size, count) == 0 &&
                size > 0) {
                block = GlobalAlloc(GPTR, size);
                if (block &&
                    query(printer, image, infoId, index, selector, block, &size, count) != 0) {
                    GlobalFree(block);
                    block = nullptr;
                }
            }
            FreeLibrary(ui);
        }
    }
    // The sizing call may already have set the count, so a failed allocation or fill must not
    // leave it standing without a block.
    if (!block) *count = 0;
    if (owned) GlobalFree(owned);
    return block;
}

void* GetTrayPaperList(HANDLE printer, HMODULE uiLibrary, HMODULE modelLibrary,
                       ModelSpecFile* image, DWORD* count) {
    if (count) *count = 0;
    if (!printer || !uiLibrary || !modelLibrary || !image || !count) return nullptr;
    auto enumInfo = reinterpret_cast<PFN_uiEnumMyPrinterInfo>(
        GetProcAddress(uiLibrary, kUiEnumMyPrinterInfoName));
    if (!enumInfo) return nullptr;
    DWORD size = 0;
    if (enumInfo(printer, image, 12, nullptr, &size, count) != 0 || size == 0) return nullptr;
    void* block = GlobalAlloc(GPTR, size);
    if (block && enumInfo(printer, image, 12, block, &size, count) != 0) {
        GlobalFree(block);
        block = nullptr;
        *count = 0;
    }
    return block;
}

ModelAnswer::ModelAnswer(ModelSpecFile* image, HANDLE printer, WORD infoId, WORD index,
                         DWORD selector) {
    data_ =
        static_cast<BYTE*>(GetModelInfo(image, printer, nullptr, infoId, index, selector, &count_));
    // GlobalSize can exceed the size asked for, but the extra bytes still belong to the block, so
    // range checks against it hold.
    if (data_) size_ = GlobalSize(data_);
}

ModelAnswer::~ModelAnswer() {
    if (data_) GlobalFree(data_);
}

}  // namespace pclscript
