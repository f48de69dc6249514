#pragma once

namespace morvik::test {

// The server name that makes the stalled driver's login sleep (StalledDriver.cpp).
inline constexpr char stalledServerName[] = "unanswering.invalid";

} // namespace morvik::test
