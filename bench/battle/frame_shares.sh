#!/usr/bin/env bash
# Where a fighting frame goes: runs the frame cost bench under callgrind (the
# timed frames only, navigation tiles built on the game thread so that they are
# counted) and prints the instructions per frame, the share of each part (our
# engine and game code, Bullet, Detour, Recast, the C and C++ runtime) and the
# functions that cost most by their own instructions.
#
#   bench/battle/frame_shares.sh BUILD_DIR [UNITS]     (UNITS: 60 or 300, default 300)
set -euo pipefail
build=${1:?usage: frame_shares.sh BUILD_DIR [UNITS]}
units=${2:-300}
bench="$build/bench/battle/frame_cost_bench"
[ -x "$bench" ] || { echo "frame_shares.sh: $bench not found (build the bench first)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "frame_shares.sh: valgrind is not installed" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.out" \
    "$bench" --one-builder --benchmark_filter="Fighting.*/$units/" >"$out/log" 2>&1
frames=$(sed -n 's/.*iterations:\([0-9]*\).*/\1/p' "$out/log" | head -1)
callgrind_annotate --threshold=100 "$out/cg.out" 2>/dev/null | awk -v frames="${frames:-300}" -v units="$units" '
    /^ *[0-9,]+ \(/ {
        n = $1; gsub(",", "", n); obj = $NF
        if (obj !~ /^\[/) next
        if (obj ~ /Bullet|LinearMath/) k = "Bullet"
        else if (obj ~ /Detour/) k = "Detour"
        else if (obj ~ /Recast/) k = "Recast"
        else if (obj ~ /frame_cost_bench/) k = "our code"
        else if (obj ~ /libc|libstdc|libm|libgcc|ld-linux/) k = "C/C++ runtime"
        else k = "other"
        s[k] += n; t += n
    }
    END {
        printf "fighting frame, %d units: %.2f M instructions per frame\n", units, t / frames / 1e6
        for (k in s) if (100 * s[k] / t >= 0.05) printf "  %5.1f %%  %s\n", 100 * s[k] / t, k
    }' | { read -r head; echo "$head"; sort -rn; }
echo "top functions (own instructions):"
callgrind_annotate "$out/cg.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n '2,13p' | sed -E 's/ \[[^]]*\]$//; s/\(([^()]|\([^()]*\))*\)$//' | cut -c1-110
