#include <memory>

#include "core/secure_bytes.h"
#include "valcora/dialog_records.h"

namespace valcora {
namespace {

// One allocation, whose address is that of the pointer array.
struct TemplateStore {
    u8* pointers[kFingerCount];
    u8 buffers[kFingerCount][kFingerTemplateSize];
};

}  // namespace

ExchangeRecord::ExchangeRecord() {
    auto store = std::make_unique<TemplateStore>();
    for (std::size_t finger = 0; finger < kFingerCount; ++finger) {
        store->pointers[finger] = store->buffers[finger];
    }
    fingerTemplates = store.release()->pointers;
}

ExchangeRecord::~ExchangeRecord() {
    const std::unique_ptr<TemplateStore> store{reinterpret_cast<TemplateStore*>(fingerTemplates)};
    if (store != nullptr) {
        SecureWipe(*store);
    }
    SecureWipe(this, sizeof *this);
}

}  // namespace valcora
