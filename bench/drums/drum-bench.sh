#!/usr/bin/env bash
# The onset detector on real drums: installs Debian's hydrogen-drumkits (and
# sox, which reads the kits' samples) when missing, builds the core alone in
# build/core-bench and runs varnel_drum_bench on the kits. Exits 1 when a
# target is missed. VARNEL_DRUM_BENCH_VERBOSE=1 adds recall by instrument.
# usage: bench/drums/drum-bench.sh [DRUMKIT_FOLDER]
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
ensure_packages hydrogen-drumkits sox
build="$VARNEL_ROOT/build/core-bench"
cmake -S "$VARNEL_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_CORE_ONLY=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" --parallel "$VARNEL_JOBS" --target varnel_drum_bench
exec "$build/bench/varnel_drum_bench" "$@"
