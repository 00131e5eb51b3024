#include "sim/card/os/profiles.h"

#include <algorithm>

#include "sim/card/os/rules.h"
#include "sim/card/os/wire.h"

namespace valcora::sim::os {
namespace {

constexpr u8 kAtr[] = {0x3B, 0xD6, 0x18, 0x00, 0x81, 0xB1, 0x80, 0x7D, 0x1F,
                       0x03, 0x80, 0x51, 0x00, 0x61, 0x10, 0x30, 0x8F};

// Items of the capability list.
constexpr u8 kMinModulusTag = 0xA0;
constexpr u8 kMaxGeneratedModulusTag = 0x95;
constexpr u8 kMaxModulusTag = 0x96;
constexpr u8 kCipherChunkTag = 0x97;
constexpr u8 kUpdateLimitTag = 0x98;
constexpr u8 kAlgorithmsTag = 0x91;

// The algorithm item: four bytes that old cards lack, then four that all cards have.
constexpr std::size_t kAlgorithmsSize = 8;
constexpr std::size_t kBasicAlgorithmsSize = 4;
constexpr u8 kSha384 = 0x04;  // Byte 0.
constexpr u8 kSha512 = 0x08;
constexpr u8 kSha256 = 0x20;  // Byte 1.
constexpr u8 kX931 = 0x04;
constexpr u8 kAes = 0x40;  // Byte 2.
constexpr u8 kFingers = 0x04;
constexpr u8 kProtectedPath = 0x22;
constexpr u8 kSha1 = 0x80;  // Byte 6.
constexpr u8 kDesCbc = 0x40;
constexpr u8 kDesEcb = 0x20;
constexpr u8 kMd5 = 0x02;
constexpr u8 kRsaGeneration = 0x80;  // Byte 7.
constexpr u8 kRsa = 0x60;            // Either bit.

constexpr u8 kBasicAlgorithms[] = {0x00, 0x00, 0xF2, 0xE0};  // SHA-1, MD5, DES and RSA.

constexpr u16 kFirstNewVersion = 0x0130;
constexpr u16 kFirstNewBuild = 2;
constexpr u16 kBuildMask = 0x0FFF;

u8 FeaturesOf(Profile profile) {
    switch (profile) {
        case Profile::Biometric:
            return kAes | kFingers;
        case Profile::Protected:
        case Profile::Secure:
            return kAes | kProtectedPath;
        default:
            return kAes;
    }
}

Bytes CapabilityList(Profile profile) {
    Bytes list;
    Bytes algorithms;
    if (profile != Profile::Old) {
        AppendObject(list, kMinModulusTag, BigEndian(64, 1));
        AppendObject(list, kMaxGeneratedModulusTag, BigEndian(256, 2));
        AppendObject(list, kMaxModulusTag, BigEndian(256, 2));
        AppendObject(list, kCipherChunkTag, BigEndian(256, 2));
        AppendObject(list, kUpdateLimitTag, BigEndian(128, 2));
        algorithms = {kSha384 | kSha512, kSha256 | kX931, FeaturesOf(profile), 0x00};
    }
    Append(algorithms, kBasicAlgorithms);
    AppendObject(list, kAlgorithmsTag, algorithms);
    return list;
}

std::map<u16, Bytes> SystemObjects(const CardSettings& settings) {
    const bool old = settings.profile == Profile::Old;
    std::map<u16, Bytes> objects{
        {system_tag::kSerial, settings.serial},
        {system_tag::kVersion, BigEndian(old ? 0x0102 : 0x0131, 2)},
        {system_tag::kRevision, BigEndian(old ? 0 : 1, 2)},
        {system_tag::kCapabilities, CapabilityList(settings.profile)},
    };
    if (!old) {
        objects[system_tag::kSecureMode] = BigEndian(settings.profile == Profile::Secure ? 1 : 0, 1);
        objects[system_tag::kFeatures] = {0x00, 0x03};
    }
    return objects;
}

Rule Always(u8 mode) {
    return {mode, {{Condition::Kind::Always}}};
}

Rule Never(u8 mode) {
    return {mode, {{Condition::Kind::Never}}};
}

Rule AnyOf(u8 mode, std::vector<KeyRef> keys) {
    return {mode, {{Condition::Kind::AnyOf, std::move(keys)}}};
}

File FactoryFile(FileKind kind, u16 id, std::size_t size, std::vector<Rule> rules) {
    return {.kind = kind,
            .id = id,
            .lifeCycle = LifeCycle::Operational,
            .rules = std::move(rules),
            .size = static_cast<u32>(size)};
}

File ReadOnlyFile(FileKind kind, u16 id, std::size_t size) {
    return FactoryFile(
        kind, id, size,
        {Always(mode::kRead), Never(mode::kUpdate), Never(mode::kWrite), Never(mode::kDelete)});
}

File FactoryMf(const CardSettings& settings) {
    // Initialisation replaces the officer key under the transport key; later the officer works alone.
    const KeyRef transportKey{{}, file_id::kTransportKey};
    const std::vector<KeyRef> issuers{transportKey, {{}, file_id::kOfficerKey}};
    File mf = FactoryFile(FileKind::Df, file_id::kMf, 0,
                          {AnyOf(mode::kDeleteChild, issuers), AnyOf(mode::kCreateEf, issuers),
                           AnyOf(mode::kCreateDf, issuers), Always(mode::kActivate), Never(mode::kDelete)});

    File pin = FactoryFile(FileKind::Key, file_id::kTransportKey, settings.transportPin.size(),
                           {AnyOf(mode::kChangeKey, {transportKey}), Never(mode::kDelete)});
    pin.key.secret.assign(settings.transportPin.begin(), settings.transportPin.end());
    mf.children.push_back(pin);

    const Bytes typeRecord{0x00, 0x03, 0x10, 0x00, 0x00};
    File cardType = ReadOnlyFile(FileKind::Linear, file_id::kCardType, typeRecord.size());
    cardType.recordLimit = 1;
    cardType.records = {typeRecord};
    mf.children.push_back(cardType);

    if (settings.profile == Profile::PreIssued) {
        File marker = ReadOnlyFile(FileKind::Transparent, file_id::kPreIssuedMarker, 1);
        marker.data = {0x00};
        mf.children.push_back(marker);
    }
    return mf;
}

ByteView SystemObject(const Storage& storage, u16 tag) {
    const auto found = storage.systemObjects.find(tag);
    return found != storage.systemObjects.end() ? ByteView(found->second) : ByteView();
}

// Empty if the item is missing. A test may have damaged the list on purpose; it then ends at the damage.
ByteView CapabilityItem(ByteView list, u8 tag) {
    while (list.size() >= 2 && list[1] <= list.size() - 2) {
        if (list[0] == tag) {
            return list.subspan(2, list[1]);
        }
        list = list.subspan(2 + list[1]);
    }
    return {};
}

std::size_t NumberOr(ByteView value, std::size_t fallback) {
    if (value.size() == 1) {
        return value[0];
    }
    return value.size() == 2 ? ToU16(value) : fallback;
}

}  // namespace

Storage FactoryStorage(const CardSettings& settings) {
    return {
        .profile = settings.profile,
        .atr = ToBytes(kAtr),
        .memory = settings.memory,
        .systemObjects = SystemObjects(settings),
        .mf = FactoryMf(settings),
        .numberedKeys = {{{}, file_id::kTransportKey},
                         {{}, file_id::kOfficerKey},
                         {{}, file_id::kUserPin},
                         {{}, file_id::kFingerKey}},
        .readyMadeRsaKeys = settings.readyMadeRsaKeys,
    };
}

Capabilities Capabilities::Of(const Storage& storage) {
    Capabilities can;
    const ByteView list = SystemObject(storage, system_tag::kCapabilities);
    can.minModulusSize = NumberOr(CapabilityItem(list, kMinModulusTag), can.minModulusSize);
    can.maxModulusSize = NumberOr(CapabilityItem(list, kMaxModulusTag), can.maxModulusSize);
    can.cipherChunkSize = NumberOr(CapabilityItem(list, kCipherChunkTag), can.cipherChunkSize);

    const ByteView item = CapabilityItem(list, kAlgorithmsTag);
    if (item.size() >= kBasicAlgorithmsSize) {
        const ByteView bits = item.last(kBasicAlgorithmsSize);
        can.sha1 = (bits[2] & kSha1) != 0;
        can.md5 = (bits[2] & kMd5) != 0;
        can.desEcb = (bits[2] & kDesEcb) != 0;
        can.desCbc = (bits[2] & kDesCbc) != 0;
        can.rsa = (bits[3] & kRsa) != 0;
        can.rsaGeneration = (bits[3] & kRsaGeneration) != 0;
    }
    if (item.size() >= kAlgorithmsSize) {
        const ByteView bits = item.last(kAlgorithmsSize);
        can.sha384 = (bits[0] & kSha384) != 0;
        can.sha512 = (bits[0] & kSha512) != 0;
        can.sha256 = (bits[1] & kSha256) != 0;
        can.x931 = (bits[1] & kX931) != 0;
        can.aes = (bits[2] & kAes) != 0;
        can.fingers = (bits[2] & kFingers) != 0;
    }

    const ByteView secureMode = SystemObject(storage, system_tag::kSecureMode);
    can.secureMode = !secureMode.empty() && secureMode[0] != 0;

    const std::size_t version = NumberOr(SystemObject(storage, system_tag::kVersion), 0xFFFF);
    const std::size_t build = NumberOr(SystemObject(storage, system_tag::kRevision), 0xFFFF) & kBuildMask;
    can.oldVersion = version < kFirstNewVersion || (version == kFirstNewVersion && build < kFirstNewBuild);
    return can;
}

}  // namespace valcora::sim::os
