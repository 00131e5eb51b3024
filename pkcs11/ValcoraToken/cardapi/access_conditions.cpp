// Which credential each access mode demands: the security policy of the card's files.
#include "valcora/access_conditions.h"

#include "cardapi/card_layout.h"
#include "cardapi/condition_set.h"
#include "cardlib/secattr/format.h"
#include "core/bytes.h"

namespace valcora {
namespace {

using namespace access_mode;
using card_key::kFingers;
using card_key::kOfficer;
using card_key::kTransport;
using card_key::kUserPin;
using Keys = std::vector<u16>;
using Rules = std::vector<AccessRule>;

constexpr u8 kManageChildren = kDeleteChild | kCreateEF | kCreateDF;

// What the card means by its key operations.
constexpr u8 kChange = kKey82;
constexpr u8 kUnblock = kKey90;
constexpr u8 kUse = kKeyA0 | kKeyC0;

Condition Free() {
    return {Condition::Kind::Free};
}

Condition Never() {
    return {Condition::Kind::Never};
}

Condition AnyOf(Keys keys) {
    return {Condition::Kind::AnyOf, std::move(keys)};
}

Condition AllOf(Keys keys) {
    return {Condition::Kind::AllOf, std::move(keys)};
}

// The credentials that stand for the user.
Keys UserKeys(u8 pinMode) {
    switch (pinMode) {
        case auth_mode::kPin:
            return {kUserPin};
        case auth_mode::kFinger:
            return {kFingers};
        case auth_mode::kPinOrFinger:
        case auth_mode::kPinAndFinger:
            return {kUserPin, kFingers};
        default:
            throw ckeFunctionFailed{};
    }
}

Keys Joined(Keys first, const Keys& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Condition MakeUserCondition(u8 pinMode) {
    return pinMode == auth_mode::kPinOrFinger ? AnyOf(UserKeys(pinMode)) : AllOf(UserKeys(pinMode));
}

Condition OthersOrUser(const Keys& others, u8 pinMode) {
    // The card cannot nest expressions, so "a or (PIN and finger)" is "(a or PIN) and (a or finger)".
    if (pinMode == auth_mode::kPinAndFinger) {
        return {Condition::Kind::AnyOf, Joined(others, {kUserPin}), Joined(others, {kFingers})};
    }
    return AnyOf(Joined(others, UserKeys(pinMode)));
}

Condition MakeSOOrUserCondition(u8 pinMode) {
    return OthersOrUser({kOfficer}, pinMode);
}

Condition MakeTransportSOOrUserCondition(u8 pinMode) {
    return OthersOrUser({kTransport, kOfficer}, pinMode);
}

// These two guard the change of a user credential, and leave one free that does not stand for the user.
Condition MakeSOOrPINCondition(u8 pinMode) {
    return UserKeys(pinMode).front() == kUserPin ? AnyOf({kOfficer, kUserPin}) : Free();
}

Condition MakeSOOrFreeCondition(u8 pinMode) {
    return UserKeys(pinMode).back() == kFingers ? AnyOf({kOfficer}) : Free();
}

Condition Unblocker(u8 unblockLimit) {
    return unblockLimit == card_key::kNeverUnblock ? Never() : AnyOf({kOfficer});
}

Rules FileRules(EFAccess access, u8 pinMode) {
    switch (access) {
        case EFAccess::Free:
            return {{kRead | kUpdate | kWrite, Free()}};
        case EFAccess::User:
            return {{kRead | kUpdate | kWrite, MakeUserCondition(pinMode)}};
        case EFAccess::UserWrites:
            return {{kUpdate | kWrite, MakeUserCondition(pinMode)}, {kRead, Free()}};
        case EFAccess::Officer:
            return {{kRead | kUpdate | kWrite, AllOf({kOfficer})}};
        case EFAccess::OfficerOrUserWrites:
            return {{kUpdate | kWrite, MakeSOOrUserCondition(pinMode)}, {kRead, Free()}};
        case EFAccess::TransportOfficerOrUserWrites:
            return {{kUpdate | kWrite, MakeTransportSOOrUserCondition(pinMode)}, {kRead, Free()}};
        case EFAccess::OfficerOrUser:
            return {{kRead | kUpdate | kWrite, MakeSOOrUserCondition(pinMode)}};
        case EFAccess::OfficerWrites:
            return {{kUpdate | kWrite, AllOf({kOfficer})}, {kRead, Free()}};
    }
    throw ckeFunctionFailed{};
}

Rules FolderRules(DFAccess access, u8 pinMode, bool wipeAllowed) {
    const AccessRule anyoneActivates{kActivate, Free()};
    // A card may well carry out what no rule names: the termination of a folder, which ends it for good,
    // takes the same right as its deletion.
    const AccessRule officerRemoves{kDeactivate | kTerminate | kDelete, AllOf({kOfficer})};
    switch (access) {
        case DFAccess::PublicZone:
            return {{kActivate | kManageChildren, Free()}, officerRemoves};
        case DFAccess::PrivateZone:
            return {anyoneActivates, {kManageChildren, MakeUserCondition(pinMode)}, officerRemoves};
        case DFAccess::Application:
            if (wipeAllowed) {
                return {anyoneActivates,
                        {kManageChildren | kDeactivate | kTerminate, AllOf({kOfficer})},
                        {kDelete, AnyOf({kTransport, kOfficer})}};
            }
            return {anyoneActivates,
                    {kManageChildren | kDeactivate | kTerminate | kDelete, AllOf({kOfficer})}};
        case DFAccess::CardModule:
            return {anyoneActivates,
                    {kManageChildren | kDeactivate | kTerminate | kDelete, MakeSOOrUserCondition(pinMode)}};
        case DFAccess::SorvekZone:
            return {anyoneActivates,
                    {kDeleteChild | kCreateDF, MakeUserCondition(pinMode)},
                    {kCreateEF, MakeSOOrUserCondition(pinMode)},
                    officerRemoves};
    }
    throw ckeFunctionFailed{};
}

Rules DataObjectRules(DOFAccess access, u8 pinMode) {
    switch (access) {
        case DOFAccess::Free:
            return {{kGetData | kPutData, Free()}};
        case DOFAccess::OfficerWrites:
            return {{kGetData, Free()}, {kPutData, AnyOf({kOfficer})}};
        case DOFAccess::OfficerOrPinWrites:
            return {
                {kGetData, Free()},
                {kPutData, auth_mode::UsesPin(pinMode) ? AnyOf({kOfficer, kUserPin}) : AnyOf({kOfficer})}};
        case DOFAccess::OfficerOrUserWrites:
            return {{kGetData, Free()}, {kPutData, MakeSOOrUserCondition(pinMode)}};
    }
    throw ckeFunctionFailed{};
}

// The master file lets the transport key delete its children, and a key without a rule of its own for that
// would go with it: a program that holds nothing else could then delete the user's PIN or the officer's key
// and make its own under the same id, which every rule of the token names. So each key of the master file
// says who deletes it, whether or not a card allows what no rule names: the officer, or the key's own holder.
// Where the policy lets the transport key wipe the token, it may delete the keys too, or no new token could
// be made without the old officer.
Rules WithDeleters(Rules rules, Keys deleters, u32 options) {
    if ((options & ValcoraIEFAccessCondition::kWipeAllowed) != 0) {
        deleters.insert(deleters.begin(), kTransport);
    }
    rules.push_back({kDelete, AnyOf(std::move(deleters))});
    return rules;
}

Rules KeyRules(KeyAccess access, u8 pinMode, u32 options) {
    const auto deletedBy = [options](Rules rules, Keys deleters) {
        return WithDeleters(std::move(rules), std::move(deleters), options);
    };
    switch (access) {
        case KeyAccess::FreeUse:
            return {{kUse, Free()}, {kChange, Never()}};
        case KeyAccess::UserUse:
            return {{kUse, MakeUserCondition(pinMode)}, {kChange, Never()}};
        case KeyAccess::OfficerKey:
            return deletedBy({{kChange, AnyOf({kOfficer})}, {kUnblock, Never()}}, {kOfficer});
        case KeyAccess::UserPin:
            return deletedBy(
                {{kChange, MakeSOOrPINCondition(pinMode)}, {kUnblock, Unblocker(LowByte(options >> 16))}},
                {kOfficer, kUserPin});
        case KeyAccess::FingerKey:
            return deletedBy(
                {{kChange, MakeSOOrFreeCondition(pinMode)}, {kUnblock, Unblocker(LowByte(options))}},
                {kOfficer, kFingers});
        case KeyAccess::ImportRsaKey:
            return deletedBy({{kChange, Never()}, {kUnblock | kUse, Free()}}, {kOfficer});
        case KeyAccess::ImportDesKey:
            return deletedBy({{kChange | kUnblock | kUse, Free()}}, {kOfficer});
        case KeyAccess::TicketKey:
            return deletedBy({{kChange, Never()}, {kUnblock, Free()}}, {kOfficer});
        case KeyAccess::FirstPinObject:
            return deletedBy(
                {{kUnblock, AnyOf({kOfficer})}, {kChange, AnyOf({kOfficer, card_key::kFirstPinObject})}},
                {kOfficer, card_key::kFirstPinObject});
        case KeyAccess::SecondPinObject:
            return deletedBy(
                {{kUnblock, AnyOf({kOfficer})}, {kChange, AnyOf({kOfficer, card_key::kSecondPinObject})}},
                {kOfficer, card_key::kSecondPinObject});
    }
    throw ckeFunctionFailed{};
}

TirelObjectHandle BuildInto(std::shared_ptr<ConditionSet>& owner, u8 kind, const Rules& rules) {
    owner = std::make_shared<ConditionSet>(kind, rules);
    return owner->Handle();
}

}  // namespace

TirelObjectHandle ValcoraEFAccessCondition::Build() const {
    return BuildInto(m_set, rule_set_kind::kEF, FileRules(m_accessMode, m_pinMode));
}

TirelObjectHandle ValcoraDFAccessCondition::Build() const {
    return BuildInto(m_set, rule_set_kind::kDF, FolderRules(m_accessMode, m_pinMode, m_wipeAllowed));
}

TirelObjectHandle ValcoraDOFAccessCondition::Build() const {
    return BuildInto(m_set, rule_set_kind::kDO, DataObjectRules(m_accessMode, m_pinMode));
}

TirelObjectHandle ValcoraIEFAccessCondition::Build() const {
    return BuildInto(m_set, rule_set_kind::kKey, KeyRules(m_accessMode, m_pinMode, m_options));
}

}  // namespace valcora
