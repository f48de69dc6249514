#pragma once

namespace morvik {

// The application's name as the operator sees it: message box captions, the settings folders
// (Morvik/ in the per-user and system configuration folders) and the keyring's service.
inline constexpr char16_t applicationTitle[] = u"Morvik";

} // namespace morvik
