// What the stand-ins of the maker's status libraries share: the printer they
// answer for, read from the JSON file the setting outside.printer names, and
// the log of the calls they answered, written beside it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "winplat/windows.h"

WINPLAT_API DWORD WinplatOutsidePrinterFile(WCHAR* buffer, DWORD size);

namespace outside::sim {

using Json = nlohmann::json;

// The answers file, parsed; null without the setting, or for a file that is
// missing or no JSON object (said once on stderr).
const Json* Printer();
// The block of a port ("ports" member), null when absent.
const Json* Port(const std::string& portName);
// The calls log so far (an array; empty without one).
Json Calls();
// How many calls of this export for this key the log already holds.
size_t CallIndex(const std::string& exportName, const std::string& key);
// A field of a block: when it is a list of answers (for a list field, a list
// of lists), the one of this call, the last repeating.
const Json* Pick(const Json* block, const char* field, size_t call, bool listField = false);
// An integer field, `fallback` when missing or not a number.
long long Number(const Json* value, long long fallback);
// Appends {export, key kind: key, request, answer} to the calls log.
void Log(const std::string& exportName, const char* keyKind, const std::string& key,
         const Json& request, const Json& answer);

// The port name a block made by MPMakeSelPortInfo carries, read within the
// block's size.
std::string PortOfBlock(const void* block);

}  // namespace outside::sim
