// Stand-in for the maker's port-information and device-query library
// (OVSTPIA6): the port block of a port and the device's configuration, from
// the printer file the setting outside.printer names.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sim.h"
#include "status_protocol.h"

using outside::DeviceTrayInfo;
using namespace outside::sim;

namespace {

constexpr SIZE_T kNameAt = 8;
constexpr SIZE_T kAddressAt = 136;

const Json* PortOf(void* block, std::string* name) {
    *name = PortOfBlock(block);
    return name->empty() ? nullptr : Port(*name);
}

// A number answer of the port block's printer; `fallback` without one.
long long Ask(const char* exportName, void* block, const char* field, long long fallback) {
    std::string name;
    const Json* port = PortOf(block, &name);
    const size_t call = port ? CallIndex(exportName, name) : 0;
    const long long answer = port ? Number(Pick(port, field, call), fallback) : fallback;
    if (port) Log(exportName, "port", name, Json::object(), answer);
    return answer;
}

// A text answer: the text's length, or, with a buffer, the text cut to the
// buffer. "lie": {"textLength": N} reports N whatever the text.
BOOL AskText(const char* exportName, void* block, const char* field, WORD size, char* buffer,
             WORD* length) {
    std::string name;
    const Json* port = PortOf(block, &name);
    if (!port) return FALSE;
    const size_t call = CallIndex(exportName, name);
    const Json* text = Pick(port, field, call);
    if (!text || !text->is_string()) {
        Log(exportName, "port", name, {{"size", size}}, false);
        return FALSE;
    }
    const std::string s = text->get<std::string>();
    WORD reported = static_cast<WORD>(std::min<size_t>(s.size(), 0xFFFF));
    const Json* lie = Pick(port, "lie", call);
    if (lie && lie->is_object())
        reported = static_cast<WORD>(Number(Pick(&*lie, "textLength", 0), reported) & 0xFFFF);
    if (length) *length = reported;
    if (buffer && size > 0) {
        // The text, and its NUL when there is room; told to lie with
        // "noNul", the rest of the buffer is filled with text, no NUL at all.
        const bool noNul = lie && lie->is_object() && Number(Pick(&*lie, "noNul", 0), 0);
        const size_t n = std::min<size_t>(s.size(), size);
        std::memcpy(buffer, s.data(), n);
        if (noNul)
            std::memset(buffer + n, 'X', size - n);
        else if (n < size)
            buffer[n] = 0;
    }
    Log(exportName, "port", name, {{"size", size}}, s);
    return TRUE;
}

BOOL AskTrays(const char* exportName, void* block, const char* field, WORD size,
              DeviceTrayInfo* trays, WORD* returned) {
    std::string name;
    const Json* port = PortOf(block, &name);
    if (!port) return FALSE;
    const size_t call = CallIndex(exportName, name);
    const Json* list = Pick(port, field, call, true);
    if (!list || !list->is_array()) {
        Log(exportName, "port", name, {{"size", size}}, false);
        return FALSE;
    }
    const size_t fit = trays ? size / sizeof(DeviceTrayInfo) : 0;
    size_t n = 0;
    Json names = Json::array();
    for (const Json& t : *list) {
        if (n >= fit) break;
        std::memset(&trays[n], 0, sizeof trays[n]);
        const std::string s = t.is_string() ? t.get<std::string>() : std::string();
        // A name of 256 bytes or more fills its field without a NUL.
        std::memcpy(trays[n].name, s.data(), std::min(s.size(), sizeof trays[n].name));
        names.push_back(s);
        ++n;
    }
    long long bytes = static_cast<long long>(n * sizeof(DeviceTrayInfo));
    const Json* lie = Pick(port, "lie", call);
    if (lie && lie->is_object()) bytes = Number(Pick(&*lie, "trayBytes", 0), bytes);
    if (returned) *returned = static_cast<WORD>(bytes & 0xFFFF);
    Log(exportName, "port", name, {{"size", size}}, names);
    return TRUE;
}

WORD CountOf(const char* exportName, void* block, const char* countField, const char* listField) {
    std::string name;
    const Json* port = PortOf(block, &name);
    if (!port) return 0;
    const size_t call = CallIndex(exportName, name);
    long long n = Number(Pick(port, countField, call), -1);
    if (n < 0) {
        const Json* list = Pick(port, listField, call, true);
        n = list && list->is_array() ? static_cast<long long>(list->size()) : 0;
    }
    Log(exportName, "port", name, Json::object(), n);
    return static_cast<WORD>(n & 0xFFFF);
}

}  // namespace

