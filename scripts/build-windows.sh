#!/usr/bin/env bash
# Cross-builds the Windows program from this Debian machine: build-windows/ ends up holding
# tolva.exe beside copies of public/ and assets/, and build-windows-installer/ the installer
# Tolva-Setup-<version>.exe made from that folder with NSIS, which is what a shop PC gets.
#
# Everything comes from Debian's archive. The compiler is mingw-w64; the libraries with code
# of their own (SQLite, zlib, libpng, libqrencode, OpenSSL) are built once for the target from
# Debian's source packages into a cache outside the working copy and reused afterwards; the
# header-only ones (nlohmann-json, CLI11, spdlog with fmt, cpp-httplib) are used as Debian
# ships them. GoogleTest is built the same way for the Windows test programs.
#
#   TOLVA_WINDOWS_DEPS   the dependency cache (default ~/.cache/tolva-windows-deps)
#   TOLVA_WINDOWS_JOBS   parallel jobs (default: the number of cores, at most 8)
#   TOLVA_WINDOWS_TESTS  "0" skips building the Windows test programs (default "1")
#
# Each library's stamp in the cache records the Debian source version it was built from and the
# newest version Debian offered then; when Debian offers a newer one (a security release, say),
# that library alone is fetched and built again. The versions are written to
# $CACHE/prefix/versions.txt, printed, and compiled into the program (its --version and the
# version resource). A library is one line of LIBRARIES below: its name, its Debian source
# package and the recipe function that builds it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

HOST=x86_64-w64-mingw32
CACHE=${TOLVA_WINDOWS_DEPS:-$HOME/.cache/tolva-windows-deps}
PREFIX=$CACHE/prefix
jobs=${TOLVA_WINDOWS_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"

step() { printf '\n== %s\n' "$*"; }

# ---- Debian packages: the cross compiler, Wine for the tests, the native tools the source
# builds run, and the header-only libraries.
PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 nsis xvfb xauth xdotool x11-apps netpbm curl dpkg-dev make cmake perl tcl
  nlohmann-json3-dev libcli11-dev libspdlog-dev libfmt-dev libcpp-httplib-dev googletest
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "Installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends "${missing[@]}"
fi
# The posix thread model gives std::thread and std::mutex through winpthreads.
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix

# ---- Source packages. apt needs a deb-src entry for each Debian archive the machine already
# installs from; it is written once, beside the machine's own entries.
SRC_LIST=/etc/apt/sources.list.d/tolva-deb-src.sources
have_deb_src() { apt-get source --print-uris -qq zlib >/dev/null 2>&1; }
add_deb_src() {
  step "Adding the Debian source entries ($SRC_LIST)"
  local tmp; tmp=$(mktemp)
  {
    echo "# Source packages of the Debian archives above, for the Windows cross-build of Tolva."
    # deb822 stanzas of Debian's own archives, with Types turned into deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ "$f" = "$SRC_LIST" ] && continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
        /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian\.org/ {
          out = ""; n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            if (lines[i] ~ /^#/) continue
            if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
            out = out lines[i] "\n"
          }
          printf "%s\n", out
        }' "$f"
    done
    # One-line entries of sources.list, converted to the same form.
    if [ -f /etc/apt/sources.list ]; then
      awk '$1 == "deb" && $0 ~ /debian\.org/ {
          sub(/^deb[ \t]+/, ""); opts = ""
          if ($1 ~ /^\[/) { opts = $1; sub(/^\[[^]]*\][ \t]+/, "") }
          uri = $1; suite = $2; comps = ""
          for (i = 3; i <= NF; i++) comps = comps (i > 3 ? " " : "") $i
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uri, suite, comps
          if (opts ~ /signed-by=/) { s = opts; sub(/.*signed-by=/, "", s); sub(/[] ].*/, "", s); printf "Signed-By: %s\n", s }
          printf "\n"
        }' /etc/apt/sources.list
    fi
  } > "$tmp"
  if ! grep -q "^Types: deb-src" "$tmp"; then
    echo "No Debian archive found among the apt sources; cannot fetch source packages." >&2
    exit 1
  fi
  $SUDO install -m 0644 "$tmp" "$SRC_LIST"
  rm -f "$tmp"
  $SUDO apt-get update -qq
}

