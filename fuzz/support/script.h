// An input as a script for a Stage: records of eight bytes, in which verbs and disturbances take turns at
// will.
//
//     the first record   stock
//     a verb             a multiple of 4, verb, argument
//     a disturbance      any other byte, two bytes for the target to interpret, an Edit
#pragma once

#include <functional>

#include "fuzz/support/stage.h"

namespace valcora::fuzz {

inline constexpr std::size_t kRecordSize = 8;

struct Disturbance {
    u8 kind;  // 0 to 63.
    u8 place;
    u8 detail;
    Edit edit;
};

class Script {
public:
    explicit Script(ByteView bytes);

    [[nodiscard]] Stock ChosenStock() const { return m_stock; }

    // True when every verb succeeded. However they end, none may leave a lock or a card transaction held.
    bool Play(Stage& stage, const std::function<void(const Disturbance&)>& disturb);

private:
    Input m_input;
    Stock m_stock;
};

struct Step {
    Step(Verb stepVerb, u8 stepArgument = 0) : verb(stepVerb), argument(stepArgument) {}

    Verb verb;
    u8 argument;
};

using Steps = std::vector<Step>;

// Each row of steps on each stock, without disturbances.
std::vector<Bytes> ScriptsFor(std::initializer_list<Stock> stocks, const std::vector<Steps>& rows);

// Short rows that together take every road through the object store.
std::vector<Steps> WorkOnObjects();

}  // namespace valcora::fuzz
