# Sourced by benchmark scripts. start_private_display FOLDER [SCREEN] starts an Xvfb
# of the script's own on a free display (Xvfb writes its number into
# FOLDER/display.txt), sets xvfb_pid for the script's clean-up and exports DISPLAY.
start_private_display() {
    local folder=$1 screen=${2:-1920x1080x24}
    exec 3> "$folder/display.txt"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp > /dev/null 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$folder/display.txt" ] && break; sleep 0.05; done
    [ -s "$folder/display.txt" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=:$(head -n1 "$folder/display.txt")
}
