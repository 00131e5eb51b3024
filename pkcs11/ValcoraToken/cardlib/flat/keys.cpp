#include "cardlib/flat/keys.h"

#include "cardlib/flat/command_frame.h"

namespace valcora {
namespace {

using TirelLib::IFactory;

template <class BuildRead>
TirelResult SelectThenRead(const CommandFrame& frame, u16 keyFileId, BuildRead buildRead) {
    return frame.Run([&](IFactory& factory) {
        const TirelResult selected = CommandFrame{frame.talker, frame.sw}.Exchange(
            *factory.NewSelectEFApdu(keyFileId, TirelLib::kNoFileInformation));
        if (selected != TirelResult::Ok || *frame.sw != TirelLib::kCommandAccepted) {
            return selected;
        }
        return frame.Exchange(*buildRead(factory));
    });
}

}  // namespace

TirelResult TirelGenKeyPair(TirelTalkerHandle talker, u8 option, u16 keyFileId, u16 publicKeyFileId,
                            u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewGenKeyPairApdu, option, keyFileId, publicKeyFileId);
}

TirelResult TirelGetRsaKeyData(TirelTalkerHandle talker, u8 part, u16 keyFileId, u8* reply, u32* replyLen,
                               u16* sw) noexcept {
    return SelectThenRead({talker, sw, ReplyBuffer{reply, replyLen}}, keyFileId,
                          [&](IFactory& factory) { return factory.NewGetRsaKeyDataApdu(part); });
}

TirelResult TirelGetBiometricKeyData(TirelTalkerHandle talker, u8 p2, u16 keyFileId, u8 finger, u8* reply,
                                     u32* replyLen, u16* sw) noexcept {
    return SelectThenRead({talker, sw, ReplyBuffer{reply, replyLen}}, keyFileId,
                          [&](IFactory& factory) { return factory.NewGetBiometricKeyDataApdu(p2, finger); });
}

TirelResult TirelDes(TirelTalkerHandle talker, u8 operation, u8 chaining, const u8* data, u32 dataLen,
                     u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewDesApdu, operation,
                                                                       chaining, data, dataLen);
}

TirelResult TirelAes(TirelTalkerHandle talker, u8 operation, u8 chaining, const u8* data, u32 dataLen,
                     u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewAesApdu, operation,
                                                                       chaining, data, dataLen);
}

TirelResult TirelHashWithAlgorithm(TirelTalkerHandle talker, u8 algorithm, u8 claBits, u8 p2, const u8* data,
                                   u32 dataLen, u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewHashWithAlgorithmApdu,
                                                                       algorithm, claBits, p2, data, dataLen);
}

TirelResult TirelSetKeyAttributes(TirelTalkerHandle talker, u8 tag, u32 value, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewSetKeyAttributesApdu, tag, value);
}

TirelResult TirelLoadEncryptedKey(TirelTalkerHandle talker, u8 keyRefByte, u16 keyFileId, u8 p1, u8 p2,
                                  const u8* data, u32 dataLen, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewLoadEncryptedKeyApdu, keyRefByte, keyFileId, p1, p2,
                                         data, dataLen);
}

TirelResult TirelDeleteBiometricFinger(TirelTalkerHandle talker, u8 keyId, u8 finger, const u8* name,
                                       u32 nameLen, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewDeleteBiometricFingerApdu, keyId, finger, name,
                                         nameLen);
}

TirelResult TirelVerifyWithTicket(TirelTalkerHandle talker, u8 kind, u8 keyId, u8 keyRefByte, u16 keyFileId,
                                  u8 index, const u8* credential, u32 credentialLen, const u8* modulus,
                                  u32 modulusLen, const u8* exponent, u32 exponentLen, u16* sw) noexcept {
    const bool bodyIsEmpty = kind != TirelLib::kTicketBySecret && keyFileId == 0 && credentialLen == 0 &&
                             ViewOf(modulus, modulusLen).empty() && ViewOf(exponent, exponentLen).empty();
    // A lost credential must not go out as an empty one, which would cost a try.
    const CommandFrame frame{
        .talker = talker, .sw = sw, .argumentsValid = !bodyIsEmpty && !IsDangling(credential, credentialLen)};
    return frame.Send(&IFactory::NewVerifyWithTicketApdu, kind, keyId, keyRefByte, keyFileId, index,
                      credential, credentialLen, modulus, modulusLen, exponent, exponentLen);
}

}  // namespace valcora
