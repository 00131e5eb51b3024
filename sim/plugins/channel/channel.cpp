#include "sim/plugins/channel/channel.h"

#include <array>
#include <memory>

#include "sim/plugins/common/load_script.h"

namespace valcora::sim {

namespace {

constexpr const char* kFileName = "qenVCapi.dll";

const char* FolderOf(ChannelVariant variant) {
    constexpr std::array kFolders = {"complete", "without_mode", "without_initialize",
                                     "without_transmit_and_free"};
    return kFolders.at(static_cast<std::size_t>(variant));
}

}  // namespace

std::string ChannelFile(ChannelVariant variant) {
    return std::string{PLUGIN_VARIANTS_DIR} + '/' + FolderOf(variant) + '/' + kFileName;
}

ChannelScript& LoadChannel(ChannelVariant variant) {
    namespace pcsc = platform::pcsc;
    auto& script = LoadScript<ChannelScript>(PLUGIN_VARIANTS_DIR, FolderOf(variant), kFileName);
    // What an earlier test scripted and counted is forgotten.
    std::destroy_at(&script);
    std::construct_at(&script);
    script.establishContext.farEnd = pcsc::EstablishContext;
    script.releaseContext.farEnd = pcsc::ReleaseContext;
    script.listReaders.farEnd = pcsc::ListReaders;
    script.freeMemory.farEnd = pcsc::FreeMemory;
    script.getStatusChange.farEnd = pcsc::GetStatusChange;
    script.connect.farEnd = pcsc::Connect;
    script.reconnect.farEnd = pcsc::Reconnect;
    script.disconnect.farEnd = pcsc::Disconnect;
    script.beginTransaction.farEnd = pcsc::BeginTransaction;
    script.endTransaction.farEnd = pcsc::EndTransaction;
    script.transmit.farEnd = pcsc::Transmit;
    return script;
}

}  // namespace valcora::sim
