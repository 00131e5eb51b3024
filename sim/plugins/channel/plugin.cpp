// The stand-in for qenVCapi.dll. The WITHOUT_* macros make its variants that lack entry points.
#include "sim/plugins/channel/script.h"

namespace valcora::sim {
namespace {

namespace pcsc = platform::pcsc;

// Has no destructor, so it is still there when vcbRelease is called at exit.
constinit ChannelScript g_script;

template <class Signature, class... Arguments>
pcsc::Result Serve(ChannelEntry<Signature>& entry, Arguments... arguments) {
    ++entry.calls;
    if (entry.busyAnswers > 0) {
        --entry.busyAnswers;
        return kChannelBusyAnswer;
    }
    return entry.refusal != 0 ? entry.refusal : entry.farEnd(arguments...);
}

}  // namespace

extern "C" {

PLUGIN_EXPORT ChannelScript* simScript() {
    return &g_script;
}

#ifndef WITHOUT_MODE
PLUGIN_EXPORT u32 vcbGetMode() {
    ++g_script.modeQueries;
    return g_script.mode;
}
#endif

#ifndef WITHOUT_INITIALIZE
PLUGIN_EXPORT u32 vcbInitialize() {
    ++g_script.initializations;
    return g_script.initializeAnswer;
}
#endif

PLUGIN_EXPORT void vcbRelease() {
    ++g_script.releases;
}

PLUGIN_EXPORT pcsc::Result vcbSCardEstablishContext(u32 scope, const void* reserved1, const void* reserved2,
                                                    pcsc::Context* context) {
    return Serve(g_script.establishContext, scope, reserved1, reserved2, context);
}

PLUGIN_EXPORT pcsc::Result vcbSCardReleaseContext(pcsc::Context context) {
    return Serve(g_script.releaseContext, context);
}

PLUGIN_EXPORT pcsc::Result vcbSCardListReaders(pcsc::Context context, const char* groups, char* readers,
                                               u32* length) {
    return Serve(g_script.listReaders, context, groups, readers, length);
}

PLUGIN_EXPORT pcsc::Result vcbSCardGetStatusChange(pcsc::Context context, u32 timeoutMs,
                                                   pcsc::ReaderState* states, u32 count) {
    return Serve(g_script.getStatusChange, context, timeoutMs, states, count);
}

PLUGIN_EXPORT pcsc::Result vcbSCardConnect(pcsc::Context context, const char* reader, u32 shareMode,
                                           u32 preferredProtocols, pcsc::CardHandle* card,
                                           u32* activeProtocol) {
    return Serve(g_script.connect, context, reader, shareMode, preferredProtocols, card, activeProtocol);
}

PLUGIN_EXPORT pcsc::Result vcbSCardReconnect(pcsc::CardHandle card, u32 shareMode, u32 preferredProtocols,
                                             u32 initialization, u32* activeProtocol) {
    return Serve(g_script.reconnect, card, shareMode, preferredProtocols, initialization, activeProtocol);
}

PLUGIN_EXPORT pcsc::Result vcbSCardDisconnect(pcsc::CardHandle card, u32 disposition) {
    return Serve(g_script.disconnect, card, disposition);
}

PLUGIN_EXPORT pcsc::Result vcbSCardBeginTransaction(pcsc::CardHandle card) {
    return Serve(g_script.beginTransaction, card);
}

PLUGIN_EXPORT pcsc::Result vcbSCardEndTransaction(pcsc::CardHandle card, u32 disposition) {
    return Serve(g_script.endTransaction, card, disposition);
}

#ifndef WITHOUT_TRANSMIT_AND_FREE
PLUGIN_EXPORT pcsc::Result vcbSCardTransmit(pcsc::CardHandle card, const pcsc::ProtocolHeader* commandHeader,
                                            const u8* command, u32 commandLength,
                                            pcsc::ProtocolHeader* replyHeader, u8* reply, u32* replyLength) {
    return Serve(g_script.transmit, card, commandHeader, command, commandLength, replyHeader, reply,
                 replyLength);
}

PLUGIN_EXPORT pcsc::Result vcbSCardFreeMemory(pcsc::Context context, const void* memory) {
    return Serve(g_script.freeMemory, context, memory);
}
#endif

}  // extern "C"

}  // namespace valcora::sim
