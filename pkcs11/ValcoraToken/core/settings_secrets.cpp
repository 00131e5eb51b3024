// The installation's three secrets.
#include "core/bytes.h"
#include "core/log.h"
#include "core/settings.h"
#include "default_secrets.h"

namespace valcora {
namespace {

// The card takes exactly kInitialSecretSize bytes, so here a text's terminator is no part of the value.
SecureBytes ReadInitialSecret(const char* name, std::string_view defaultValue) {
    std::optional<SecureBytes> value = ReadSetting(ProductKey(), name);
    if (value && value->size() == kInitialSecretSize + 1 && value->back() == 0) {
        value->pop_back();
    }
    if (value && value->size() == kInitialSecretSize) {
        return std::move(*value);
    }
    if (value) {
        LogLine(name, " does not have ", kInitialSecretSize, " bytes; the default is used");
    }
    return SecureCopy(ViewOf(defaultValue));
}

}  // namespace

SecureBytes GetTransparentPinValue() {
    auto pin = ReadSetting(ProductKey(), "TransparentPinValue");
    return pin && !pin->empty() && pin->front() != 0 ? std::move(*pin) : SecureBytes{};
}

SecureBytes GetTransportPin() {
    SecureBytes pin = GetTransparentPinValue();
    return pin.empty() ? SecureCopy(ViewOf(default_secrets::kTransportPin)) : std::move(pin);
}

SecureBytes GetTicketKeyValue() {
    return ReadInitialSecret("TicketKeyValue", default_secrets::kTicketKeyValue);
}

SecureBytes GetInitialPinObjectValue() {
    return ReadInitialSecret("InitialPinObjectValue", default_secrets::kInitialPinObjectValue);
}

}  // namespace valcora
