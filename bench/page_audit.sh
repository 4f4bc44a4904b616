#!/usr/bin/env bash
# What the reader keeps of many real pages, for one build of the library:
# bench/page_text_audit measures each page's print against what gumbo shows
# of the page (as the page text test does), and bench/page_words.py checks
# with html5lib that the print shows every word of the page. Run once for an
# old and once for a new library to compare them.
#
#   bench/page_audit.sh [-b BUILD] [-s SOURCE] [-o OUT] [LIST]
#     BUILD   a build folder holding libpexo.so.1 (default build/plain)
#     SOURCE  the source tree BUILD was built from (default: this one); the
#             audit tool of this tree is compiled against SOURCE's headers and
#             BUILD's library, so an old library is measured by the same tool
#     OUT     reports and prints (default build/page-audit/<BUILD's folder name>)
#     LIST    a file of page paths, one a line (default: every .html and .htm
#             under /usr/share/doc)
#
# Writes OUT/audit.txt (a line a page, and how each that differs differs),
# OUT/words.txt (the pages that lose words) and OUT/prints/, and shows the
# totals of both. An old library, from a commit's tree:
#   mkdir -p /tmp/old && git archive OLD | tar -x -C /tmp/old
#   cmake -S /tmp/old -B /tmp/old/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#       -DPEXO_BUILD_TESTS=OFF && cmake --build /tmp/old/build --target pexo
#   bench/page_audit.sh -b /tmp/old/build -s /tmp/old
#   bench/page_audit.sh
# Needs g++, gumbo (scripts/deps test) and python3-html5lib (scripts/deps bench).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

build=$here/build/plain
source=$here
out=
while getopts b:s:o: option; do
    case "$option" in
        b) build=$OPTARG ;;
        s) source=$OPTARG ;;
        o) out=$OPTARG ;;
        *) sed -n '8,15p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
list=${1:-}
build=$(cd "$build" && pwd)
source=$(cd "$source" && pwd)
out=${out:-$here/build/page-audit/$(basename "$build")}

[ -e "$build/libpexo.so.1" ] || { echo "$build holds no libpexo.so.1" >&2; exit 2; }
/usr/bin/python3 -c 'import html5lib' 2>/dev/null ||
    { echo "python3-html5lib is missing: scripts/deps bench" >&2; exit 2; }

rm -rf "$out/prints"
mkdir -p "$out/prints"
pages=$out/pages.txt
if [ -n "$list" ]; then
    cp "$list" "$pages"
else
    find /usr/share/doc \( -name '*.html' -o -name '*.htm' \) -type f | sort >"$pages"
fi

# The same flags as the library's build gives applications (64-bit file
# offsets and time); the tool's own includes come from this tree (the oracle),
# the library's from SOURCE.
read -ra gumbo_cflags <<<"$(pkg-config --cflags gumbo)"
read -ra gumbo_libs <<<"$(pkg-config --libs gumbo)"
g++ -std=c++17 -O2 -DNDEBUG -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -I"$source" \
    "$here/bench/page_text_audit.cpp" -o "$out/page_text_audit" \
    "${gumbo_cflags[@]}" -L"$build" -lpexo "${gumbo_libs[@]}" -pthread -Wl,-rpath,"$build"

"$out/page_text_audit" --details --prints "$out/prints" <"$pages" >"$out/audit.txt"
/usr/bin/python3 "$here/bench/page_words.py" "$out/prints" >"$out/words.txt"

echo "== $build ($(wc -l <"$pages") pages): $out"
sed -n '/^pages /,$p' "$out/audit.txt"
sed -n '/^pages checked/,$p' "$out/words.txt"
