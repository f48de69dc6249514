#pragma once

#include <QString>

namespace morvik {

// The progress box's texts of a database wait.

// "Connecting to <server>…", the server as typed.
QString connectingText(const QString& server);
// "Waiting for the database…"
QString waitingText();

} // namespace morvik
