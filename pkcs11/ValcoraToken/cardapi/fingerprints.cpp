// ValcoraCardAPI: the fingerprint key and its enrolled fingers.
#include <algorithm>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/tlv/objects.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

constexpr u8 kPublicTemplate = 0x82;
constexpr u32 kMaxControlInfoSize = 1024;

// The control information of the fingerprint key, as far as it tells which fingers are enrolled.
class TLVEFFCIObject final : public TLVDataObject {
public:
    TLVEFFCIObject() : TLVDataObject(kTemplateTag, ReadBy::Tag) { RegisterMembers(); }

    void RegisterMembers() override { AddChild(&m_enrolment, kEnrolmentTag); }

    // Empty when the card sent none: an unread string keeps its largest size, which no reply has room for.
    [[nodiscard]] ByteView Enrolment() const {
        return m_enrolment.Value().size() == kMaxControlInfoSize ? ByteView{} : m_enrolment.Value();
    }

private:
    static constexpr u16 kTemplateTag = 0x6F;
    static constexpr u16 kEnrolmentTag = 0x8B;

    TLVDynamicStringObject m_enrolment{0, kMaxControlInfoSize};
};

// Bit k stands for finger k.
u16 EnrolmentBits(ByteView controlInfo) {
    TLVEFFCIObject parsed;
    try {
        TLVReader in{controlInfo};
        parsed.Read(in, LengthOf(controlInfo));
    } catch (const TLVError&) {
        throw ckeDeviceError{};
    } catch (const TLVBuffer::TLVBufferOutOfRangeError&) {
        throw ckeDeviceError{};
    }
    ByteReader enrolment{parsed.Enrolment()};
    enrolment.Skip(1);
    return enrolment.U16();
}

// The TLV at the front of a reply. One that has no length byte is taken as it is.
ByteView FirstTlv(ByteView reply) {
    if (reply.size() < 2) {
        return reply;
    }
    try {
        TLVReader in{reply};
        in.Skip(1);
        TLVLength length;
        length.Read(in, 0);
        in.Skip(length.Value());
        return reply.first(reply.size() - in.Remaining());
    } catch (const TLVBuffer::TLVBufferOutOfRangeError&) {
        throw ckeGeneralError{};
    }
}

}  // namespace

void ValcoraCardAPI::CreateBiometricKey(const IFID& key, u8 tryLimit, const u8* matcherName, u32 nameLength,
                                        const u8* privateTemplate, u32 privateLength,
                                        const u8* publicTemplate, u32 publicLength,
                                        const IIEFAccessCondition& conditions) {
    const u16 id = IdOf(key);
    TirelObjectHandle rules = As<ValcoraIEFAccessCondition>(conditions).Build();
    SelectMF();
    Check(TirelCreateBiometricKey(m_talker, id, tryLimit, key_header::kCredentialKind, matcherName,
                                  nameLength, privateTemplate, privateLength, publicTemplate, publicLength,
                                  nullptr, &m_lastSW));
    ReplaceRules(id, rules);
}

void ValcoraCardAPI::DeleteFinger(u8 finger) {
    SelectUnblockedFingerKey();
    DeleteFingerOfSelectedKey(finger);
}

void ValcoraCardAPI::DeleteFingers(const bool* fingers) {
    const std::span<const bool, kFingerCount> chosen{&Required(fingers), kFingerCount};
    SelectUnblockedFingerKey();
    for (u8 finger = 0; finger < kFingerCount; ++finger) {
        if (chosen[finger]) {
            DeleteFingerOfSelectedKey(finger);
        }
    }
}

void ValcoraCardAPI::SelectUnblockedFingerKey() {
    SelectKey(card_key::kFingers);
    if (Keep(SendVerify(m_talker, card_key::kFingers)).IsBlocked()) {
        UnblockKey(ShortFID{card_key::kFingers});
    }
}

void ValcoraCardAPI::DeleteFingerOfSelectedKey(u8 finger) {
    const ByteView matcher = ViewOf(card_key::kFingerMatcher);
    Check(TirelDeleteBiometricFinger(m_talker, kSelectedKey, finger, matcher.data(), LengthOf(matcher),
                                     &m_lastSW));
}

void ValcoraCardAPI::GetBiometricKeyData(u8 finger, u8* out, u32* length) {
    u32& size = Required(length);
    Bytes reply(kMaxBiometricDataSize);
    u32 received = kMaxBiometricDataSize;
    SelectMF();
    Check(TirelGetBiometricKeyData(m_talker, kPublicTemplate, card_key::kFingers, finger, reply.data(),
                                   &received, &m_lastSW));
    reply.resize(received);

    const ByteView publicTemplate = FirstTlv(reply);
    size = LengthOf(publicTemplate);
    if (out != nullptr) {
        std::ranges::copy(publicTemplate, out);
    }
}

void ValcoraCardAPI::GetEnrolledFingers(bool* fingers) {
    const std::span<bool, kFingerCount> enrolled{&Required(fingers), kFingerCount};
    std::ranges::fill(enrolled, false);

    Bytes controlInfo(kMaxControlInfoSize);
    u32 received = kMaxControlInfoSize;
    SelectMF();
    Check(TirelSelectEFGetFCI(m_talker, card_key::kFingers, controlInfo.data(), &received, &m_lastSW));
    controlInfo.resize(received);

    const u32 bits = EnrolmentBits(controlInfo);
    for (std::size_t finger = 0; finger < kFingerCount; ++finger) {
        enrolled[finger] = (bits >> finger & 1) != 0;
    }
}

}  // namespace valcora