// The block: level at 0, kind at 4, the port name at 8 (this library's own
// way to find the printer again), the address at 136.
DRV_EXPORT HGLOBAL MPMakeSelPortInfo(LPCSTR portName, DWORD) {
    const std::string name = portName ? portName : "";
    const Json* port = Port(name);
    if (!port) {
        if (Printer()) Log("MPMakeSelPortInfo", "port", name, Json::object(), nullptr);
        return nullptr;
    }
    const Json* a = Pick(port, "address", 0);
    const std::string address = a && a->is_string() ? a->get<std::string>() : std::string();
    const long long level = Number(Pick(port, "level", 0), 2);
    const long long kind = Number(Pick(port, "kind", 0), 0);
    // A "blockSize" lie cuts the block (an address without its NUL).
    SIZE_T size = kAddressAt + std::max<SIZE_T>(address.size() + 1, 128);
    const Json* lie = Pick(port, "lie", 0);
    if (lie && lie->is_object())
        size = static_cast<SIZE_T>(
            std::clamp<long long>(Number(Pick(&*lie, "blockSize", 0), static_cast<long long>(size)),
                                  kNameAt + 1, 1 << 20));
    auto* b = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!b) return nullptr;
    const DWORD l = static_cast<DWORD>(level), k = static_cast<DWORD>(kind);
    if (size >= 4) std::memcpy(b, &l, 4);
    if (size >= 8) std::memcpy(b + 4, &k, 4);
    std::memcpy(b + kNameAt, name.data(),
                std::min<SIZE_T>(name.size(), std::min<SIZE_T>(127, size - kNameAt - 1)));
    if (size > kAddressAt)
        std::memcpy(b + kAddressAt, address.data(),
                    std::min<SIZE_T>(address.size(), size - kAddressAt));
    Log("MPMakeSelPortInfo", "port", name, Json::object(),
        {{"level", level}, {"kind", kind}, {"address", address}});
    return b;
}

DRV_EXPORT BOOL MPGetSysDescr(void* port, WORD size, char* buffer, WORD* length) {
    return AskText("MPGetSysDescr", port, "description", size, buffer, length);
}
DRV_EXPORT WORD MPGetMaxTray(void* port) {
    return CountOf("MPGetMaxTray", port, "maxTray", "trays");
}
DRV_EXPORT BOOL MPGetTrayInfo(void* port, WORD size, DeviceTrayInfo* trays, WORD* returned) {
    return AskTrays("MPGetTrayInfo", port, "trays", size, trays, returned);
}
DRV_EXPORT WORD MPGetMaxOutputTray(void* port) {
    return CountOf("MPGetMaxOutputTray", port, "maxOutputTray", "outputTrays");
}
DRV_EXPORT BOOL MPGetOutputTrayInfo(void* port, WORD size, DeviceTrayInfo* trays, WORD* returned) {
    return AskTrays("MPGetOutputTrayInfo", port, "outputTrays", size, trays, returned);
}
DRV_EXPORT BOOL MPGetSpoolerType(void* port) {
    return Ask("MPGetSpoolerType", port, "spoolerType", 0) != 0;
}
DRV_EXPORT BOOL MPGetHddUnit(void* port) {
    return Ask("MPGetHddUnit", port, "hdd", 0) != 0;
}
DRV_EXPORT BOOL MPGetDupUnit(void* port) {
    return Ask("MPGetDupUnit", port, "duplex", 0) != 0;
}
DRV_EXPORT DWORD MPGetMemSize(void* port) {
    return static_cast<DWORD>(Ask("MPGetMemSize", port, "memoryKB", 0));
}
DRV_EXPORT DWORD MPGetPunchCap(void* port) {
    return static_cast<DWORD>(Ask("MPGetPunchCap", port, "punch", 0));
}
DRV_EXPORT BOOL MPGetFinisherUnit(void* port, WORD size, char* buffer, WORD* length) {
    return AskText("MPGetFinisherUnit", port, "finisher", size, buffer, length);
}