# Unpacks a Debian source package (with Debian's patches applied) into $CACHE/src/<name> and
# prints the unpacked tree. The archive's newest version comes first; when a mirror lacks one
# of its files, the older versions that the archive still lists are tried in turn. When no
# version is complete, the upstream tarball of the newest one that is there is unpacked on its
# own (checked against the hash apt knows) and the missing Debian part is reported.
fetch_source() {
  local package=$1 offered=$2
  local dir=$CACHE/src/$package
  if [ "$(cat "$dir/.unpacked" 2>/dev/null)" != "$offered" ]; then
    have_deb_src || add_deb_src >&2
    step "Fetching the Debian source package $package" >&2
    local versions version ok=""
    versions=$(source_versions "$package")
    for version in $versions; do
      rm -rf "$dir"; mkdir -p "$dir"
      if (cd "$dir" && apt-get source -qq "$package=$version" >/dev/null 2>"$dir/.apt-errors"); then
        ok=$version; break
      fi
      echo "  $package $version: not complete on this mirror" >&2
    done
    if [ -z "$ok" ]; then
      for version in $versions; do
        rm -rf "$dir"; mkdir -p "$dir"
        local uri name size hash tarball=""
        while read -r uri name size hash; do
          case "$name" in *.orig.tar.*[!c]) ;; *) continue ;; esac
          /usr/lib/apt/apt-helper download-file "${uri//\'/}" "$dir/$name" "$hash" >/dev/null 2>&1 && tarball=$name
        done < <(apt-get source --print-uris -qq "$package=$version" 2>/dev/null)
        if [ -n "$tarball" ]; then
          tar -xf "$dir/$tarball" -C "$dir"
          echo "  WARNING: $package $version: Debian's own changes are missing on this mirror; built from the upstream tarball" >&2
          ok="$version (upstream tarball only)"; break
        fi
      done
    fi
    [ -n "$ok" ] || { echo "Cannot fetch the source package $package from the configured Debian mirrors." >&2; exit 1; }
    echo "  $package $ok" >&2
    echo "$ok" > "$dir/.version"
    echo "$offered" > "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# The source versions of a package that the archive lists, newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u -V -r
}

# apt's view of the archive is refreshed when it is over a day old, so that a newer source
# version is seen at all.
refresh_apt_index() {
  local newest; newest=$(find /var/lib/apt/lists -maxdepth 1 -name '*Sources*' -mtime -1 -print -quit 2>/dev/null)
  [ -n "$newest" ] && return 0
  step "Refreshing apt's package lists (over a day old)"
  $SUDO apt-get update -qq -o DPkg::Lock::Timeout=600 || echo "  apt-get update failed; using the lists as they are" >&2
}

