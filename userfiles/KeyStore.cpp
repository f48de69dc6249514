/*
 * Picks a key store anew on each call, by whether a Secret Service answers, and holds one
 * process-wide atomic pointer to a store that password sealing and opening use in its place.
 */
#include "KeyStore.h"

#include "DesktopKeyring.h"
#include "FileKeyStore.h"
#include "KeyringKeyStore.h"
#include "UserFileLocations.h"

#include <atomic>

namespace morvik {
namespace {

std::atomic<const KeyStore*> installed{nullptr};

} // namespace

std::unique_ptr<KeyStore> chooseKeyStore()
{
    const QString keyFile = userFileLocations().keyFile();
    if (secretServiceAnswers())
        return std::make_unique<KeyringKeyStore>(keyFile);
    return std::make_unique<FileKeyStore>(keyFile);
}

const KeyStore* installedKeyStore()
{
    return installed.load();
}

void installKeyStore(const KeyStore* store)
{
    installed.store(store);
}

} // namespace morvik
