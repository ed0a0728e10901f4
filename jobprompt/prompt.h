// The job-information prompt program: it answers one request of the graphics
// driver. The driver names a shared memory block on the command line; the
// program checks it, loads the UI library the block names, calls that
// library's prompt export with copies of the block's records, and writes the
// records back, with `answered` 1, only when the export answered 1. It shows
// no window of its own, writes no file and always ends with exit code 0.
//
// The block is outside input: nothing in it is read beyond its mapping, the
// paths are taken up to their own 260 characters, and the printer's name
// only when its terminator lies inside the block.
#pragma once

#include <cstddef>

#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace jobprompt {

// Runs the program on the block of that name.
void Run(const WCHAR* blockName);

// Answers the request of a mapped block of `size` bytes (steps after the
// mapping): the printer, the data file, the UI library, the export, the
// records back. Does nothing to a block whose header does not fit.
void AnswerBlock(BYTE* block, size_t size);

// The driver data file, accepted only when it is a whole model data file:
// the magic "QJSF", its size field equal to the file's size and the u32 at 8
// below it. A zero-filled global block of size + 2 bytes, freed by the caller
// with GlobalFree; null otherwise.
ModelSpecFile* ReadDataFileImage(const WCHAR* path);

}  // namespace jobprompt