# Runs one library's build in a scratch copy of its source tree, unless its stamp says that
# the cache already holds it. A failed build leaves no stamp, so the next run starts it anew.
build_once() {
  local name=$1 package=$2 recipe=$3
  local recipe_arguments=("${@:4}")
  have_deb_src || add_deb_src
  local offered; offered=$(source_versions "$package" | head -n 1)
  # The stamp: "<package> <built version> (newest offered: <version>)". Where the mirror could
  # not give the newest version whole, an older one was built; that is tried again once a day.
  local stamp; stamp=$(cat "$PREFIX/.built-$name" 2>/dev/null || true)
  if [ -n "$stamp" ] && { [ -z "$offered" ] || [[ "$stamp" == *"(newest offered: $offered)" ]]; }; then
    local built=${stamp#* }; built=${built% (newest offered:*}
    [ -z "$offered" ] || [ "$built" = "$offered" ] && return 0
    if [ -z "$(find "$PREFIX/.built-$name" -mtime +0 2>/dev/null)" ]; then
      echo "  WARNING: $name is built from $package $built; Debian's newest, $offered, was not complete on this mirror (tried again after a day)"
      return 0
    fi
    rm -f "$CACHE/src/$package/.unpacked"
  fi
  [ -n "$stamp" ] && echo "  $name: Debian offers $package $offered (cache: ${stamp#* }); building it again"
  local source; source=$(fetch_source "$package" "$offered")
  step "Building $name for $HOST (cached in $CACHE until Debian offers a newer $package)"
  local work=$CACHE/work/$name
  rm -rf "$work"; mkdir -p "$work" "$PREFIX/include" "$PREFIX/lib"
  cp -a "$source/." "$work/"
  (cd "$work" && "$recipe" "${recipe_arguments[@]}") > "$CACHE/work/$name.log" 2>&1 || {
    echo "Building $name failed; the end of $CACHE/work/$name.log:" >&2
    tail -n 40 "$CACHE/work/$name.log" >&2
    exit 1
  }
  echo "$package $(cat "$CACHE/src/$package/.version") (newest offered: $offered)" > "$PREFIX/.built-$name"
  rm -rf "$work"
}

recipe_zlib() {
  CHOST=$HOST CC=$CC AR=$HOST-ar RANLIB=$HOST-ranlib ./configure --static --prefix="$PREFIX"
  make -j"$jobs" libz.a
  cp zlib.h zconf.h "$PREFIX/include/"
  cp libz.a "$PREFIX/lib/"
}

recipe_libpng() {
  ./configure --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
    CC=$CC CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
  make -j"$jobs" libpng16.la
  make install
}

recipe_qrencode() {
  ./configure --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static --without-tools CC=$CC
  make -j"$jobs" libqrencode.la
  make install
}

# Debian's own compile options, so the Windows database engine behaves like the Linux one.
# The amalgamation is generated on this machine first (that step needs tclsh), then compiled
# for the target.
recipe_sqlite() {
  ./configure >/dev/null
  make sqlite3.c
  $CC -O2 -fno-strict-aliasing \
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 \
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB \
    -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION \
    -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 \
    -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 \
    -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB \
    -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -c sqlite3.c -o sqlite3.o
  $HOST-ar rcs libsqlite3.a sqlite3.o
  cp sqlite3.h sqlite3ext.h "$PREFIX/include/"
  cp libsqlite3.a "$PREFIX/lib/"
}

recipe_openssl() {
  ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$HOST- \
    --prefix="$PREFIX" --libdir=lib --openssldir="$PREFIX/ssl" CC=gcc-posix CXX=g++-posix
  make -j"$jobs" build_libs
  make install_dev
}

# A library with a CMake build, static, found by later ones under $PREFIX; the arguments are its
# own CMake options (a line of LIBRARIES passes them after the recipe's name).
recipe_cmake() {
  cmake -S . -B out -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTOLVA_WINDOWS_DEPS="$CACHE" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build out -j"$jobs"
  cmake --install out
}

# GoogleTest as Debian ships its source in the googletest package.
recipe_googletest() {
  cmake -S . -B out -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  cmake --build out -j"$jobs"
  cmake --install out
}

build_googletest_once() {
  [ -f "$PREFIX/.built-googletest" ] && return 0
  step "Building GoogleTest for $HOST (once; cached in $CACHE)"
  local work=$CACHE/work/googletest
  rm -rf "$work"; mkdir -p "$work"
  cp -a /usr/src/googletest/. "$work/"
  (cd "$work" && recipe_googletest) > "$CACHE/work/googletest.log" 2>&1 || {
    echo "Building GoogleTest failed; the end of $CACHE/work/googletest.log:" >&2
    tail -n 40 "$CACHE/work/googletest.log" >&2
    exit 1
  }
  dpkg-query -W -f='${Version}\n' googletest > "$PREFIX/.built-googletest"
  rm -rf "$work"
}

# The compiled libraries, one a line: name in the cache, Debian source package, recipe and the
# recipe's arguments. A library with a CMake build needs only its line, for example
#   "libzip libzip recipe_cmake -DENABLE_BZIP2=OFF -DBUILD_TOOLS=OFF"
# (and its imported target in cmake/windows-deps.cmake).
LIBRARIES=(
  "zlib zlib recipe_zlib"
  "libpng libpng1.6 recipe_libpng"
  "qrencode qrencode recipe_qrencode"
  "sqlite sqlite3 recipe_sqlite"
  "openssl openssl recipe_openssl"
  "libzip libzip recipe_cmake -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DBUILD_OSSFUZZ=OFF"
  "libxlsxwriter libxlsxwriter recipe_cmake -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF"
)

started=$(date +%s)
have_deb_src || add_deb_src
refresh_apt_index
for library in "${LIBRARIES[@]}"; do
  # shellcheck disable=SC2086
  build_once $library
done
[ "${TOLVA_WINDOWS_TESTS:-1}" = 0 ] || build_googletest_once

# cpp-httplib: Debian's development package holds only the declarations of its compiled
# library; the same release's source package has the whole header, which Windows compiles in.
httplib_offered=$(source_versions cpp-httplib | head -n 1)
if [ ! -f "$PREFIX/include/httplib.h" ] || ! grep -qxF "cpp-httplib $httplib_offered" "$PREFIX/.built-httplib" 2>/dev/null; then
  httplib_source=$(fetch_source cpp-httplib "$httplib_offered")
  cp "$httplib_source/httplib.h" "$PREFIX/include/httplib.h"
  echo "cpp-httplib $(cat "$CACHE/src/cpp-httplib/.version")" > "$PREFIX/.built-httplib"
fi
# The header-only libraries as Debian installs them, seen through a folder of their own so the
# cross compiler never searches the machine's /usr/include.
mkdir -p "$CACHE/debian-headers"
for h in nlohmann CLI spdlog fmt; do
  ln -sfn "/usr/include/$h" "$CACHE/debian-headers/$h"
done
deps_seconds=$(( $(date +%s) - started ))

# The versions inside the program: the compiled libraries from their stamps, the header-only
# ones as installed.
{
  for library in "${LIBRARIES[@]}"; do
    name=${library%% *}
    stamp=$(cat "$PREFIX/.built-$name"); echo "${stamp% (newest offered:*}"
  done
  cat "$PREFIX/.built-httplib"
  for p in nlohmann-json3-dev libspdlog-dev libfmt-dev libcli11-dev; do
    echo "$p $(dpkg-query -W -f='${Version}' "$p")"
  done
  echo "mingw-w64 gcc $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)"
} > "$PREFIX/versions.txt"
step "Library versions (Debian source packages)"
sed 's/^/  /' "$PREFIX/versions.txt"

# -O2 as the Linux build has it (without its debug information, which would make the program
# several times larger).
step "Building tolva.exe"
cmake -S . -B build-windows-tree -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTOLVA_WINDOWS_DEPS="$CACHE" \
  -DTOLVA_WINDOWS_TESTS=$([ "${TOLVA_WINDOWS_TESTS:-1}" = 0 ] && echo OFF || echo ON) >/dev/null
cmake --build build-windows-tree -j"$jobs"

# The folder for the shop PC: the program beside the pages and assets it serves.
rm -rf build-windows
mkdir -p build-windows
cp build-windows-tree/tolva.exe build-windows/
cp -a public assets build-windows/

# The installer for the shop PC (packaging/windows/tolva.nsi), named as the update expects it.
version=$(sed -n 's/.*APP_VERSION = "\([^"]*\)".*/\1/p' src/common/settings.h)
step "Building the installer Tolva-Setup-$version.exe"
mkdir -p build-windows-installer
rm -f build-windows-installer/Tolva-Setup-*.exe
makensis -V2 -DVERSION="$version" -DSOURCE="$repo/build-windows" \
  -DOUTFILE="$repo/build-windows-installer/Tolva-Setup-$version.exe" packaging/windows/tolva.nsi
total_seconds=$(( $(date +%s) - started ))
echo
echo "Windows folder: $repo/build-windows (tolva.exe, public/, assets/)"
echo "Installer: $repo/build-windows-installer/Tolva-Setup-$version.exe"
echo "Dependencies: ${deps_seconds}s, all: ${total_seconds}s"
