// The stand-in for qenBio.dll. The WITHOUT_* macros make its variants that lack entry points.
#include "sim/plugins/biometric/matcher.h"

namespace valcora::sim {
namespace {

BiometricScript g_script;

BiometricScript& Called(const char* entryPoint) {
    g_script.calls.emplace_back(entryPoint);
    return g_script;
}

}  // namespace

extern "C" {

PLUGIN_EXPORT BiometricScript* simScript() {
    return &g_script;
}

#ifndef WITHOUT_OPERATIONS
PLUGIN_EXPORT i32 qenVerify(u32 session, u32 record1, u32 record2, u8 matchParameter, u64 cardHandle,
                            const char* reader, u16* statusWord, u8* ticket, u32* ticketLength,
                            u8 /*reserved*/) {
    *statusWord =
        VerifyFinger(Called(__func__), {session, record1, record2, matchParameter, cardHandle, reader}, {},
                     ticket, ticketLength);
    return 0;
}

PLUGIN_EXPORT i32 qenVerifyWithTicket(u32 session, u32 record1, u32 record2, u8 matchParameter,
                                      u64 cardHandle, const char* reader, const u8* modulus,
                                      u32 modulusLength, const u8* exponent, u32 exponentLength,
                                      u16* statusWord, u8* ticket, u32* ticketLength, u8 /*reserved*/) {
    *statusWord =
        VerifyFinger(Called(__func__), {session, record1, record2, matchParameter, cardHandle, reader},
                     {{modulus, modulusLength}, {exponent, exponentLength}}, ticket, ticketLength);
    return 0;
}

PLUGIN_EXPORT i32 qenChangeBiometric(u32 session, u32 record1, u32 record2, u8 finger, u64 cardHandle,
                                     const char* reader, u16* statusWord, u8 /*reserved*/) {
    *statusWord = EnrolFinger(Called(__func__), {session, record1, record2, finger, cardHandle, reader});
    return 0;
}
#endif

#ifndef WITHOUT_RELEASES
PLUGIN_EXPORT i32 qenFreeBirHandle(u32 /*session*/, u64* record) {
    Called(__func__).released.push_back(std::exchange(*record, 0));
    return 0;
}

// The session's field is the token's to clear.
PLUGIN_EXPORT i32 qenCloseSession(u64* session) {  // NOLINT(readability-non-const-parameter)
    Called(__func__).released.push_back(*session);
    return 0;
}

PLUGIN_EXPORT i32 qenEndPBIO() {
    Called(__func__);
    return 0;
}
#endif

}  // extern "C"

}  // namespace valcora::sim
