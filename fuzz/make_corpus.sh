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
# The console's byte stream: lines, Tab, history, telnet commands and escapes.
printf 'help wait\r\x1b[A\recho "a b"\\ c\rwa\t\tt\t\x7f\x7fui Main 2\r' | seed console lines_and_keys.bin
printf '\xff\xfd\x01\xff\xfb\x03press enter 3\r\0mash keyboard 5\r\x1bOA\x1b[1;5Cclick at 10 -20 for 0.5\r' | seed console telnet_and_keys.bin
printf 'type "Ab\\r"\rlabel "step 1" 2\rscreenshot shots/a\rreplay x.ixn\rscript s.txt\r# a comment\r' | seed console commands.bin

# Scripts: an end-to-end run's script, and loading a script by a line.
seed script network_install.txt <tests/e2e/runs/01_network_install.txt
printf 'I\n1000\nCLI_SCRIPT\n# loads itself once more: refused\ntest t\nscript script.txt\nend\nquit\n' | seed script loads_itself.txt

# Recordings: a click and a key, with the header the recorder writes.
printf 'I\n1 Version\n########### SET START STATE ###########\n########### LIST INTERACTIONS ###########\n# FORMAT:\n3 0 2 2 (400 300 )\n3 1 0 3 (400 300 0 )\n3 3 1 3 (400 300 0 )\n3 5 4 3 (97 65 8 )\n3 6 5 3 (97 65 16 )\n3 7 3 4 (10 20 0 -2 )\n' \
  | seed replay click_and_key.ixn

# Images: small PNG and BMP files of each colour type, and DDS headers.
python3 - "$corpus" <<'PY'
import os, struct, sys, zlib
corpus = sys.argv[1]
os.makedirs(os.path.join(corpus, "images"), exist_ok=True)
def put(name, data):
    with open(os.path.join(corpus, "images", name), "wb") as f:
        f.write(data)
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
def png(w, h, colour, depth, rows, extra=b""):
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)) + extra
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
put("rgba_2x2.png", png(2, 2, 6, 8, [bytes(range(8)), bytes(range(8, 16))], chunk(b"tEXt", b"comment\0NORMAL_SEPARATE_ALPHA")))
put("grey_3x1.png", png(3, 1, 0, 8, [b"\x00\x80\xff"], chunk(b"gAMA", struct.pack(">I", 45455))))
put("palette_2x1.png", png(2, 1, 3, 8, [b"\x00\x01"], chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00") + chunk(b"tRNS", b"\x80")))
def bmp(w, h, rows):
    data = b"".join(r + b"\0" * ((4 - len(r) % 4) % 4) for r in rows)
    return (b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data)
put("rgb_2x2.bmp", bmp(2, 2, [b"\x00\x00\xff\x00\xff\x00", b"\xff\x00\x00\xff\xff\xff"]))
def dds(flags, fourcc, w, h, header_flags, caps, data):
    h_ = bytearray(128)
    h_[0:4] = b"DDS "
    struct.pack_into("<IIII", h_, 4, 124, header_flags, h, w)
    struct.pack_into("<II", h_, 76, 32, flags)
    h_[84:88] = fourcc
    struct.pack_into("<I", h_, 108, caps)
    return bytes(h_) + b"\x5a" * data
put("dxt1_4x4.dds", dds(0x4, b"DXT1", 4, 4, 0x20000, 0x400000, 8 + 8 + 8))
put("rgb_2x2.dds", dds(0x40, b"\0\0\0\0", 2, 2, 0, 0, 12))
PY

# Text through the fonts and an edit field: width byte, mode byte, then the text.
printf '\x40\x01Hello, world.\nA second line that wraps at the width, \xe4\xb8\xad\xe6\x96\x87 and \xc3\xa9\t\xff\xfe end' | seed text mixed.bin
printf '\x08\x05\xe2\x80\x8b\x1c\x1d\x1e\x1fzero-width\r\nand lines\x7f\x08' | seed text narrow_and_controls.bin

# The locale environment: LANGUAGE, LC_ALL, LC_MESSAGES and LANG, NUL between.
printf 'fr:de\000\000\000ja_JP.UTF-8' | seed locale language_list.bin
printf '\000C.UTF-8\000pt_BR@euro\000zh_CN.GB18030' | seed locale lc_all.bin

# Installation-folder texts of the command line.
printf 'SCNUPG/home/u/Kestrion 11/' | seed folder_text scenery_upgrade.txt
printf 'BTA/home/u/Kestrion 11/Kestrion' | seed folder_text beta_executable.txt
printf '/home/u/%%1:x%% and %%2:y%%/' | seed folder_text placeholders.txt

du -sh "$corpus"
