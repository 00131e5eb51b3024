// Access rules as values, and as the card library's objects.
#pragma once

#include <memory>
#include <vector>

#include "cardlib/flat/access_conditions.h"
#include "valcora/types.h"

namespace valcora {

// Who is admitted. The keys are those of the master file.
struct Condition {
    enum class Kind { Free, Never, AnyOf, AllOf };

    Kind kind;
    std::vector<u16> keys = {};
    std::vector<u16> furtherKeys = {};  // Unless empty, a second list of the same kind that must hold too.
};

struct AccessRule {
    u8 operations;  // A mask whose meaning depends on the kind of file.
    Condition condition;
};

// Owns a condition set of the card library and the attributes in it.
class ConditionSet {
public:
    // A set of a rule_set_kind. Every failure is ckeFunctionFailed.
    ConditionSet(u8 kind, const std::vector<AccessRule>& rules);

    [[nodiscard]] TirelObjectHandle Handle() const { return m_set.get(); }

private:
    struct Releaser {
        void operator()(TirelObjectHandle handle) const noexcept;
    };
    using OwnedHandle = std::unique_ptr<TirelObject, Releaser>;

    std::vector<OwnedHandle> m_attributes;
    OwnedHandle m_set;
};

}  // namespace valcora
