// The verify-and-execute envelope: a command that carries another one, with the place where the card is to
// run it and the credential that the card is to check first.
#pragma once

#include <optional>

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

// Path and verification data are at most 255 bytes each; more throws InvalidParametersError.
struct Envelope {
    static constexpr u16 kNoTarget = 0;

    Envelope(Input directory, u16 target) : path(directory), targetFileId(target) {}

    // The arguments as the factory takes them.
    Envelope(const u8* directory, u32 directoryLength, u16 target, u16 keyFileId, u8 keyReference, u8 outerP1,
             const u8* verification, u32 verificationLength)
        : path(directory, directoryLength),
          targetFileId(target),
          authKeyFileId(keyFileId),
          authKeyReference(keyReference),
          p1(outerP1),
          verificationData(verification, verificationLength) {}

    Input path;
    // The file that the inner command is about.
    u16 targetFileId;
    // The key that checks the verification data; 0 for none.
    u16 authKeyFileId = 0;
    u8 authKeyReference = 0;
    u8 p1 = 0;
    Input verificationData;
    // Without a path the card is sent to the master file, unless this is cleared.
    bool masterFileByDefault = true;

    [[nodiscard]] Envelope WithoutDefaultPath() const;
    [[nodiscard]] Envelope WithoutPath() const;
};

// How an inner command that has no data is written. The commands differ in this, and cards in the field
// are used to exactly these bytes.
enum class WithoutData {
    ShortLength,  // 8F 04 header
    LongLength,   // 8F 81 04 header
    EmptyLc,      // 8F 81 07 header 00 00 00
};

// The reply length for the inner command, and the envelope's own Le.
struct ReplyLength {
    u16 inner;
    u16 le;
};

struct ExpectedReply {
    // When present, the envelope uses one-byte length fields if all of it fits into 255 bytes.
    std::optional<ReplyLength> shortForm;
    ReplyLength extendedForm;
};

// Takes header and body from `inner`; its name and Le do not count.
class EnvelopeApdu : public Apdu {
protected:
    EnvelopeApdu(std::string_view name, const Envelope& envelope, const Apdu& inner,
                 WithoutData form = WithoutData::ShortLength);

    // Announces the reply length, if a reply is expected, in a data object of its own.
    EnvelopeApdu(std::string_view name, const Envelope& envelope, const Apdu& inner,
                 const std::optional<ExpectedReply>& reply);

    // An inner command for which no plain class will do.
    static Apdu Inner(ApduHeader header, ByteView data) { return Apdu{{}, header, data}; }
};

// Carries a command without data together with its Le, and has the same Le itself.
class EnvelopeQueryApdu : public Apdu {
protected:
    EnvelopeQueryApdu(std::string_view name, const Envelope& envelope, const Apdu& inner, u16 le = 0);
};

}  // namespace valcora::TirelLib
