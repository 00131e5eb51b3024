/*
 * Decides whether the user has to change the PIN, and keeps the objects on which that depends. An
 * order byte can carry minutes of grace, which run from a separate time stamp; the PIN's age runs
 * from a stored change date against the policy's days. The queries turn missing objects into an
 * answer instead of an error. Some writers use an empty path and so depend on what was selected
 * before them.
 */
#include "token/policy/pin_state.h"

#include "cardapi/card_layout.h"
#include "cardapi/data_objects.h"
#include "core/time_rules.h"
#include "token/card_files.h"

namespace valcora {
namespace {

constexpr u8 kChangeAtOnce = 0x01;
constexpr unsigned kGraceMinutesShift = 4;
// Must stay at 15 or below to fit the four high bits of the order.
constexpr u8 kInitialGraceMinutes = 10;

constexpr std::size_t kDateSize = 8;
constexpr std::size_t kTimeFieldSize = 2;
constexpr std::size_t kStampSize = kDateSize + 2 * kTimeFieldSize;

constexpr std::size_t kDaysSize = 4;
// From this many days on the PIN has no age limit: 3649 is still checked, 3650 is not.
constexpr u32 kDaysForEver = 3650;

// The stamp counts only in the folder that holds the order.
bool IsOrderDue(ICardAPI& card, const IFID& folder, u8 order) {
    // An order of 0x01 has no grace and is due at once, 0x00 is no order, and 0xA1 has ten minutes
    // that are counted from the stamp.
    const u32 graceMinutes = order >> kGraceMinutesShift;
    if (graceMinutes == 0) {
        return order != 0;
    }
    const auto stamp = TryReadDataObject(card, folder, card_tag::kMustChangeStamp);
    // A grace period that cannot be measured counts as over, so a lost or malformed stamp does not
    // put the order off.
    if (!stamp || stamp->size() != kStampSize) {
        return true;
    }
    ByteReader fields{*stamp};
    const ByteView date = fields.Take(kDateSize);
    const ByteView hour = fields.Take(kTimeFieldSize);
    return IsDateTimeExpired(date, hour, fields.Rest(), graceMinutes);
}

}  // namespace

bool IsPinChangeRequired(ICardAPI& card) {
    const StringFID application{card_folder::kApplication};
    const MFFID masterFile;
    for (const IFID* folder : std::initializer_list<const IFID*>{&application, &masterFile}) {
        // The first folder that has the object decides, even when its order is zero; the master
        // file is asked only if the application folder has none.
        if (const auto order = TryReadDataObject(card, *folder, card_tag::kMustChange)) {
            return IsOrderDue(card, *folder, ByteAt(*order, 0));
        }
    }
    return false;
}

bool IsPinTooOld(ICardAPI& card) {
    const StringFID application{card_folder::kApplication};
    auto changed = TryReadDataObject(card, application, card_tag::kPinChangeDate);
    if (!changed) {
        return false;
    }
    const auto validity = TryReadDataObject(card, application, card_tag::kPinValidityDays);
    if (!validity || validity->size() < kDaysSize) {
        return false;
    }
    const u32 days = NumberAt(*validity, 0, kDaysSize);
    // Cuts a longer object down to the date that IsDateExpired is given.
    changed->resize(kDateSize);
    return days != 0 && days < kDaysForEver && IsDateExpired(*changed, days);
}

bool IsMustChangeAfterUnlock(ICardAPI& card) {
    const auto rule =
        TryReadDataObject(card, StringFID{card_folder::kApplication}, card_tag::kMustChangeAfterUnlock);
    return rule && ByteAt(*rule, 0) != 0;
}

void GrantInitialGrace(ICardAPI& card, MutableByteView order) {
    if ((ByteAt(order, 0) & kMustChangeOrderMask) == 0) {
        return;
    }
    // The OR gives ten minutes only if the high bits were clear, as when 0x01 becomes 0xA1.
    order.front() |= kInitialGraceMinutes << kGraceMinutesShift;
    const LocalDateText now = FormatLocalDate();
    // Date, hour and minute have to be in the order in which IsOrderDue takes them apart, and
    // together make kStampSize.
    WriteDataObject(card, PathFID{}, card_tag::kMustChangeStamp,
                    ByteWriter{}.Append(now.date).Append(now.hour).Append(now.minute).View());
}

void WriteUserMustChange(ICardAPI& card) {
    WriteDataObject(card, FIDInDFPathFID{card_file::kPinState, card_folder::kApplication},
                    card_tag::kMustChange, {&kChangeAtOnce, 1});
}

bool WithdrawMustChange(ICardAPI& card) {
    auto order = TryReadPolicyObject(card, card_tag::kMustChange, PolicyOrder::ApplicationFirst);
    if (order && ByteAt(*order, 0) != 0) {
        // Clears the whole byte, and with it any minutes of grace.
        order->front() = 0;
        WriteDataObject(card, PathFID{}, card_tag::kMustChange, *order);
    }
    // True also when the order was already zero: what counts is that the card has the object.
    return order.has_value();
}

void StampPinChangeDate(ICardAPI& card) {
    // The read does two jobs: it shows whether the card keeps the date, and it selects the place
    // for the write with the empty path.
    if (TryReadPolicyObject(card, card_tag::kPinChangeDate, PolicyOrder::ApplicationFirst)) {
        WriteDataObject(card, PathFID{}, card_tag::kPinChangeDate, FormatLocalDate().date);
    }
}

}  // namespace valcora
