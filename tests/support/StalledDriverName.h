#pragma once

namespace morvik::test {

// The server name that makes the stalled driver's login sleep (StalledDriver.cpp).
inline constexpr char stalledServerName[] = "unanswering.invalid";
// The start of a statement text whose rows the stalled driver gives without end.
inline constexpr char endlessRowsText[] = "SELECT endless";

} // namespace morvik::test
