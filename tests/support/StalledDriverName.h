#pragma once

namespace morvik::test {

// The server name that makes the stalled driver's login sleep (StalledDriver.cpp).
inline constexpr char stalledServerName[] = "unanswering.invalid";
// The server name whose login the stalled driver refuses with a message that repeats the
// whole connection string, as some drivers do.
inline constexpr char echoingServerName[] = "echoing.invalid";
// The start of a statement text whose rows the stalled driver gives without end.
inline constexpr char endlessRowsText[] = "SELECT endless";

} // namespace morvik::test
