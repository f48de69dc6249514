# What names Morvik on a desktop and in its package, used by the program (app/), the install
# rules (data/) and the package (cmake/Package.cmake).

include(GNUInstallDirs)
# The application id names the desktop entry, the icons and the AppStream metadata. It is a
# reverse domain name under the reserved top-level domain "invalid" (RFC 2606), which no one
# can own, so it claims no one's domain; lower case, as AppStream wants component ids.
set(MORVIK_APP_ID invalid.morvik.morvik)
set(MORVIK_MAINTAINER "The Morvik developers <maintainers@morvik.invalid>")
set(MORVIK_RELEASE_DATE 2026-12-24)
set(MORVIK_RELEASE_DATE_RFC2822 "Thu, 24 Dec 2026 00:00:00 +0000")
set(MORVIK_SCREENSHOT_URL "https://morvik.invalid/screenshots/setup-screen.png" CACHE STRING
    "Where the AppStream metadata finds the picture of the setup screen (docs/setup-screen.png)")
# Where the installation keeps register-freetds and the shell code it shares with the
# package's maintainer scripts.
set(MORVIK_INSTALLED_SCRIPTS ${CMAKE_INSTALL_FULL_DATADIR}/morvik)
set(MORVIK_INSTALLED_REGISTER ${MORVIK_INSTALLED_SCRIPTS}/register-freetds)
# The Debian package that ships the screens' font (widgets/DesignFont.h).
set(MORVIK_FONT_PACKAGE fonts-crosextra-carlito)
