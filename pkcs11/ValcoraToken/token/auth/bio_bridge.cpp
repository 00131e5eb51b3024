#include "token/auth/bio_bridge.h"

#include <optional>

#include "core/error_handling.h"
#include "core/log.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "token/auth/bio_reader_name.h"
#include "token/auth/plugin_library.h"
#include "valcora/plugins.h"

namespace valcora {
namespace {

constexpr i32 kLibraryCalled = 0;
constexpr i32 kNoFinger = 2;
constexpr i32 kNotCalled = 3;

constexpr const char* kEnrolEntry = "qenChangeBiometric";

constinit PluginLibrary bioLibrary{LoadBioLibrary};

bool EnsureBioLibraryLoaded() {
    return bioLibrary.EnsureLoaded();
}

template <class Signature>
Signature* LoadEntryPoint(const char* name) {
    if (!EnsureBioLibraryLoaded()) {
        return nullptr;
    }
    auto* const entry = bioLibrary.Find<Signature>(name);
    if (entry == nullptr) {
        LogText("\nGetProcAddress ", name, " fail");
    }
    return entry;
}

void LogBioEvent(const std::string& text, i32 code) {
    const platform::LocalTime now = platform::LocalTimeNow();
    LogText("\n\nTIME: \nday = ", now.day, " time = ", now.hour, ":", now.minute, ":", now.second, ":",
            now.millisecond, " : ", text, " ", code);
}

// One release that fails must not keep the others from being made.
template <class Signature, class... Arguments>
i32 CallRelease(const std::string& name, Arguments... arguments) {
    LogBioEvent(name + " start", 0);
    i32 result = kNotCalled;
    if (auto* const entry = bioLibrary.Find<Signature>(name.c_str())) {
        IgnoringAllErrors([&] { result = entry(arguments...); });
    }
    LogBioEvent(name, result);
    return result;
}

i32 BioFreeBirHandle(u32 session, u64* record) {
    return CallRelease<biometric::FreeBirHandle>("qenFreeBirHandle", session, record);
}

i32 BioCloseSession(u64* session) {
    return CallRelease<biometric::CloseSession>("qenCloseSession", session);
}

i32 BioEndPBIO() {
    return CallRelease<biometric::EndPbio>("qenEndPBIO");
}

template <class Record>
void ReleaseCapture(const char* routine, Record& record) noexcept {
    IgnoringAllErrors([&] {
        const auto session = static_cast<u32>(record.bioSession);
        LogText("\n", routine,
                " after qen_pb_free_bir_handle ret = ", BioFreeBirHandle(session, &record.recordHandle1));
        LogText("\n", routine, " before qen_pb_free_bir_handle priv");
        LogText("\n", routine, " after qen_pb_free_bir_handle priv ret = ",
                BioFreeBirHandle(session, &record.recordHandle2));
        LogText("\n", routine, " after qen_pb_close_session ret = ", BioCloseSession(&record.bioSession));
        LogText("\n", routine, " after qen_pb_release  ret = ", BioEndPBIO());
    });
    record.bioSession = 0;
}

// Runs `call`, which gives no result when it does not reach the library.
template <class Record, class Call>
i32 CallAndRelease(const char* routine, Record& record, Call call) {
    std::optional<i32> result = kNotCalled;
    if (!IgnoringAllErrors([&] { result = call(); })) {
        LogText("\ncatch(...)     ", routine, " before qen_pb_free_bir_handle ");
    }
    if (result) {
        ReleaseCapture(routine, record);
    }
    return result.value_or(kNotCalled);
}

// The library's handles have 32 bits, though the records keep 64 for each.
template <class Entry, class Record, class... Arguments>
i32 CallWithCapture(Entry* entry, const Record& record, Arguments... arguments) {
    constexpr u8 kReserved = 0;
    return entry(static_cast<u32>(record.bioSession), static_cast<u32>(record.recordHandle1),
                 static_cast<u32>(record.recordHandle2), arguments..., kReserved);
}

template <class Signature, class... PublicKey>
std::optional<i32> Match(const char* name, ExchangeRecord& request, const std::string& reader,
                         PublicKey... publicKey) {
    auto* const entry = LoadEntryPoint<Signature>(name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    const i32 result =
        CallWithCapture(entry, request, request.matchParameter, request.cardHandle, reader.c_str(),
                        publicKey..., &request.statusWord, request.bioTicket, &request.bioTicketLength);
    LogText("\nqenCardVerify with trans ret =  ", result,
            "   stat = ", InHex(static_cast<u32>(request.status)));
    LogText("\nqenCardVerify before qen_pb_free_bir_handle ");
    return result;
}

std::optional<u8> HighestMarkedFinger(const qenData& data) {
    for (u8 finger = kFingerCount; finger-- > 0;) {
        if (data.fingers[finger] == 1) {
            return finger;
        }
    }
    return std::nullopt;
}

}  // namespace

i32 qenCardVerify(ExchangeRecord& request) {
    LogText("\n!!!   qenCardVerify starts");
    // A host may use its record again, and the last verdict must not pass for this one.
    request.statusWord = 0;
    return CallAndRelease("qenCardVerify", request, [&] {
        const std::string hostName = TrimmedReaderName(request.reader);
        LogText("\nstart  qenCardVerify readerhName = ", hostName);
        const std::string reader = ReaderNameForBioLibrary(hostName);
        // The record has been through the dialog, and the library reads as much as these say.
        if (request.modulusLength > sizeof request.modulus ||
            request.exponentLength > sizeof request.exponent) {
            throw ckeGeneralError{};
        }
        if (request.modulusLength == 0 && request.exponentLength == 0) {
            return Match<biometric::Verify>("qenVerify", request, reader);
        }
        return Match<biometric::VerifyWithTicket>("qenVerifyWithTicket", request, reader, request.modulus,
                                                  request.modulusLength, request.exponent,
                                                  request.exponentLength);
    });
}

i32 qenCardInit(qenData& data) {
    data.enrollStatus = 0;
    const std::optional<u8> finger = HighestMarkedFinger(data);
    if (!finger) {
        LogText("\nqenCardInit NO FINGER !!! ");
        return kNoFinger;
    }
    return CallAndRelease("qenCardInit", data, [&]() -> std::optional<i32> {
        LogText("\nbefore qenChangeBiometric qenData.hCard = ", data.hCard, "  hex = ", InHex(data.hCard));
        const std::string reader = ReaderNameForBioLibrary(TrimmedReaderName(data.reader));
        auto* const entry = LoadEntryPoint<biometric::ChangeBiometric>(kEnrolEntry);
        if (entry == nullptr) {
            return std::nullopt;
        }
        const i32 result =
            CallWithCapture(entry, data, *finger, data.hCard, reader.c_str(), &data.enrollStatus);
        LogText("\nafter qenChangeBiometric retV = ", result,
                "qenData.enrollStatus = ", InHex(data.enrollStatus));
        return kLibraryCalled;
    });
}

bool CanEnrolFingers() {
    return LoadEntryPoint<biometric::ChangeBiometric>(kEnrolEntry) != nullptr;
}

}  // namespace valcora
