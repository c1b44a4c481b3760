#!/usr/bin/env bash
# Builds the SIP stack (pjproject 2.12.1) from Debian's source package and installs it,
# static, into a cache folder named after everything that shapes the result. A cached
# build is reused as it is, so this is quick after the first run.
#
#   build.sh                 build when needed; print the install prefix
#   build.sh --print-prefix  print the install prefix only (it may not exist yet)
#
# Debian does not ship pjproject as a binary, but the source of package "ring" (binary
# "jami") carries a complete pjproject tree under daemon/contrib/tarballs-unpacked/.
# apt fetches it and checks it against the archive's signed checksums.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source_package=ring
source_binary=jami
source_version='20230206.0~ds2-1.1+deb12u1'
cache_root=${LUMADESK_CACHE_DIR:-/var/cache/lumadesk}
# NDEBUG: the stack's argument checks (PJ_ASSERT_RETURN) return an error instead of
# aborting the process; the callers check the results.
cflags='-O2 -g -fPIC -DNDEBUG'
# Bump when the steps below change what gets installed.
recipe=2

configure_flags=(
    --disable-video --disable-libwebrtc --disable-v4l2 --disable-sdl --disable-ffmpeg
    --disable-openh264 --disable-libyuv --disable-ilbc-codec --disable-g7221-codec
    --with-external-srtp --with-external-speex --with-external-pa --with-external-gsm
    --with-bcg729 --with-opencore-amr --with-ssl=/usr
)

say() { echo "pjproject: $*" >&2; }
die() {
    say "$*"
    exit 1
}

patches=("$here"/patches/*.patch)
[ -e "${patches[0]}" ] || patches=()

build_hash=$(
    {
        echo "$source_package $source_version recipe $recipe"
        echo "$cflags"
        printf '%s\n' "${configure_flags[@]}"
        sha256sum "$here/config_site.h" | cut -d' ' -f1
        for p in "${patches[@]}"; do
            echo "$(basename "$p") $(sha256sum "$p" | cut -d' ' -f1)"
        done
    } | sha256sum | cut -c1-16
)
prefix="$cache_root/pjproject-$build_hash"

if [ "${1:-}" = "--print-prefix" ]; then
    echo "$prefix"
    exit 0
fi

installed() { [ -f "$prefix/.complete" ]; }

if installed; then
    echo "$prefix"
    exit 0
fi

[ "$(id -u)" -eq 0 ] || die "not built yet ($prefix); run as root (make deps) to build it"

mkdir -p "$cache_root"
exec 9>"$cache_root/.pjproject.lock"
flock 9
if installed; then # built meanwhile by another run
    echo "$prefix"
    exit 0
fi

started=$(date +%s)
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-o DPkg::Lock::Timeout=600)

# deb-src entries for the archives and suites apt already uses for binaries.
src_list=/etc/apt/sources.list.d/lumadesk-deb-src.sources
if [ ! -f "$src_list" ]; then
    say "adding deb-src entries ($src_list)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # Same stanzas with the binary type swapped for source; stanzas that
        # already list deb-src are left out.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb-src/ { next }
             /(^|\n)Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
            /etc/apt/sources.list.d/debian.sources >"$src_list.tmp"
    elif [ -f /etc/apt/sources.list ]; then
        # One-line format: written as a .list beside the (then empty) marker file.
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${src_list%.sources}.list"
        : >"$src_list.tmp"
    else
        die "no Debian archive found in apt's sources"
    fi
    mv "$src_list.tmp" "$src_list"
fi

known=$(apt-cache showsrc "$source_package" 2>/dev/null || true)
if ! grep -qxF "Version: $source_version" <<<"$known"; then
    say "apt-get update (source indexes)"
    apt-get "${apt_opts[@]}" update -qq
fi

downloads="$cache_root/downloads"
mkdir -p "$downloads"
# apt downloads as its own user when it can write here.
if id _apt >/dev/null 2>&1; then chown _apt "$downloads"; fi
orig_tar=$(ls "$downloads"/"${source_package}"_"${source_version%%-*}".orig.tar.* 2>/dev/null | head -n1 || true)
debian_tar="$downloads/${source_package}_${source_version}.debian.tar.xz"
if [ -z "$orig_tar" ] || [ ! -f "$debian_tar" ]; then
    say "fetching the source of $source_package $source_version"
    (cd "$downloads" &&
        { apt-get "${apt_opts[@]}" source -qq --download-only "$source_package=$source_version" ||
            apt-get "${apt_opts[@]}" source -qq --download-only "$source_binary=$source_version"; }) >&2
    orig_tar=$(ls "$downloads"/"${source_package}"_"${source_version%%-*}".orig.tar.* | head -n1)
fi
[ -f "$debian_tar" ] || die "missing $debian_tar"

work="$cache_root/build-$build_hash"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

say "extracting the pjproject tree"
tar -xf "$orig_tar" -C "$work" --wildcards \
    '*/daemon/contrib/tarballs-unpacked/pjproject-*'
src=$(find "$work" -maxdepth 8 -name aconfigure -path '*pjproject-*' -printf '%h\n' | head -n1)
if [ -z "$src" ]; then
    # The unpacked folder may hold the upstream tarball itself.
    inner=$(find "$work" -name 'pjproject-*.tar.*' -type f | head -n1)
    [ -n "$inner" ] || die "no pjproject tree in $orig_tar"
    mkdir -p "$work/inner"
    tar -xf "$inner" -C "$work/inner"
    src=$(find "$work/inner" -maxdepth 2 -name aconfigure -printf '%h\n' | head -n1)
fi
[ -n "$src" ] || die "no pjproject tree in $orig_tar"
grep -q 'PJ_VERSION_MINOR  *:= *12' "$src/version.mak" || die "unexpected pjproject version in $src"

# Debian's own fixes to the pjproject tree (security patches) come first.
tar -xJf "$debian_tar" -C "$work" debian/patches
if [ -f "$work/debian/patches/series" ]; then
    while read -r name _; do
        case "$name" in '' | '#'*) continue ;; esac
        p="$work/debian/patches/$name"
        grep -q '^+++ .*tarballs-unpacked/pjproject-' "$p" || continue
        if grep '^+++ ' "$p" | grep -qv 'tarballs-unpacked/pjproject-'; then
            die "Debian patch $name touches more than pjproject"
        fi
        say "applying Debian's $name"
        patch -d "$src" -p6 --batch --forward --quiet <"$p" >&2
    done <"$work/debian/patches/series"
