// Stand-in for the maker's department-code library (OVSTDCA6). Mode 0 asks
// whether the device counts departments ("department": {"counting"}); mode 1
// checks a code: 0 for a code in "known", else "answer" (2 by default). A
// "return" other than 0 fails the call. The log says of a code only whether
// it was known.
#include <cstring>

#include "sim.h"
#include "status_protocol.h"

using namespace outside::sim;

DRV_EXPORT WORD MPDeptcode(void* block, outside::DeptCheckRequest* request, WORD* answer) {
    const std::string name = PortOfBlock(block);
    const Json* port = name.empty() ? nullptr : Port(name);
    if (!port || !request || !answer) return 1;
    const size_t call = CallIndex("MPDeptcode", name);
    const Json* dept = Pick(port, "department", call);
    if (!dept || !dept->is_object()) {
        Log("MPDeptcode", "port", name, {{"mode", request->mode}}, {{"return", 1}});
        return 1;
    }
    const WORD result = static_cast<WORD>(Number(Pick(dept, "return", call), 0));
    Json logged = {{"mode", request->mode}};
    if (request->mode == 0) {
        *answer = static_cast<WORD>(Number(Pick(dept, "counting", call), 0));
    } else {
        const std::string code(request->deptCode, strnlen(request->deptCode, 8));
        bool known = false;
        const Json* codes = Pick(dept, "known", call, true);
        if (codes && codes->is_array())
            for (const Json& c : *codes) known = known || (c.is_string() && c == code);
        *answer = known ? 0 : static_cast<WORD>(Number(Pick(dept, "answer", call), 2));
        logged["known"] = known;
    }
    Log("MPDeptcode", "port", name, logged, {{"return", result}, {"answer", *answer}});
    return result;
}
