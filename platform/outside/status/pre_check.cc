// Stand-in for the maker's library that checks the printer before a job
// (OVSTPCA6): "preCheck": {"return", "state", "code", "detail",
// "loadedPaper"}, or a list of such answers in call order.
#include "sim.h"
#include "status_protocol.h"

using namespace outside::sim;

DRV_EXPORT WORD MPPreCheck(void* block, const outside::PreCheckRequest* request,
                           outside::PreCheckStatus* status) {
    const std::string name = PortOfBlock(block);
    const Json* port = name.empty() ? nullptr : Port(name);
    if (!port || !request || !status) return 1;
    const size_t call = CallIndex("MPPreCheck", name);
    const Json* answer = Pick(port, "preCheck", call);
    const Json asked = {{"paperCode", request->paperCode},
                        {"trayCode", request->trayCode},
                        {"paperFlags", request->paperFlags}};
    if (!answer || !answer->is_object()) {
        Log("MPPreCheck", "port", name, asked, {{"return", 1}});
        return 1;
    }
    const WORD result = static_cast<WORD>(Number(Pick(answer, "return", 0), 0));
    status->state = static_cast<WORD>(Number(Pick(answer, "state", 0), 0));
    status->code = static_cast<SHORT>(Number(Pick(answer, "code", 0), 0));
    status->detail = static_cast<SHORT>(Number(Pick(answer, "detail", 0), 0));
    status->loadedPaper = static_cast<WORD>(Number(Pick(answer, "loadedPaper", 0), 0));
    Log("MPPreCheck", "port", name, asked, *answer);
    return result;
}
