// The program holds the service and the PC/SC functions itself.
#include "sim/reader/reader.h"
#include "sim/reader/service.h"

namespace valcora::sim {

Message AskService(const Message& request) {
    return Service::Instance().Serve(request);
}

std::unique_ptr<Slot> OpenSlot() {
    return std::make_unique<Reader>();
}

}  // namespace valcora::sim
