#include "cardlib/factory.h"

#include <mutex>

#include "cardlib/factory/enveloped_file_operations.h"
#include "cardlib/factory/enveloped_key_operations.h"
#include "cardlib/factory/file_operations.h"
#include "cardlib/factory/key_change_operations.h"
#include "cardlib/factory/key_operations.h"
#include "cardlib/factory/rule_operations.h"
#include "cardlib/factory/security_operations.h"

namespace valcora {
namespace {

using namespace TirelLib;

// Each family in factory/ implements its share of IFactory on top of the others. An operation only groups its
// arguments; the command classes check them and build the bytes.
using PlainOperations =
    RuleOperations<FileOperations<KeyOperations<KeyChangeOperations<SecurityOperations<IFactory>>>>>;
using AllOperations = EnvelopedFileOperations<EnvelopedKeyOperations<PlainOperations>>;

std::mutex g_factoryMutex;
IFactory* g_factory = nullptr;

class Factory final : public AllOperations {
public:
    ~Factory() override {
        const std::lock_guard hold{g_factoryMutex};
        g_factory = nullptr;
    }
};

// The factory outlives every static destructor that might still send a command, and leaves nothing on the
// heap when the library is unloaded.
alignas(Factory) std::byte g_factoryStorage[sizeof(Factory)];

}  // namespace

IFactory* GetFactory() {
    const std::lock_guard hold{g_factoryMutex};
    if (g_factory == nullptr) {
        g_factory = new (g_factoryStorage) Factory;
    }
    return g_factory;
}

}  // namespace valcora
