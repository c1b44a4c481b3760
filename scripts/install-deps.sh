#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Lumadesk need.
# Quick when everything is there: dpkg is asked first, apt only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qtbase5-dev qtbase5-private-dev qttools5-dev-tools qttools5-dev libqt5sql5-sqlite
    # Qt's own texts (file dialogs, edit menus, standard buttons) in the program's languages
    qttranslations5-l10n
    libexpat1-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev zlib1g-dev libldap-dev
    # stored login passwords in the desktop's keyring (the Secret Service)
    libsecret-1-dev
    slapd ldap-utils openssl
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # libFuzzer targets (make fuzz): clang and its fuzzer runtime
    clang libclang-rt-14-dev
    # LLVM's linker: the test trees link their many programs with it
    lld
    # SIP stack, built from Debian's source by third_party/pjproject/build.sh
    patch libspeex-dev libspeexdsp-dev portaudio19-dev libsrtp2-dev libbcg729-dev
    libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev libasound2-dev uuid-dev libgsm1-dev
    # SIP peer for the tests
    sip-tester
    # a test that overruns its time writes every thread's stack before it is stopped
    gdb
    # SOCKS5 proxy for the SIP and media relay tests (started by the test on loopback)
    dante-server
    # presence server for the event-package round trip (started by the test on loopback)
    kamailio kamailio-presence-modules
    # crash reports: stack walk (loaded at run time) and symbols, lines and modules
    libunwind-dev libdw-dev
    # the program under a real X server (tests and benchmarks) and a font for its widgets
    xvfb xauth fonts-dejavu-core
    # checks the installed desktop entry (make install, its test)
    desktop-file-utils
    # bench/quit.sh signs in through the login form
    xdotool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
