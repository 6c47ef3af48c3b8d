# Sourced by the benchmarks (needs $build, $work and the array pids of the caller).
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
