#!/usr/bin/env bash
# Regenerates the committed seed corpora under fuzz/corpus/<target>/ from the
# product generator's output (build/product-gen, built when missing), the
# translation files and small hand-written samples like those of the tests.
# CI never runs this; it uses the committed seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus=$root/fuzz/corpus
[ -x build/product-gen ] || { bash scripts/build.sh build >/dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/product-gen --out "$work/p" --seed 7 --files 20 --size 20000 >/dev/null

rm -rf "$corpus"
mkdir -p "$corpus"
seed() {  # seed TARGET NAME < bytes
  mkdir -p "$corpus/$1"
  cat >"$corpus/$1/$2"
}

# Install directories: every release and disc of the generated product.
for z in "$work"/p/dl/*/directory.txt.zip "$work"/p/disc*/*/directory.txt.zip; do
  rel=${z#"$work/p/"}
  name=$(echo "${rel%/directory.txt.zip}" | tr '/' '_')
  unzip -p "$z" directory.txt | seed install_directory "$name.txt"
done
printf 'I\n1100 Version\nINSTALLER\nDIR Global Scenery/\nFILE 8 0 5 12 6 13 1e38 1e39 GONE +30-130.dat\nFILE 64 0 0 0 0 0 -.5 nan 0123456789abcdef0123456789abcdef x.dds\n' \
  | seed install_directory sizes_and_tiles.txt
# A path without a file: a fatal alert in the program.
printf 'I\n1100 Version\nINSTALLER\nDIR a/\nFILE 0 0 0 0 0 0 1 1 GONE b/\n' | seed install_directory path_without_file.txt

# Server lists and disc markers as the lookup server and the discs hold them.
seed server_list generated.txt <"$work/p/_lookup_11_/server_list_11.txt"
printf 'I\n1100 Version\nSERVERS\nSERVER a.invalid:8080\n/x/\nA\nSERVER b.invalid\n/\nB\nENDOFLIST\n' | seed server_list two_servers.txt
for d in "$work"/p/disc*/dvd_version.txt; do
  seed disc_marker "$(basename "$(dirname "$d")").txt" <"$d"
done
printf 'I\n1100 Version\nDVD\nVERSION Kestrion_11\nLANG German\nLANG Japanese\n' | seed disc_marker names_disc_folder.txt
printf 'I\n1000 Version\nDVD\nVERSION old\n' | seed disc_marker old_format.txt
# A release folder the disc does not hold: a fatal alert in the program.
printf 'I\n1100 Version\nDVD\nVERSION missing\n' | seed disc_marker missing_folder.txt

# Data-file headers: the text headers above and binary ones.
cp "$corpus"/server_list/two_servers.txt "$corpus"/disc_marker/names_disc_folder.txt "$work/"
seed data_file_header servers.txt <"$work/two_servers.txt"
seed data_file_header disc.txt <"$work/names_disc_folder.txt"
printf 'I\n10 Version\n_lang 2\n' | seed data_file_header prefs.txt
printf 'i\001\000\000\000\003\001\002\003\004\005\006\007' | seed data_file_header binary_little.bin
printf 'a\000\000\004\114\001\377\376\375\374' | seed data_file_header binary_big.bin

# Archives: the generator's smallest downloads, and archives holding the
# decompressor target's own file names ("a.txt", "b.bin", "c.dat").
find "$work/p/dl" -name '*.zip' ! -name directory.txt.zip -size -6k | sort | head -n 6 | while read -r z; do
  seed unzip_memory "gen_$(basename "$z" | tr ' ' '_')" <"$z"
done
python3 - "$corpus" <<'PY'
import io, os, sys, zipfile
corpus = sys.argv[1]
def write(target, name, entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for n, data in entries:
            z.writestr(zipfile.ZipInfo(n, (2020, 1, 1, 0, 0, 0)), data, method)
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(buf.getvalue())
write("decompressor", "all_three.zip", [("a.txt", b"hello\n"), ("b.bin", bytes(4096)), ("c.dat", b"x" * 100)])
write("decompressor", "stored.zip", [("a.txt", b"hello\n")], zipfile.ZIP_STORED)
write("decompressor", "folder.zip", [("pack/b.bin", bytes(4096)), ("b.bin", bytes(10))])
write("unzip_memory", "nested.zip", [("dir/", b""), ("dir/sub/f.txt", b"text\n"), ("g.bin", bytes(300))])
write("unzip_memory", "stored.zip", [("a.txt", b"hello\n")], zipfile.ZIP_STORED)
PY
for z in "$corpus"/unzip_memory/*; do cp "$z" "$corpus/decompressor/$(basename "$z")"; done

# Translation files: the head of two built-in ones, and the checker's cases.
for lang in French Russian; do
  head -n 24 "resources/translations/$lang.txt" | seed translation "$lang.txt"
done
printf 'I\n900 Version\nTRANSLATION\nSTRING %%1:count%% file====%%1:count%% fichier\nPLURAL %%1:count%% files====%%1:count%% fichiers\nGENITIVE a====b\nSTRING broken\nSTRING  x ==== y \n' \
  | seed translation checker_cases.txt

# Preference files of both stores and the window layout file.
printf 'I\n1100 Version\nuuid a\\nb\\r\\nc \\ d\nP joy axis 3 4\nP joy\n# note\nk v\n' | seed sim_prefs pairs_and_values.prf
printf 'I\n1100 Version\nuuid same\nextra 1\n' | seed sim_prefs plain.prf
printf 'I\n10 Version\n_lang 2\n_get_beta 1\n_proxy_host proxy.invalid:3128\n' | seed pref_file installer.prf
printf 'I\n10 Version\nmonitor/0/0 12\nmonitor/1/2 1.5e3\nmonitor/2/1 -7\nfirst first\nA b\\nc\nA again\n' | seed pref_file typed.prf
printf 'I\n10 Version\nnum_monitors 3\nmonitor/0/m_window_bounds/0 10\nmonitor/0/m_window_bounds/1 20\nmonitor/0/m_window_bounds/2 1290\nmonitor/0/m_window_bounds/3 740\nmonitor/0/m_monitor 0\nmonitor/0/m_is_fullscreen wmgr_mode_arbitrary\nmonitor/0/m_usage wmgr_usage_unknown\nmonitor/0/m_x_res_full 1024\nmonitor/0/proj/FOVx_renopt 75.000000\nmonitor/0/proj/gradient_alpha/1/3 0.5\nmonitor/0/proj/grid_os_x/2/3 1.5\nmonitor/0/proj/grid_os_drag_dim_i 3\nmonitor/0/proj/grid_os_drag_dim_j 4\nmonitor/1/m_monitor 5\nmonitor/2/m_monitor 1\nmonitor/2/m_usage wmgr_usage_ios\n' \
  | seed window_layout three_monitors.prf

# Known installations: folders every machine has, one missing, CR LF ends.
printf '/tmp\n/usr/\n/nonexistent/kestrion\r\n\n/\n' | seed known_installs lines.txt

# Command lines: NUL bytes separate the arguments.
printf 'SCN\000/home/u/Kestrion 11/\000--lang=de\000--server=127.0.0.1:8080/dl/\000-h' | seed cmd_line argv.bin
printf -- '--version_numeric --fps_test --cmnds=all --pref:_lang=3 --ui_script=a b' | seed cmd_line one_text.bin

# Mount tables.
seed mountinfo self.txt <<'MI'
22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw
40 22 11:0 / /media/user/KESTRION\040DISC\0401 ro,nosuid shared:9 - iso9660 /dev/sr0 ro
41 22 0:50 / /mnt/back\134slash rw - tmpfs my\040tmp rw
42 22 0:51 / /media/cd rw - udf /dev/sr1 rw
43 22 0:52 / /media/cdrom rw master:3 - vfat /dev/sr2 rw
MI
du -sh "$corpus"
