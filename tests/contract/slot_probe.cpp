// Compiled by check-slots and never linked. Clang prints a class's tables once it needs the position of one
// of the class's own operations.
#include "cardapi/valcora_card_api.h"
#include "cardlib/transport/pcsc_talker.h"
#include "token/valcora_token.h"

using namespace valcora;

// The library's classes stand for their interfaces, so that a slot added further down shows too.
auto token = &ValcoraToken::IsConnected;
auto cardApi = &ValcoraCardAPI::SelectMF;
auto talker = &PcscTalker::Disconnect;

// It has no virtual destructor.
auto factory = &IObjectFactory::Create;

template <class... Classes>
void Delete(Classes*... objects) {
    (delete objects, ...);
}

template void Delete(ValcoraObjectId*, IFID*, CLockable*, CHandleObject*, IObjectVersionData*,
                     IAccessCondition*, IDigestDataChunk*, IHostSlot*, IHostCardCache*, ISession*,
                     IPKCSObject*, PKCSAttributeEntry*);
