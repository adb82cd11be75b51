#!/usr/bin/env bash
# A short fuzz run: builds the libFuzzer targets (the "fuzz" preset, clang) and runs each one for a
# while on a copy of its corpus in fuzz/corpus/ (the corpus in the repository stays as it is).
# Fails when any target finds a crash, a hang or undefined behaviour; the input is kept in the
# output folder.
#   scripts/run-fuzz.sh [seconds per target, default 12]
# Settings (environment): STB_FUZZ_BUILD_DIR (default build/fuzz), STB_FUZZ_OUT (default: a new
# temporary folder), STB_JOBS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:-12}
build=${STB_FUZZ_BUILD_DIR:-$STB_ROOT/build/fuzz}
out=${STB_FUZZ_OUT:-$(mktemp -d /tmp/stb-fuzz.XXXXXX)}
targets=(number include_file install_info current_procedure legacy_procedure)

say "Building the fuzz targets in $build"
cmake --preset fuzz -S "$STB_ROOT" -B "$build" >/dev/null
cmake --build "$build" --parallel "$STB_JOBS" --target "${targets[@]/#/fuzz_}"

failed=()
for t in "${targets[@]}"; do
    corpus="$out/corpus/$t"
    mkdir -p "$corpus" "$out/artifacts/$t" "$out/tmp"
    cp -r "$STB_ROOT/fuzz/corpus/$t/." "$corpus/"
    say "fuzz_$t for ${seconds} s"
    # TMPDIR: the procedure targets make their working folder there.
    if TMPDIR="$out/tmp" "$build/fuzz/fuzz_$t" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/$t/" -print_final_stats=1 >"$out/$t.log" 2>&1; then
        grep -E '^Done|stat::number_of_executed_units|cov:' "$out/$t.log" | tail -2
    else
        failed+=("$t")
        tail -40 "$out/$t.log"
        echo "fuzz_$t FAILED; the input is in $out/artifacts/$t/"
    fi
done
rm -rf "$out/tmp"

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing found problems in: ${failed[*]} (logs and inputs in $out)"
    exit 1
fi
echo "Fuzzing found nothing (logs in $out)"
