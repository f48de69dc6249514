#pragma once

#include <QByteArray>
#include <QString>

namespace morvik {

// The desktop keyring, reached through QtKeychain: the Secret Service of the session (GNOME
// Keyring, KeePassXC, KWallet) or, on KDE, KWallet itself. Its jobs run on a thread of their
// own that lives as long as the application, so any thread may call these and wait; each
// call waits at most keyringWaitSeconds (a locked keyring may show its unlock prompt). On the
// user-interface thread the wait is one like the database's (runWaiting): the windows stay
// alive, input is held, and after 400 ms the progress box "Waiting for the desktop keyring…"
// offers Cancel. A cancelled call throws CancelledError; the keyring's job is left to finish
// in the background, and what it gives then is dropped.

inline constexpr int keyringWaitSeconds = 120;

// The service the key's entry is stored under, as a keyring manager shows it: "Morvik".
QString keyringServiceName();

// True when the session bus holds, or can start, a Secret Service (the name
// org.freedesktop.secrets). False without an application object or a session bus.
bool secretServiceAnswers();

struct KeyringEntry {
    enum class Outcome { Found, Missing, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray data;       // when Found
    QString failureReason; // when Failed: the keyring's own words
};

// The entry that holds the password key. Throws only CancelledError.
KeyringEntry readKeyringEntry();

// The reason the keyring may not be given a new entry now: its default collection is locked.
// A read in a locked keyring finds nothing (or only after an unlock prompt), so before a key is
// stored in place of "nothing" this tells a missing entry from a hidden one. Empty when it is
// not locked or cannot be asked (the write then gives its own reason). Never throws.
QString keyringLockedReason();

// Stores `data` as the entry that holds the password key, replacing what it held. Returns the
// keyring's reason when it refused or could not be reached, else an empty text. Throws only
// CancelledError.
QString writeKeyringEntry(const QByteArray& data);

// Removes the entry that holds the password key; one that is not there is no failure.
// Returns the keyring's reason when it refused or could not be reached, else an empty text.
// Throws only CancelledError.
QString removeKeyringEntry();

} // namespace morvik
