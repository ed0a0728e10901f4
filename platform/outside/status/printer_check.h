// The check of a printer file (README.md) before anything reads it: a tool
// that takes one from its user refuses a file the stand-ins could not read as
// a printer, once and with the reason, instead of each stand-in saying so at
// each load.
#pragma once

#include <string>

namespace outside::sim {

// Checks a printer file's text as the stand-ins read it: a JSON object
// with "ports" or "printers" or both, each holding a block per port or
// printer, every field of a block the kind the stand-ins read (or a list of
// such answers). False with what is wrong and where.
bool CheckPrinterText(const std::string& text, std::string* why);

}  // namespace outside::sim
