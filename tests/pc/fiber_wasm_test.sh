#!/bin/sh
# Builds the fiber checks with emscripten's backend of the switch (under -sASYNCIFY, as the web
# build links) and runs them under node.
#   fiber_wasm_test.sh EMCC NODE SOURCE_DIR OUT_DIR
set -eu
emcc=$1 node=$2 src=$3 out=$4
mkdir -p "$out"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
"$emcc" -std=c++20 -O1 -fexceptions -sASYNCIFY -sSINGLE_FILE -sENVIRONMENT=node -sEXIT_RUNTIME=1 \
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror \
  -I"$src" "$src/tests/pc/fiber_wasm.cpp" "$src/pc/fiber/emscripten.cpp" -o "$out/fiber_wasm.js"
"$node" "$out/fiber_wasm.js"
