#include "core/arguments.h"
#include "core/token_base.h"

namespace valcora {

void ITokenBaseImp::BeginOperation(IPKCSObject* object, bool verify, bool checkExpiry) {
    PlainHold tokenLock{*this};
    BeginTokenTransaction(verify, checkExpiry);
    UndoingOnFailure([&] { MarkBusy(object, true); }, [&] { EndTokenTransaction(verify); });
    tokenLock.Keep();
}

void ITokenBaseImp::EndOperation(IPKCSObject* object, bool clearSecurity) {
    const auto closeTransaction = [&] {
        try {
            MarkBusy(object, false);
        } catch (...) {
            // A transaction that cannot be ended is the graver news, so that error goes first.
            EndTokenTransaction(clearSecurity);
            throw;
        }
        EndTokenTransaction(clearSecurity);
    };
    ClosingWith(closeTransaction, [&] { MutexGuardRelease(); });
}

void ITokenBaseImp::EndCardTransaction() {
    if (!TakePendingChallenge()) {
        EndTokenTransactionNoClear();
        return;
    }
    // The host abandons a challenge. It was the token that verified the login for that transaction.
    const PlainHold tokenLock{*this};
    EndTokenTransaction(true);
}

void ITokenBaseImp::EndPendingChallenge() noexcept {
    if (TakePendingChallenge()) {
        IgnoringAllErrors([&] { EndTokenTransaction(true); });
    }
}

void ITokenBaseImp::MarkBusy(IPKCSObject* object, bool busy) {
    if (object != nullptr) {
        const IObjectId* id = object->GetObjectId();
        RequireNonNull(id);
        WriteObjectBusyFlag(object->GetKind(), id, busy ? 1 : 0);
    }
}

}  // namespace valcora
