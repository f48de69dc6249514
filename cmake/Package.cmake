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

Installing the package registers FreeTDS (tdsodbc) as the ODBC driver
'SQL Server' unless another driver holds that name, and installs
Morvik's setting for it, /etc/xdg/Morvik/Morvik.ini, so that a SQL
Server is reached with nothing more to set up. SQLite ODBC or psqlODBC
registered as 'SQL Server' serve other databases.]])
# The shared libraries come from dpkg-shlibdeps on the binary. What Qt and unixODBC load at
# run time is named here: the Wayland platform plugin, libsecret
# (which QtKeychain loads to reach the desktop keyring), the system's store of trusted
# certificates (ca-certificates, which encrypted FreeTDS logins check servers against) and the
# font the screens were laid out for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FreeTDS, which the maintainer scripts register as "SQL Server" with odbcinst, is what a real
# SQL Server needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-wayland, libsecret-1-0, ca-certificates, ${MORVIK_FONT_PACKAGE}, tdsodbc, odbcinst")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, libsqliteodbc")
# The registration of the driver (postinst, prerm), the purge of what the package made
# (postrm), and Morvik.ini as a configuration file that keeps an administrator's edits.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${MORVIK_DEBIAN_CONTROL}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
