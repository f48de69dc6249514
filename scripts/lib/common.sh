# What several of Morvik's scripts do, sourced by them (bash, under set -euo pipefail):
#
#   as_root <command...>            runs it as root: directly when this already is root,
#                                   otherwise through sudo
#   configure_build <source> <build> [cmake options...]
#                                   configures a build folder; a new one gets Ninja when it is
#                                   there, an existing one keeps the generator it was made with
#   find_odbc_driver <library> <package>
#                                   prints the path of the ODBC driver library (for example
#                                   libtdsodbc.so) in the system's ODBC folder; fails, saying
#                                   which package to install, when there is none
#   print_help <script>             prints the script's description, the comment block at
#                                   its top, for --help
#   answer_help <script> "$@"       prints the help and exits 0 when the first argument is
#                                   -h or --help
#   takes_no_arguments <script> "$@"
#                                   that, and refuses any other argument with the usage
#                                   (exit status 2)
#   takes_arguments <script> <count> <usage> "$@"
#                                   the help, or the usage "<script> <usage>" (exit status 2)
#                                   unless exactly <count> arguments are given
#   write_session_bus_config <file> <socket folder> [service folder]
#                                   writes the configuration of a private D-Bus session bus
#                                   that listens in <socket folder> and starts on demand only
#                                   the services of [service folder] (none without one)
#
# Messages name the calling script.

as_root() {
    if ((EUID == 0)); then
        "$@"
    else
        sudo "$@"
    fi
}

configure_build() {
    local source=$1 build=$2
    shift 2
    local generator=()
    if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$source" -B "$build" "${generator[@]}" "$@"
}

find_odbc_driver() {
    local library=$1 package=$2 candidate
    for candidate in /usr/lib/x86_64-linux-gnu/odbc/"$library" /usr/lib/*/odbc/"$library"; do
        if [[ -f "$candidate" ]]; then
            printf '%s\n' "$candidate"
            return 0
        fi
    done
    echo "${0##*/}: the ODBC driver $library was not found; install $package" >&2
    return 1
}

print_help() {
    sed -n '2,/^[^#]/ { /^#/ !q; s/^# \{0,1\}//; p }' -- "$1"
}

answer_help() {
    case ${2:-} in
    -h | --help)
        print_help "$1"
        exit 0
        ;;
    esac
}

takes_no_arguments() {
    answer_help "$@"
    (($# == 1)) || {
        echo "usage: ${1##*/} [--help]" >&2
        exit 2
    }
}

takes_arguments() {
    local script=$1 count=$2 usage=$3
    shift 3
    answer_help "$script" "$@"
    (($# == count)) || {
        echo "usage: ${script##*/} $usage" >&2
        exit 2
    }
}

write_session_bus_config() {
    local file=$1 sockets=$2 services=${3:-}
    local service_line=
    [[ -z "$services" ]] || service_line="<servicedir>$services</servicedir>"
    cat >"$file" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$sockets</listen>
  <auth>EXTERNAL</auth>
  $service_line
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}
