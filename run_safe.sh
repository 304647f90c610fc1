#!/bin/sh
# Starts QuillFern Core with the default window layout (safe mode).
here=$(dirname "$0")
QUILLFERN_SAFE_MODE=1 exec "$here/quillfern" "$@"
