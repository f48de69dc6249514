# FreeTDS registered as the ODBC driver "SQL Server", and Morvik's system-wide setting for it:
# what scripts/register-freetds and the Debian package's maintainer scripts share, so that
# both write the same registration and the same file, and each takes back only its own count
# of the registration (odbcinst's UsageCount). Source common.sh first.
#
#   freetds_registration          the registration of "SQL Server" as odbcinst prints it
#                                 (empty when there is none)
#   freetds_registered_library    its Driver= value
#   freetds_is_registered         true when "SQL Server" loads FreeTDS's library
#   freetds_count                 its UsageCount (0 when there is no registration)
#   freetds_add_count <library>   registers FreeTDS, or counts one more use of a registration
#                                 that is there (odbcinst -i, which also rewrites its
#                                 description and library)
#   freetds_take_count            one use less; odbcinst removes the registration at 0
#   package_holds_count           true when the morvik package counted itself in the system's
#                                 registration (never when ODBCSYSINI names another folder)
#   package_add_count <library>   for the package's postinst: counts the package once, only
#                                 where no other driver holds the name
#   package_take_count            for its prerm: takes that count back
#   morvik_settings <tds version> [encrypt] [CA file] [trust server certificate]
#                                 the text of Morvik.ini for FreeTDS; the [Security] values
#                                 default to yes, the system's store and no
#
# The registration goes to the odbcinst.ini that unixODBC reads: the one in $ODBCSYSINI when
# that is set, otherwise the system's (/etc/odbcinst.ini).

readonly freetds_driver_name="SQL Server"
readonly freetds_description="FreeTDS driver for Microsoft SQL Server"
readonly freetds_library=libtdsodbc.so
# The package's note that it holds one count of the system's registration.
readonly package_state=/var/lib/morvik
readonly package_count_note=$package_state/odbc-driver-counted

odbc_env=()
[[ -z "${ODBCSYSINI:-}" ]] || odbc_env=("ODBCSYSINI=$ODBCSYSINI")

freetds_registration() {
    local text
    # odbcinst prints its complaint about a missing name on standard output, and fails.
    if text=$(env "${odbc_env[@]}" odbcinst -q -d -n "$freetds_driver_name" 2>/dev/null); then
        printf '%s\n' "$text"
    fi
}

freetds_registered_library() {
    freetds_registration | sed -n 's/^Driver=//p' | head -n 1
}

freetds_is_registered() {
    local library
    library=$(freetds_registered_library)
    [[ "${library##*/}" == "$freetds_library" ]]
}

freetds_count() {
    local text count
    text=$(freetds_registration)
    if [[ -z "$text" ]]; then
        echo 0
        return
    fi
    count=$(sed -n 's/^UsageCount=//p' <<<"$text" | head -n 1)
    # A registration written by hand, without a count, counts once.
    [[ "$count" =~ ^[0-9]+$ ]] && ((count > 0)) || count=1
    echo "$count"
}

freetds_add_count() {
    local library=$1 template
    template=$(mktemp)
    printf '[%s]\nDescription=%s\nDriver=%s\n' "$freetds_driver_name" "$freetds_description" \
        "$library" >"$template"
    local status=0
    as_root env "${odbc_env[@]}" odbcinst -i -d -f "$template" >/dev/null || status=$?
    rm -f -- "$template"
    return "$status"
}

freetds_take_count() {
    as_root env "${odbc_env[@]}" odbcinst -u -d -n "$freetds_driver_name" >/dev/null
}

package_holds_count() {
    [[ -z "${ODBCSYSINI:-}" && -e "$package_count_note" ]]
}

package_add_count() {
    local library=$1
    if package_holds_count; then
        freetds_is_registered && return 0
        # The registration the count was in went (removed or replaced by hand).
        rm -f -- "$package_count_note"
    fi
    if [[ -n "$(freetds_registration)" ]] && ! freetds_is_registered; then
        echo "morvik: the ODBC driver \"$freetds_driver_name\" loads" \
            "$(freetds_registered_library), not FreeTDS; it is left as it is" >&2
        return 0
    fi
    freetds_add_count "$library"
    mkdir -p -- "$package_state"
    : >"$package_count_note"
}

package_take_count() {
    package_holds_count || return 0
    if freetds_is_registered; then
        freetds_take_count
    fi
    rm -f -- "$package_count_note"
    rmdir --ignore-fail-on-non-empty -- "$package_state"
}

morvik_settings() {
    local encrypt=${2:-yes} ca_file=${3:-/etc/ssl/certs/ca-certificates.crt}
    local trust_server_certificate=${4:-no}
    cat <<INI
; Morvik's system-wide setting for FreeTDS, registered as the ODBC driver "SQL Server": what
; Morvik adds to the connection strings it composes, since FreeTDS reads none of it from
; odbcinst.ini or freetds.conf for them. morvik(1) explains every entry. The morvik package
; installs this file (an administrator's edits are kept on upgrades); for a source build,
; scripts/register-freetds writes it and --remove deletes it.
[ConnectionString]
; FreeTDS 1.3 ends a braced value at the first "}" before a ";" and keeps "}}" as it is.
Quoting=SingleBrace

[Entries]
ClientCharset=UTF-8
; 7.4 for SQL Server 2012 and later, 7.1 for SQL Server 2000.
TDS_Version=$1

[PlainServerEntries]
; For a server name without ",port" or "\\instance".
Port=1433

[Security]
; Encrypt=yes: every login is encrypted and the server's certificate verified; no: nothing is
; encrypted and the password crosses the network readable. CAFile: the trusted certificates
; (PEM). TrustServerCertificate=yes: encrypted, but any certificate is accepted. A second run
; of scripts/register-freetds keeps the values set here.
Encrypt=$encrypt
CAFile=$ca_file
TrustServerCertificate=$trust_server_certificate
INI
}
