# Shared set-up for the scripts: packages, build folders, parallelism.
# Sourced, not run.
set -euo pipefail

VARNEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VARNEL_JOBS="$(nproc 2>/dev/null || echo 2)"
# Build folders of several work trees share one compiler cache.
export CCACHE_BASEDIR="$VARNEL_ROOT"
# ...also the builds with debug information (the sanitizer builds), whose
# cache keys would otherwise hold the build folder's absolute path.
export CCACHE_NOHASHDIR=1

# Everything a fresh Debian 12 machine needs to build, test and run Varnel.
VARNEL_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache clang clang-format git
    libgtest-dev libgmock-dev libbenchmark-dev
    libcli11-dev nlohmann-json3-dev
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    xvfb xdotool sox lilv-utils fonts-dejavu-core
    libjack-jackd2-dev jackd2
    clang libclang-rt-14-dev
    help2man librsvg2-bin file
)

# The address + undefined-behaviour build with the fuzz targets (clang's
# libFuzzer), in build/asan: the test command and scripts/fuzz build it so.
VARNEL_ASAN_OPTIONS=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    -DVARNEL_SANITIZE=address -DVARNEL_FUZZ=ON -DVARNEL_BUILD_BENCH=OFF
)

# Only the test command needs these: Ardour, the host the built plug-ins are
# tested in (about 110 MB; installed without its recommended video tools),
# and what checks the Debian package (lintian, desktop-file-validate, man).
VARNEL_TEST_PACKAGES=(ardour lintian desktop-file-utils man-db)

# Installs the listed Debian packages that are missing; does nothing (and
# needs no network) when all are present. With --no-recommends first, the
# packages' recommended ones are left out.
ensure_packages() {
    local options=()
    if [ "${1:-}" = "--no-recommends" ]; then
        options+=(--no-install-recommends)
        shift
    fi
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q "${options[@]}" "${missing[@]}"
}

# configure_only DIR [cmake options...]: configures DIR once (again only when
# the options change).
configure_only() {
    local dir="$1"
    shift
    local stamp="$dir/.varnel-options"
    local options="$*"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
        cmake -S "$VARNEL_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@"
        echo "$options" > "$stamp"
    fi
}

# configure_build DIR [cmake options...]: configure_only, then builds DIR
# incrementally.
configure_build() {
    configure_only "$@"
    cmake --build "$1" --parallel "$VARNEL_JOBS"
}

# export_sanitizer_options: what the address and undefined-behaviour build's
# programs read at start-up. A finding ends the program with an error; the
# suppression files in tests/sanitizers/ name the framework's and the system
# libraries' known findings, each with its reason.
export_sanitizer_options() {
    local supp="$VARNEL_ROOT/tests/sanitizers"
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
}
