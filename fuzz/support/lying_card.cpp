#include "fuzz/support/lying_card.h"

namespace valcora::fuzz {
namespace {

// Several times what the longest script needs when every allocation file claims to be full.
constexpr std::size_t kMaxCommands = 50'000;

constexpr std::size_t kStatusSize = 2;
constexpr std::size_t kInstruction = 1;

constexpr u16 kTellingStatusWords[] = {0x9000, 0x9000, 0x6282, 0x6283, 0x6300, 0x63C0, 0x63C1, 0x6502,
                                       0x6581, 0x6700, 0x6981, 0x6982, 0x6983, 0x6985, 0x6A80, 0x6A82,
                                       0x6A83, 0x6A84, 0x6A88, 0x6A89, 0x6B00, 0x6D00, 0x6110, 0x6C01};
constexpr sim::Outcome kMishaps[] = {sim::Outcome::Failed, sim::Outcome::Pulled, sim::Outcome::Reset};

enum class Subject { Data, Status, StatusAlone, WholeReply, Mishap };

// Most lies are about data, where the parsers are.
Subject SubjectOf(const Disturbance& lie) {
    using enum Subject;
    constexpr Subject kSubjects[] = {Data, Data, Data, Data, Status, StatusAlone, WholeReply, Mishap};
    return kSubjects[lie.kind % std::size(kSubjects)];
}

void Tell(const Disturbance& lie, sim::Response& response) {
    Bytes& reply = response.reply;
    const Subject subject = SubjectOf(lie);
    if (subject == Subject::Mishap) {
        response = {kMishaps[lie.edit.Value() % std::size(kMishaps)], {}};
        return;
    }
    if (subject == Subject::WholeReply || reply.size() < kStatusSize) {
        lie.edit.ApplyTo(reply);
        return;
    }
    u16 status = ByteReader{ByteView{reply}.last(kStatusSize)}.U16();
    reply.resize(subject == Subject::StatusAlone ? 0 : reply.size() - kStatusSize);
    if (subject == Subject::Data) {
        lie.edit.ApplyTo(reply);
    } else {
        status = kTellingStatusWords[lie.edit.Value() % std::size(kTellingStatusWords)];
    }
    reply.insert(reply.end(), {HighByte(status), LowByte(status)});
}

}  // namespace

bool LyingCard::Lie::IsDue(ByteView command, bool replyHasData) {
    const bool aboutData = SubjectOf(plan) == Subject::Data;
    if (!firstCommand) {
        // Few replies have data, so a smaller count reaches as far.
        if ((aboutData && !replyHasData) || passed++ < plan.place % (aboutData ? 32U : 128U)) {
            return false;
        }
        firstCommand = CopyOf(command);
        return true;
    }
    switch (plan.detail % 4) {
        case 1:
            return std::ranges::equal(command, *firstCommand);
        case 2:
            return command[kInstruction] == (*firstCommand)[kInstruction];
        default:
            return false;
    }
}

sim::Response LyingCard::Exchange(ByteView command) {
    if (++m_commands > kMaxCommands) {
        ADD_FAILURE() << "the commands do not come to an end";
        return {sim::Outcome::Pulled, {}};
    }
    sim::Response response = m_honest->Exchange(command);
    const bool hasData = response.reply.size() > kStatusSize;
    for (Lie& lie : m_lies) {
        if (lie.IsDue(command, hasData)) {
            Tell(lie.plan, response);
        }
    }
    if (response.outcome == sim::Outcome::Reset) {
        Reset();
    }
    return response;
}

}  // namespace valcora::fuzz
