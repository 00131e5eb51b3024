#include "cardlib/flat/authentication.h"

#include "cardlib/flat/command_frame.h"

namespace valcora {
namespace {

using TirelLib::IFactory;
using TirelLib::kScopeCurrentDF;

u8 AuthenticationForm(const u8* secondPart) {
    return secondPart == nullptr ? 0 : 1;
}

}  // namespace

TirelResult TirelGetChallenge(TirelTalkerHandle talker, u8* buffer, u32* length, u16* sw) noexcept {
    const CommandFrame frame{talker, sw, ReplyBuffer{buffer, length}};
    return frame.Run([&](IFactory& factory) {
        return *length == 0 ? TirelResult::InvalidParameters
                            : frame.Exchange(*factory.NewGetChallengeApdu(LowByte(*length)));
    });
}

TirelResult TirelInternalAuth(TirelTalkerHandle talker, u8 keyId, u8 scope, const u8* data, u32 dataLen,
                              const u8* data2, u32 data2Len, u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewInternalAuthApdu, keyId,
                                                                       scope, AuthenticationForm(data2), data,
                                                                       dataLen, data2, data2Len);
}

TirelResult TirelExternalAuth(TirelTalkerHandle talker, u8 keyId, u8 scope, const u8* data, u32 dataLen,
                              const u8* data2, u32 data2Len, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewExternalAuthApdu, keyId, scope,
                                         AuthenticationForm(data2), data, dataLen, data2, data2Len);
}

TirelResult TirelExternalAuthWithLongFIDAndVerTicket(TirelTalkerHandle talker, u8 mode, u8 keyRefByte,
                                                     u16 keyFileId, const u8* data, u32 len,
                                                     u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewExternalAuthWithLongFIDAndVerTicketApdu, mode,
                                         keyRefByte, keyFileId, data, len);
}

TirelResult TirelVerify(TirelTalkerHandle talker, u8 keyId, const u8* pin, u32 len, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewVerifyApdu, keyId, kScopeCurrentDF, /*p1Nibble=*/0,
                                         pin, len);
}

TirelResult TirelChangePIN(TirelTalkerHandle talker, u8 keyId, const u8* pin, u32 len, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewChangePINApdu, keyId, kScopeCurrentDF, pin, len);
}

TirelResult TirelChangeDESKey(TirelTalkerHandle talker, u8 keyId, const u8* key, u32 len, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewChangeDESKeyApdu, keyId, kScopeCurrentDF, key, len);
}

TirelResult TirelUnlockKey(TirelTalkerHandle talker, u8 keyId, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewUnlockKeyApdu, keyId, kScopeCurrentDF);
}

TirelResult TirelClearSecurityStatus(TirelTalkerHandle talker, u8 p1, const u8* data, u32 len,
                                     u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewClearSecurityStatusApdu, p1, data, len);
}

TirelResult TirelManageSecurityEnv(TirelTalkerHandle talker, u8 p1, u8 p2, const u8* data, u32 len,
                                   u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewManageSecurityEnvApdu, p1, p2, data, len);
}

TirelResult TirelGetAuthKeyFileID(TirelTalkerHandle talker, u8 p1, const u8* data, u32 len, u8* reply,
                                  u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewGetAuthKeyFileIDApdu, p1,
                                                                       data, len);
}

}  // namespace valcora
