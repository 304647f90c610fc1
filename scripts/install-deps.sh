#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run QuillFern Core.
# Does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ ccache make pkg-config
  # the Windows cross compiler of `make check-windows`
  g++-mingw-w64-x86-64-posix
  # Qt 6 (Core, Gui, Widgets, Test) and the offscreen/xcb platform plugins
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # the toolkit's own texts (standard buttons, its dialogs) in Japanese
  qt6-translations-l10n
  # catalogue and JSON
  libsqlite3-dev nlohmann-json3-dev
  # full Unicode case folding (search, tags)
  libicu-dev
  # MuPDF (static) and the libraries of its link line
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libjpeg-dev libfreetype-dev libharfbuzz-dev zlib1g-dev
  # OCR: the recogniser and its Japanese (horizontal, vertical) and English data;
  # the command for the benchmark's comparison
  libtesseract-dev tesseract-ocr tesseract-ocr-jpn tesseract-ocr-jpn-vert tesseract-ocr-eng
  # fonts: Japanese text and the ribbon's symbol glyphs
  fonts-noto-cjk fonts-dejavu-core fonts-symbola
  # independent PDF readers used by the tests and benchmarks
  qpdf poppler-utils mupdf-tools
  # pdf.js under node, the third reader of written annotations
  nodejs libjs-pdf
  # another producer of PDF fixtures (inline annotations, forms, bookmarks)
  python3-pikepdf
  # virtual display for running the program without a screen
  xvfb xauth
  # installing and packaging: the desktop entry check and the Debian package
  desktop-file-utils dpkg-dev file
)

# `install-deps.sh --fuzz`: also clang and its libFuzzer runtime (make fuzz).
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# npm for the pdf.js that renders pages in the tests (node 20.16 or later;
# a node from outside Debian may bring its own npm).
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

# That pdf.js, at the version of tests/support/pdfjs/package-lock.json
# (Debian's libjs-pdf lists annotations but cannot render under node).
PDFJS_DIR="$(cd "$(dirname "$0")/.." && pwd)/tests/support/pdfjs"
if [ ! -d "$PDFJS_DIR/node_modules/pdfjs-dist" ]; then
  (cd "$PDFJS_DIR" && npm ci --no-audit --no-fund) \
    || echo "pdf.js could not be installed: the tests that read with it will be skipped"
fi
