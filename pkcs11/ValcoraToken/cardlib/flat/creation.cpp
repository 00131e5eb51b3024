#include "cardlib/flat/creation.h"

#include "cardlib/flat/command_frame.h"

namespace valcora {
namespace {

using TirelLib::IAccessConditionsDF;
using TirelLib::IAccessConditionsDO;
using TirelLib::IAccessConditionsEF;
using TirelLib::IAccessConditionsKey;
using TirelLib::IFactory;

// The last byte of a PIN's key header.
constexpr u8 kPinWithValue = 0x02;
constexpr u8 kPinLoadedLater = 0x0A;

// Sends the command of a factory operation whose last argument is a rule set. A handle of another kind must
// not pass for "no rules": that would create an object that anybody may use.
template <class Rules, class Build, class... Arguments>
TirelResult SendWithRules(const CommandFrame& frame, TirelObjectHandle set, Build build,
                          Arguments... arguments) {
    return frame.Run([&](IFactory& factory) {
        const SmartPtr<Rules> rules = Borrow<Rules>(set);
        return set != nullptr && !rules ? TirelResult::InvalidParameters
                                        : frame.Exchange(*(factory.*build)(arguments..., rules));
    });
}

// Empty unless the handle is that of a rule set.
SmartPtr<TirelLib::IApdu> NewManageAttribApdu(IFactory& factory, TirelObjectHandle set) {
    if (const auto rules = Borrow<IAccessConditionsEF>(set)) {
        return factory.NewManageFileAttribApdu(rules);
    }
    if (const auto rules = Borrow<IAccessConditionsDF>(set)) {
        return factory.NewManageDirAttribApdu(rules);
    }
    if (const auto rules = Borrow<IAccessConditionsKey>(set)) {
        return factory.NewManageKeyAttribApdu(rules);
    }
    if (const auto rules = Borrow<IAccessConditionsDO>(set)) {
        return factory.NewManageDOAttribApdu(rules);
    }
    return nullptr;
}

// A length too large for the header also exceeds the key record, which the command refuses.
u16 HeaderLength(u32 length) {
    return static_cast<u16>(length);
}

}  // namespace

TirelResult TirelCreateEF(TirelTalkerHandle talker, u8 fileType, u16 fileId, u16 size, u16 recordLength,
                          TirelObjectHandle set, u16* sw) noexcept {
    return SendWithRules<IAccessConditionsEF>({talker, sw}, set, &IFactory::NewCreateEFApdu, fileType, fileId,
                                              size, recordLength);
}

TirelResult TirelCreateDO(TirelTalkerHandle talker, u8 objectType, u16 objectId, u16 size,
                          TirelObjectHandle set, u16* sw) noexcept {
    return SendWithRules<IAccessConditionsDO>({talker, sw}, set, &IFactory::NewCreateDOApdu, objectType,
                                              objectId, size);
}

TirelResult TirelCreateDFJicsap(TirelTalkerHandle talker, const u8* dfName, u32 dfNameLen, u16 size,
                                TirelObjectHandle set, u16* sw) noexcept {
    return SendWithRules<IAccessConditionsDF>({talker, sw}, set, &IFactory::NewCreateDFJicsapApdu, dfName,
                                              dfNameLen, size);
}

TirelResult TirelCreatePIN(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, const u8* pin, u32 pinLen,
                           TirelObjectHandle set, u16* sw) noexcept {
    return SendWithRules<IAccessConditionsKey>({talker, sw}, set, &IFactory::NewCreatePINApdu, keyFileId,
                                               HeaderLength(pinLen), maxAttempts, kPinWithValue, pin, pinLen);
}

TirelResult TirelCreatePIN2(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, const u8* pin,
                            u32 pinLen, TirelObjectHandle set, u16* sw) noexcept {
    return SendWithRules<IAccessConditionsKey>({talker, sw}, set, &IFactory::NewCreatePINApdu, keyFileId,
                                               HeaderLength(pinLen), maxAttempts, kPinLoadedLater, pin,
                                               pinLen);
}

TirelResult TirelCreateDESKey(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, u8 keyAttr2,
                              u8 keyAttr1, const u8* key, u32 keyLen, TirelObjectHandle set,
                              u16* sw) noexcept {
    return SendWithRules<IAccessConditionsKey>({talker, sw}, set, &IFactory::NewCreateDESKeyApdu, keyFileId,
                                               HeaderLength(keyLen), maxAttempts, keyAttr2, keyAttr1, key,
                                               keyLen);
}

TirelResult TirelCreateAESKey(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, u8 keyAttr2,
                              u8 keyAttr1, const u8* key, u32 keyLen, TirelObjectHandle set,
                              u16* sw) noexcept {
    return SendWithRules<IAccessConditionsKey>({talker, sw}, set, &IFactory::NewCreateAESKeyApdu, keyFileId,
                                               HeaderLength(keyLen), maxAttempts, keyAttr2, keyAttr1, key,
                                               keyLen);
}

TirelResult TirelCreatePublicRSAKey(TirelTalkerHandle talker, u16 keyFileId, u16 keyBits, u8 maxAttempts,
                                    u8 keyAttr1, u8 keyAttr2, const u8* exponent, u32 exponentLen,
                                    const u8* modulus, u32 modulusLen, TirelObjectHandle set,
                                    u16* sw) noexcept {
    return SendWithRules<IAccessConditionsKey>({talker, sw}, set, &IFactory::NewCreatePublicRSAKeyApdu,
                                               keyFileId, keyBits, maxAttempts, keyAttr1, keyAttr2, exponent,
                                               exponentLen, modulus, modulusLen);
}

TirelResult TirelCreatePrivateRSAKey(TirelTalkerHandle talker, u8 form, u16 keyFileId, u16 keyBits,
                                     u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* part1, u32 part1Len,
                                     const u8* part2, u32 part2Len, TirelObjectHandle set, u16* sw) noexcept {
    return SendWithRules<IAccessConditionsKey>({talker, sw}, set, &IFactory::NewCreatePrivateRSAKeyApdu, form,
                                               keyFileId, keyBits, maxAttempts, keyAttr1, keyAttr2, part1,
                                               part1Len, part2, part2Len);
}

TirelResult TirelCreateBiometricKey(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, u8 keyAttr2,
                                    const u8* deviceName, u32 deviceNameLen, const u8* privateTemplate,
                                    u32 privateLen, const u8* publicTemplate, u32 publicLen,
                                    TirelObjectHandle set, u16* sw) noexcept {
    const CommandFrame frame{
        .talker = talker, .sw = sw, .argumentsValid = !IsDangling(publicTemplate, publicLen)};
    return SendWithRules<IAccessConditionsKey>(frame, set, &IFactory::NewCreateBiometricKeyApdu, keyFileId,
                                               maxAttempts, keyAttr2, deviceName, deviceNameLen,
                                               privateTemplate, privateLen, publicTemplate, publicLen);
}

TirelResult TirelManageAttrib(TirelTalkerHandle talker, TirelObjectHandle set, u16* sw) noexcept {
    const CommandFrame frame{talker, sw};
    return frame.Run([&](IFactory& factory) {
        const auto command = NewManageAttribApdu(factory, set);
        return command ? frame.Exchange(*command) : TirelResult::InvalidParameters;
    });
}

}  // namespace valcora
