# The Debian package (cpack -G DEB, through scripts/package). What it holds is what the
# install rules install, under /usr.

set(CPACK_PACKAGE_NAME morvik)
set(CPACK_PACKAGE_VENDOR "The Morvik developers")
set(CPACK_PACKAGE_CONTACT "${MORVIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front end for a stock-management database on SQL Server")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents the description's lines below it; an empty line
# separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
Morvik is a Qt desktop front end for the Stock_Management database on
Microsoft SQL Server, reached over ODBC. It proposes the local database
server from the server's setup log, stores and tests the connection
settings, and logs a user in.

The ODBC driver named 'SQL Server' is driver-manager configuration:
FreeTDS (tdsodbc) for a real SQL Server, SQLite ODBC or psqlODBC for
other databases.]])
# The shared libraries come from dpkg-shlibdeps on the binary. What Qt and unixODBC load at
# run time is named here: the Wayland platform plugin, libsecret
# (which QtKeychain loads to reach the desktop keyring), the system's store of trusted
# certificates (ca-certificates, which encrypted FreeTDS logins check servers against) and the
# font the screens were laid out for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-wayland, libsecret-1-0, ca-certificates, ${MORVIK_FONT_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, odbc-postgresql, libsqliteodbc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
