#!/usr/bin/env bash
# Fetches the Debian 11 root that the portable wheel is built against
# (cmake/portable/toolchain.cmake): its C library, glibc 2.31, with headers
# and start files, the kernel headers, and GCC 10's OpenMP runtime and
# libgcc_s. The packages come by name through apt, from the Debian mirror
# that this machine's apt already uses, with an apt configuration of their
# own (the system's apt state is neither read for packages nor changed), and
# are unpacked under the cache folder, outside the checkout. Prints the root's
# path. When the packages cannot be had it says so and why, and exits with 1.
#
#   VORTA_GLIBC_ROOT_CACHE=DIR   cache folder (default ~/.cache/vorta-native)
#   VORTA_DEBIAN_MIRROR=URL      mirror to fetch from (default: the system's)
set -euo pipefail

release=bullseye
packages=(libc6 libc6-dev linux-libc-dev libgomp1 libgcc-s1)
cache=${VORTA_GLIBC_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorta-native}
root=$cache/debian-11-root

fail() {
    echo "old glibc root: $*" >&2
    exit 1
}

mkdir -p "$cache" || fail "cannot make the cache folder $cache"
# One fetch at a time per cache.
exec 9>"$cache/lock"
flock 9
if [[ "$(head -n 1 "$root/.complete" 2>/dev/null)" == "${packages[*]}" ]]; then
    echo "$root"
    exit 0
fi

# The first mirror of this machine's own Debian release in its apt sources.
system_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n "$codename" ]] || return 1
    {
        # One-line sources: deb [options] URI SUITE COMPONENTS...
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -E 's/\[[^]]*\]//' | awk -v c="$codename" '$1 == "deb" && $3 == c { print $2 }'
        # deb822 sources: a stanza's URIs and Suites fields.
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v c="$codename" '
            /^[ \t]*$/ { if (found) print uri; uri = ""; found = 0; next }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == c) found = 1 }
            END { if (found) print uri }'
    } | head -n 1 | grep .
}

command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null ||
    fail "apt-get and dpkg-deb are needed to fetch Debian's packages"
mirror=${VORTA_DEBIAN_MIRROR:-$(system_mirror)} ||
    fail "no Debian mirror found in this machine's apt sources (set VORTA_DEBIAN_MIRROR)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -f "$keyring" ]] || fail "$keyring is missing (Debian's debian-archive-keyring package)"

apt=$cache/apt
rm -rf "$apt" "$root" "$root.partial"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$apt/debs"
: >"$apt/status"
echo "deb [signed-by=$keyring] $mirror $release main" >"$apt/sources.list"
opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
      -o Dir::Etc::Preferences="$apt/parts/none" -o Dir::Etc::PreferencesParts="$apt/parts"
      -o Dir::State="$apt" -o Dir::State::Lists="$apt/lists" -o Dir::State::status="$apt/status"
      -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 -o Acquire::Languages=none
      -o APT::Architecture=amd64 -o APT::Architectures::=amd64
      -o Acquire::Retries=3 -o Acquire::http::Timeout=60)
[[ "$(id -u)" == 0 ]] && opts+=(-o APT::Sandbox::User=root)

echo "fetching Debian 11's ${packages[*]} from $mirror into $cache" >&2
log=$apt/apt.log
# apt-get update exits 0 even when no list could be fetched: the list must be there.
apt-get "${opts[@]}" update >"$log" 2>&1 || true
if ! compgen -G "$apt/lists/*_Packages*" >/dev/null; then
    cat "$log" >&2
    fail "could not fetch Debian 11's package list from $mirror"
fi
if ! (cd "$apt/debs" && apt-get "${opts[@]}" download "${packages[@]}") >>"$log" 2>&1; then
    cat "$log" >&2
    fail "could not download Debian 11's ${packages[*]} from $mirror"
fi

mkdir -p "$root.partial"
for deb in "$apt"/debs/*.deb; do
    dpkg-deb -x "$deb" "$root.partial"
done
# Absolute links would point at this machine's files: they point into the root.
find "$root.partial" -type l | while read -r link; do
    target=$(readlink "$link")
    [[ "$target" == /* ]] && ln -sfnr "$root.partial$target" "$link"
done
# The link-time name of the OpenMP runtime, which only GCC's -dev package ships.
ln -sfn libgomp.so.1 "$root.partial/usr/lib/x86_64-linux-gnu/libgomp.so"
[[ -x "$root.partial/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" ]] ||
    fail "the fetched packages hold no loader"
{ echo "${packages[*]}"; (cd "$apt/debs" && ls -- *.deb); } >"$root.partial/.complete"
mv "$root.partial" "$root"
rm -rf "$apt"
echo "$root"
