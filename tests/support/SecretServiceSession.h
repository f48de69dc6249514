#pragma once

#include <QString>

namespace morvik::test {

// The Secret Service of the session that tests/support/private-keyring starts: its default
// collection (the login keyring) locked and unlocked again, as a user or a screen lock would.
// Each returns the reason it failed, or an empty text.
QString lockKeyring();
// Unlocks with the password in MORVIK_TEST_KEYRING_PASSWORD, without a prompt, through
// gnome-keyring's own interface for that.
QString unlockKeyring();

} // namespace morvik::test
