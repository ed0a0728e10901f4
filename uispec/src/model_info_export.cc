// uiGetMyPrinterInfo: the model question of another deliverable, passed to
// the model library of the printer for one call.
#include "pclscript/common/driverfiles.h"
#include "uispec/shared/model_binding.h"

DRV_EXPORT DWORD uiGetMyPrinterInfo(HANDLE printer, ModelSpecFile* image, WORD infoId, WORD index,
                                    DWORD selector, void* buffer, DWORD* size, DWORD* count) {
    uispec::ModelBinding binding{
        pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary), image};
    uispec::ModelInfoFunction function{};
    uispec::BindModelInfoFunction(&function, &binding);
    const DWORD result = function.proc
                             ? function.proc(image, infoId, index, selector, buffer, size, count)
                             : ERROR_PROC_NOT_FOUND;
    if (binding.library) FreeLibrary(binding.library);
    return result;
}
