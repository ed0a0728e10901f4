// Stand-in for the maker's status monitor (OVSTMNA6): answers "monitor" of
// the port the request names (0 without one) and logs the request.
#include <cstring>

#include "sim.h"
#include "status_protocol.h"

using namespace outside::sim;

namespace {
std::string Field(const char* p, size_t size) {
    return std::string(p, strnlen(p, size));
}
}  // namespace

DRV_EXPORT int CallStatusmonitor(outside::StatusMonitorRequest* request) {
    if (!request) return -1;
    const std::string portName = Field(request->portName, sizeof request->portName);
    const Json* port = Port(portName);
    const size_t call = port ? CallIndex("CallStatusmonitor", portName) : 0;
    const int result = port ? static_cast<int>(Number(Pick(port, "monitor", call), 0)) : 0;
    if (Printer())
        Log("CallStatusmonitor", "port", portName,
            {{"printerAddress", Field(request->printerAddress, sizeof request->printerAddress)},
             {"makerName", Field(request->makerName, sizeof request->makerName)},
             {"modelName", Field(request->modelName, sizeof request->modelName)},
             {"driverName", Field(request->driverName, sizeof request->driverName)},
             {"connectionKind", request->connectionKind}},
            result);
    return result;
}
