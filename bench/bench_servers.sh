# Sourced by the benchmarks (the functions need $build of the caller): a temporary
# folder, the generated product, its servers and the checks of an install.

# bench_workspace NAME: a temporary folder $work for one run of the benchmark, removed
# on exit along with what the run started there: the servers (the array pids), the
# program (app_pid) and the display (xvfb_pid).
bench_workspace() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    pids=()
    app_pid=
    xvfb_pid=
    trap bench_cleanup EXIT
}

bench_cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}

# serve_three DIR NAME: serves the generated product in DIR from three local
# http-test-servers, each on a port of its own (their output in $work/NAME-serverI.txt,
# their pids added to pids), sets the array ports, and rewrites the product's server
# list to name all three.
serve_three() {
    local dir=$1 name=$2 i
    ports=()
    for i in 1 2 3; do
        "$build/http-test-server" --root="$dir" --port=0 > "$work/$name-server$i.txt" 2>&1 &
        pids+=($!)
    done
    for i in 1 2 3; do
        for _ in $(seq 100); do grep -q listening "$work/$name-server$i.txt" && break; sleep 0.05; done
        ports+=("$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name-server$i.txt")")
        [ -n "${ports[$((i - 1))]}" ] || { echo "server $i did not start" >&2; cat "$work/$name-server$i.txt" >&2; return 1; }
    done
    {
        printf 'I\n1100 Version\nSERVERS\nBETA kestrion11_beta\nFINAL kestrion11_final\nFULL kestrion11_full\n'
        for i in 0 1 2; do printf 'SERVER 127.0.0.1:%s\n/dl/\nServer %d\n' "${ports[$i]}" $((i + 1)); done
        printf 'ENDOFLIST\n'
    } > "$dir/_lookup_11_/server_list_11.txt"
}

# gen_install_product DIR: the install benchmark's product (2,100 downloads, about
# 1.1 GiB: plain files, single-file and folder archives), generated into DIR.
gen_install_product() {
    "$build/product-gen" --out "$1" --files 2100 --size $((1152 * 1024 * 1024)) --seed 3 > /dev/null
}

# release_md5 MANIFEST RELEASE [base]: "MD5  path" of every file an installation of the
# release holds, for md5sum -c; with base, of its base files only (no scenery tiles).
release_md5() {
    awk -v r="$2" -v base="${3:-}" '
        $1 == "RELEASE" { on = ($3 == r); next }
        on && $1 == "F" { path = $0; for (i = 0; i < 11; i++) sub(/^[^ ]* /, "", path); tiles[path] = $5 }
        on && $1 == "INSTALL" { path = $0; sub(/^INSTALL [^ ]* /, "", path); if (base == "" || tiles[path] == 0) print $2 "  " path }' \
        "$1"
}

# check_install WHO DIR MD5LIST: ends the benchmark unless DIR holds every file of the
# list with its MD5 (a wrong result has no time worth printing).
check_install() {
    (cd "$2" && md5sum --quiet -c "$3") || { echo "$1's install is not the release" >&2; exit 1; }
}

# driver_install NAME DEST MD5LIST [engine-driver options]: a fresh install of the product
# served by serve_three into DEST by engine-driver, as a user without installations
# (under "${pin[@]}" when the caller sets the array), its output in $work/NAME.out and
# its log in $work/NAME.log; ends the benchmark unless it completed with the release.
driver_install() {
    local name=$1 dest=$2 list=$3
    shift 3
    mkdir -p "$dest" "$work/$name-home/.local/share"
    HOME=$work/$name-home ${pin[@]+"${pin[@]}"} "$build/engine-driver" install --dest "$dest" \
        --lookup_host "127.0.0.1:${ports[0]}" --no_known_installs --log "$work/$name.log" "$@" > "$work/$name.out"
    grep -q '^Complete: yes' "$work/$name.out" || { cat "$work/$name.out" >&2; echo "the driver's install did not complete" >&2; exit 1; }
    check_install "the driver" "$dest" "$list"
}

# bench_load: the machine's load averages over 1, 5 and 15 minutes, as uptime shows them.
bench_load() {
    cut -d' ' -f1-3 /proc/loadavg
}

# median_min: the median and the minimum of the numbers on standard input, one a line.
median_min() {
    sort -g | awk '{ a[NR] = $1 } END { printf "%.3f %.3f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[1] }'
}

# alternate ROUNDS FIRST SECOND AFTER: runs the functions FIRST and SECOND ROUNDS times,
# FIRST ahead in odd rounds and SECOND in even ones, so that neither always runs first,
# and AFTER once each round.
alternate() {
    local round
    for round in $(seq "$1"); do
        if [ $((round % 2)) = 1 ]; then "$2"; "$3"; else "$3"; "$2"; fi
        "$4"
    done
}

# frame_floor COUNT PER_SECOND DRIVER_MEDIAN: the least time a page that takes the
# engine's results once a frame can need for COUNT results, COUNT / PER_SECOND seconds
# (32 results a frame at 30 frames a second is 960 a second), and that time as a ratio
# to the driver's median; printed as "SECONDS RATIO". It stands beside a goal and is
# never part of it.
frame_floor() {
    awk -v c="$1" -v r="$2" -v d="$3" 'BEGIN { printf "%.3f %.3f", c / r, c / r / d }'
}

# The benchmarks exit with this: 1 once a goal was missed.
bench_missed=0

# paired_report FILE LABEL OURS PEER GOAL LOAD0 LOAD1: FILE holds one line per round,
# "our seconds<TAB>the peer's seconds", the two runs of a round made one after the
# other. Prints both sides' median and minimum, the ratio of the medians and the
# median of the rounds' ratios against the goal (a ratio at most GOAL; "-" for none),
# with the load averages before and after. The goal is judged on the median of the
# rounds' ratios; a miss sets bench_missed.
paired_report() {
    local file=$1 label=$2 ours=$3 peer=$4 goal=$5 load0=$6 load1=$7
    local o p r
    o=$(cut -f1 "$file" | median_min)
    p=$(cut -f2 "$file" | median_min)
    r=$(awk -F '\t' '{ printf "%.6f\n", $1 / $2 }' "$file" | median_min)
    awk -v label="$label" -v ours="$ours" -v peer="$peer" -v o="$o" -v p="$p" -v r="${r% *}" -v goal="$goal" \
        -v n="$(wc -l < "$file")" -v l0="$load0" -v l1="$load1" 'BEGIN {
        split(o, a, " "); split(p, b, " ")
        printf "  %-15s %s median %.3f s (min %.3f), %s median %.3f s (min %.3f)\n", label, ours, a[1], a[2], peer, b[1], b[2]
        verdict = goal == "-" ? "" : sprintf(" (goal: at most %s: %s)", goal, (r <= goal + 0) ? "met" : "missed")
        printf "  %-15s ratio of the medians %.3f, median of %d rounds%s ratios %.3f%s; load %s -> %s\n", label,
            a[1] / b[1], n, "\047", r, verdict, l0, l1
        exit (goal != "-" && r + 0 > goal + 0)
    }' || bench_missed=1
}
