// The query export of R4KTSPA6: mdGetMyPrinterInfo, bound by name.
#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"

DRV_EXPORT DWORD mdGetMyPrinterInfo(const ModelSpecFile* image, WORD infoId, WORD index,
                                    DWORD selector, void* buffer, DWORD* size, DWORD* count) {
    return mdlspec::GetMyPrinterInfo({image, infoId, index, selector, buffer, size, count});
}
