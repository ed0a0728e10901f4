// Small numeric and string helpers of the driver.
#pragma once

#include "winplat/windows.h"

namespace pclscript {

// Copies at most count - 1 characters and fills the rest of the target, up to
// and including target[count - 1], with zeros. Count 0 does nothing.
void CopyWideBounded(WCHAR* target, const WCHAR* source, int count);

// Sine and cosine of an angle in degrees, interpolated between the whole
// degrees of a four-decimal table (the values the printer's own rotation
// commands were tuned to). A non-finite angle gives 0.
float SineDegrees(float degrees);
float CosineDegrees(float degrees);

// The tray number the printer knows for an output-tray code of the model
// data (0 for a code it does not know); the PJL header and the UI agree on it.
WORD OutputTrayNumber(WORD code);
// The other way: the output-tray code of a tray number (the number PJL names
// and the model's output-bin records carry); 0 for a number it does not know.
WORD OutputTrayFromNumber(WORD number);

// The staple and punch values a DEVMODE carries for the type codes of the
// model's finisher records (0 for a code it does not know).
WORD StapleCodeFromRecord(WORD code);
WORD PunchCodeFromRecord(WORD code);

}  // namespace pclscript
