#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Lumadesk need.
# Quick when everything is there: dpkg is asked first, apt only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qtbase5-dev qtbase5-private-dev qttools5-dev-tools libqt5sql5-sqlite
    libexpat1-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev zlib1g-dev libldap-dev
    slapd ldap-utils openssl
    googletest libgtest-dev libgmock-dev libbenchmark-dev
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
