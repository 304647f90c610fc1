#!/usr/bin/env bash
# Compiles every source file of src/, tests/ and fuzz/ for Windows with
# the mingw-w64 cross compiler, syntax only: nothing is linked or run. Qt's
# headers are the Linux ones (they choose the platform by the compiler's own
# macros); the other libraries' headers are reached through a folder of links,
# so no header of the Linux C library is ever on the path. Quiet when every
# file compiles; otherwise stops at the first file that does not, with the
# compiler's messages. `make check-windows` runs it.
#
# Left out: bench/ (measures with getrusage and /proc) and the tests that
# play the part of the operating system themselves (POSIX_ONLY below).
#
#   scripts/check-windows.sh [FILE...]   only those files
set -euo pipefail
cd "$(dirname "$0")/.."

CXX="${WINDOWS_CXX:-x86_64-w64-mingw32-g++-posix}"
OUT="${CHECK_WINDOWS_DIR:-build-windows}"
JOBS="${JOBS:-2}"
QT=/usr/include/x86_64-linux-gnu/qt6

if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "check-windows: $CXX not found (Debian package g++-mingw-w64-x86-64-posix; scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# The third-party headers, and nothing else from /usr/include.
include="$OUT/include"
rm -rf "$include"
mkdir -p "$include"
for name in mupdf nlohmann unicode harfbuzz sqlite3.h tesseract leptonica; do
  if [ ! -e "/usr/include/$name" ]; then
    echo "check-windows: /usr/include/$name is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
  ln -s "/usr/include/$name" "$include/$name"
done

# Tests include their moc output; an empty file stands in for it.
moc="$OUT/moc"
rm -rf "$moc"
mkdir -p "$moc"
grep -rhoE '^#include "([a-z_0-9]+\.moc|moc_[a-z_0-9]+\.cpp)"' tests fuzz 2>/dev/null | cut -d'"' -f2 | sort -u \
  | while read -r name; do : >"$moc/$name"; done

# Tests that fork writers and kill them, hold flock(2) locks as another
# instance would, or set modification times to the nanosecond.
POSIX_ONLY=(tests/core/test_safe_write.cpp tests/core/test_thumbnails.cpp)

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find src tests fuzz -name '*.cpp' | sort | grep -vxF -f <(printf '%s\n' "${POSIX_ONLY[@]}"))
fi

# As Qt's own build for MinGW defines them.
FLAGS=(
  -std=c++20 -fsyntax-only -fmax-errors=20 -Wall -Wextra
  -DUNICODE -D_UNICODE -DWIN32 -DWIN64 -DMINGW_HAS_SECURE_API=1 -D_ENABLE_EXTENDED_ALIGNED_STORAGE
  -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_TESTLIB_LIB -DQT_NETWORK_LIB -DQUILLFERN_TESTS_DIR='"tests"'
  -Isrc -Itests -Ifuzz -I"$moc"
  -isystem "$include" -isystem "$include/harfbuzz" -isystem "$include/leptonica"
  -isystem "$QT" -isystem "$QT/QtCore" -isystem "$QT/QtGui" -isystem "$QT/QtWidgets" -isystem "$QT/QtTest"
  -isystem "$QT/QtConcurrent" -isystem "$QT/QtPrintSupport" -isystem "$QT/QtNetwork"
)
export CXX
export FLAGS_LINE="${FLAGS[*]}"

start=$(date +%s)

# xargs stops at the first command that exits with 255.
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$JOBS" sh -c '
  if ! out=$($CXX $FLAGS_LINE "$1" 2>&1); then
    printf "check-windows: %s does not compile for Windows:\n%s\n" "$1" "$out" >&2
    exit 255
  fi
  if [ -n "$out" ]; then
    printf "check-windows: %s compiles for Windows with warnings:\n%s\n" "$1" "$out" >&2
    exit 255
  fi' sh; then
  exit 1
fi
echo "check-windows: ${#files[@]} files compile for Windows ($(( $(date +%s) - start )) s)"
