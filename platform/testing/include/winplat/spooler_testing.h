// The spooler's C++ control surface for tests, beside what tools call too
// (winplat/host_spooler.h): the steps of a print a test may change the
// sandbox between, the form list, the identity calls and injected write
// faults. Not part of the Windows seam: deliverables never call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winplat/host_spooler.h"
#include "winplat/windef.h"

#ifndef WINPLAT_CXX
#define WINPLAT_CXX __attribute__((visibility("default")))
#endif

namespace winplat::spooler {

// Called, in the calling thread, each time a printer's record, its DEVMODE,
// its user's DEVMODE, its data or its driver folder is read outside the
// spooler's lock ("printer", "printer DEVMODE", "user DEVMODE", "printer
// data", "driver folder"), so that a test can change the sandbox between
// the steps of a print. Null: none.
using PrinterStepHook = void (*)(const char* step, void* context);
WINPLAT_CXX void SetPrinterStepHook(PrinterStepHook hook, void* context);
// How often the printer's directory entry was asked to change
// (SetPrinterW level 7); 0 for an unknown printer.
WINPLAT_CXX DWORD DirectoryUpdates(const std::string& printerName);
// The printer's configuration library (its driver info's pConfigFile),
// loaded as the spooler loads it; null with the last error when it cannot be.
WINPLAT_CXX HMODULE LoadConfigLibrary(const std::string& printerName);

// Replaces a job's status word, as the spooler's own queue would (a job
// deleted by the user shows JOB_STATUS_DELETING). False for an unknown job.
WINPLAT_CXX bool SetJobStatus(DWORD jobId, DWORD status);

// Forms, sizes in thousandths of a millimetre.
struct Form {
    std::string name;
    LONG width = 0, height = 0;
    RECTL imageable{0, 0, 0, 0};
    DWORD flags = 0;  // FORM_BUILTIN, FORM_USER, FORM_PRINTER
};
// Paper ids 1 to 118 in order: a form's position + 1 is its paper id.
WINPLAT_CXX std::vector<Form> BuiltinForms();
// Replaces the spooler's form list (an empty list leaves no forms).
WINPLAT_CXX DWORD SetForms(const std::vector<Form>& forms);
// Back to the built-in forms.
WINPLAT_CXX void ResetForms();

// The calls of spoolss.dll's identity functions, oldest first:
// "RevertToPrinterSelf -> TOKEN", "ImpersonatePrinterClient TOKEN".
WINPLAT_CXX std::vector<std::string> IdentityCalls();
WINPLAT_CXX void ResetIdentityCalls();

// --- Faults (kept for the current sandbox root only) -------------------------
// Job writes succeed for `afterBytes` more bytes in all; the write that
// crosses the limit writes what is left of it and fails with `error`, and so
// does every later write.
WINPLAT_CXX void FailJobWrites(uint64_t afterBytes, DWORD error = 112 /* ERROR_DISK_FULL */);
// Each WritePrinter call writes at most this many bytes and reports success
// with the smaller count (0: off).
WINPLAT_CXX void ShortJobWrites(DWORD maxBytesPerCall);
// The next `count` EndDocPrinter calls on a handle with a job refuse with
// `error` (0: none) and change nothing: the job stays open on its handle,
// still spooling, for the caller to abort. Closing the handle ends it as
// usual. A printer DC's EndDoc then fails with `error`, and its AbortDoc
// drops the job.
WINPLAT_CXX void RefuseJobEnds(DWORD error, DWORD count = 1);
// Back to no job faults (writes and ends).
WINPLAT_CXX void ResetJobWriteFaults();

// The spooler's private host folder in the current sandbox.
WINPLAT_CXX std::string SpoolerDir();

}  // namespace winplat::spooler
