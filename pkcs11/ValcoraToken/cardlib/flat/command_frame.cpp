#include "cardlib/flat/command_frame.h"

#include <algorithm>

#include "core/bytes.h"

namespace valcora {
namespace {

bool Transmit(TirelLib::IApdu& command, TirelTalkerHandle talker) {
    return command.Transmit(talker, nullptr, nullptr) == 0;
}

TirelResult CopyReply(const TirelLib::IApdu& command, const ReplyBuffer& buffer) {
    const ByteView data{command.GetResponseData(), command.GetResponseDataEnd()};
    std::copy_n(data.begin(), std::min(LengthOf(data), *buffer.length), buffer.data);
    if (data.size() > *buffer.length) {
        return TirelResult::ReplyBufferTooSmall;
    }
    *buffer.length = LengthOf(data);
    return TirelResult::Ok;
}

}  // namespace

TirelResult CommandFrame::CheckArguments() const noexcept {
    if (talker == nullptr) {
        return TirelResult::NoTalker;
    }
    const bool replyMissing = reply && (reply->data == nullptr || reply->length == nullptr);
    return sw == nullptr || replyMissing || !argumentsValid ? TirelResult::InvalidParameters
                                                            : TirelResult::Ok;
}

TirelResult CommandFrame::Exchange(TirelLib::IApdu& command) const {
    if (!Transmit(command, talker)) {
        return TirelResult::NotExchanged;
    }
    *sw = command.GetStatusWord();
    if (followRefusal && *sw != TirelLib::kCommandAccepted &&
        !Transmit(*GetFactory()->NewDummyApdu(), talker)) {
        return TirelResult::NotExchanged;
    }
    return reply ? CopyReply(command, *reply) : TirelResult::Ok;
}

}  // namespace valcora
