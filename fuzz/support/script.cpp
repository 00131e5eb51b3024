#include "fuzz/support/script.h"

namespace valcora::fuzz {
namespace {

// Longer scripts find no more, and each verb takes milliseconds.
constexpr int kMaxVerbs = 10;
constexpr u8 kRecordsPerVerb = 4;

}  // namespace

Script::Script(ByteView bytes) : m_input(bytes) {
    Input first{m_input.Take(kRecordSize)};
    m_stock = static_cast<Stock>(first.U8() % kStockCount);
}

bool Script::Play(Stage& stage, const std::function<void(const Disturbance&)>& disturb) {
    bool succeeded = true;
    for (int verbs = 0; verbs < kMaxVerbs && !m_input.AtEnd();) {
        Input record{m_input.Take(kRecordSize)};
        const u8 lead = record.U8();
        if (lead % kRecordsPerVerb != 0) {
            disturb({static_cast<u8>(lead / kRecordsPerVerb), record.U8(), record.U8(), Edit{record}});
            continue;
        }
        const auto verb = static_cast<Verb>(record.U8() % static_cast<u8>(Verb::Count));
        succeeded &= stage.Perform(verb, record.U8());
        ++verbs;
    }
    test::ExpectNothingHeld(stage.rig.reader, stage.rig.host);
    return succeeded;
}

std::vector<Bytes> ScriptsFor(std::initializer_list<Stock> stocks, const std::vector<Steps>& rows) {
    std::vector<Bytes> scripts;
    for (const Stock stock : stocks) {
        for (const Steps& steps : rows) {
            ByteWriter script;
            script.U8(static_cast<u8>(stock)).Fill(kRecordSize - 1, 0);
            for (const Step& step : steps) {
                script.U8(0).U8(static_cast<u8>(step.verb)).U8(step.argument).Fill(kRecordSize - 3, 0);
            }
            scripts.push_back(CopyOf(script.View()));
        }
    }
    return scripts;
}

std::vector<Steps> WorkOnObjects() {
    using enum Verb;
    return {
        {Connect, List, Read, Connect, TrustCounter, List},
        {Connect, LogIn, List, UseKeys},
        {Connect, LogIn, List, {Update, 0x01}, {Update, 0x13}, {Update, 0x24}, List},
        {Connect, LogIn, List, {Destroy, 1}, {Destroy, 2}, Create, {Read, 2}},
        {Connect, LogIn, {Create, 1}, {Create, 2}, {Create, 3}, {Create, 4}, {Create, 5}},
        {Connect, LogIn, Generate, {Generate, 1}},
    };
}

}  // namespace valcora::fuzz
