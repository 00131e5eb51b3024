#include "cardlib/commands/envelope.h"

#include "cardlib/commands/body.h"

namespace valcora::TirelLib {
namespace {

constexpr u16 kMasterFile = 0x3F00;
constexpr std::size_t kMaxShortBody = 0xFF;

ApduHeader OuterHeader(const Envelope& envelope) {
    return {cla::kCard, ins::kVerifyAndExecute, envelope.p1, 0};
}

SecureBytes NumberObject(u8 tag, u16 number) {
    return ShortObject(tag, ByteWriter{}.U16(number).View());
}

// The objects that precede the inner command.
ByteWriter Context(const Envelope& envelope) {
    ByteWriter body;
    if (envelope.path.Given()) {
        body.Append(ShortObject(envelope_tag::kPath, envelope.path.Optional()));
    } else if (envelope.masterFileByDefault) {
        body.Append(NumberObject(envelope_tag::kFile, kMasterFile));
    }
    if (envelope.targetFileId != Envelope::kNoTarget) {
        body.Append(NumberObject(envelope_tag::kFile, envelope.targetFileId));
    }
    if (envelope.authKeyFileId != 0) {
        body.Append(
            ShortObject(envelope_tag::kAuthKey,
                        ByteWriter{}.U8(envelope.authKeyReference).U16(envelope.authKeyFileId).View()));
    }
    if (envelope.verificationData.Given()) {
        body.Append(ShortObject(envelope_tag::kVerificationData, envelope.verificationData.Optional()));
    }
    return body;
}

SecureBytes ExtendedCommandObject(const Apdu& inner, WithoutData form) {
    const bool hasData = !inner.Body().empty();
    Apdu command{{}, inner.Header()};
    if (hasData || form == WithoutData::EmptyLc) {
        command.SetData(inner.Body());
    }
    return !hasData && form == WithoutData::ShortLength
               ? ShortObject(envelope_tag::kCommand, command.Encoded())
               : LongObject(envelope_tag::kCommand, command.Encoded());
}

SecureBytes ShortCommandObject(const Apdu& inner) {
    Apdu command{{}, inner.Header()};
    if (!inner.Body().empty()) {
        command.SetDataShort(inner.Body());
    }
    return LongObject(envelope_tag::kCommand, command.Encoded());
}

}  // namespace

Envelope Envelope::WithoutDefaultPath() const {
    Envelope copy = *this;
    copy.masterFileByDefault = false;
    return copy;
}

Envelope Envelope::WithoutPath() const {
    Envelope copy = WithoutDefaultPath();
    copy.path = {};
    return copy;
}

EnvelopeApdu::EnvelopeApdu(std::string_view name, const Envelope& envelope, const Apdu& inner,
                           WithoutData form)
    : Apdu{name, OuterHeader(envelope), Context(envelope).Append(ExtendedCommandObject(inner, form)).View()} {
}

EnvelopeApdu::EnvelopeApdu(std::string_view name, const Envelope& envelope, const Apdu& inner,
                           const std::optional<ExpectedReply>& reply)
    : Apdu{name, OuterHeader(envelope)} {
    if (reply && reply->shortForm && inner.Body().size() <= kMaxShortBody) {
        ByteWriter body = Context(envelope);
        body.Append(NumberObject(envelope_tag::kReplyLength, reply->shortForm->inner))
            .Append(ShortCommandObject(inner));
        if (body.Size() <= kMaxShortBody) {
            SetDataShort(body.View());
            SetLeShort(reply->shortForm->le);
            return;
        }
    }
    ByteWriter body = Context(envelope);
    if (reply) {
        body.Append(NumberObject(envelope_tag::kReplyLength, reply->extendedForm.inner));
    }
    SetData(body.Append(ExtendedCommandObject(inner, WithoutData::LongLength)).View());
    if (reply) {
        SetLe(reply->extendedForm.le);
    }
}

EnvelopeQueryApdu::EnvelopeQueryApdu(std::string_view name, const Envelope& envelope, const Apdu& inner,
                                     u16 le)
    : Apdu{name, OuterHeader(envelope),
           Context(envelope).Append(ShortObject(envelope_tag::kCommand, inner.Encoded())).View()} {
    SetLe(le);
}

}  // namespace valcora::TirelLib