fi

for p in "${patches[@]}"; do
    say "applying $(basename "$p")"
    patch -d "$src" -p1 --batch --forward --quiet <"$p" >&2
done
cp "$here/config_site.h" "$src/pjlib/include/pj/config_site.h"

say "configuring"
(cd "$src" && CFLAGS="$cflags" CXXFLAGS="$cflags" ./aconfigure --prefix="$prefix" "${configure_flags[@]}") \
    >"$work/configure.log" 2>&1 || {
    tail -n 30 "$work/configure.log" >&2
    die "configure failed"
}

# The libraries and the sample user agent only: the stack's own tests and samples
# would double the time.
say "building with $(nproc) jobs"
(cd "$src" && make -j"$(nproc)" lib && make -j"$(nproc)" -C pjsip-apps/build pjsua) >"$work/build.log" 2>&1 || {
    grep -m 20 -E 'error|Error' "$work/build.log" >&2 || tail -n 30 "$work/build.log" >&2
    die "build failed"
}

stage="$work/stage"
(cd "$src" && make install DESTDIR="$stage") >"$work/install.log" 2>&1 || {
    tail -n 30 "$work/install.log" >&2
    die "install failed"
}
# pjproject's own sample user agent, for side-by-side measurements.
mkdir -p "$stage$prefix/bin"
cp "$src"/pjsip-apps/bin/pjsua-* "$stage$prefix/bin/pjsua"
cp "$work/configure.log" "$work/build.log" "$stage$prefix/"
echo "$source_package $source_version" >"$stage$prefix/SOURCE"
touch "$stage$prefix/.complete"

rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
say "installed in $prefix after $(($(date +%s) - started)) s"
echo "$prefix"
