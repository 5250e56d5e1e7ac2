#!/usr/bin/env bash
# The layer check over small trees: one whose includes run down passes; a planted upward include
# and a relative include out of its folder each fail, named with the file, the include and the
# layers.
#   check_layers_test.sh <check-layers script>
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

plant() {  # plant <file> <text>
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >"$tree/$1"
}
plant foundation/strings/Text.h '#pragma once'
plant countrycodes/Country.h '#include "foundation/strings/Text.h"'
plant formserver/frame/Frame.h '#include "countrycodes/Country.h"
#include "Local.h"'
plant formserver/frame/Local.h '#pragma once'
plant bench/frame_bench.cpp '#include "formserver/frame/Frame.h"'

fail=0
expect() {  # expect <status> <text the output must hold>
  local out status=0
  out=$(bash "$check" "$tree" 2>&1) || status=$?
  if [[ $status -ne $1 || $out != *"$2"* ]]; then
    echo "FAIL: expected status $1 and \"$2\"; got status $status:"
    echo "$out"
    fail=1
  fi
}

expect 0 "check-layers: 3 includes run down the layers"

plant countrycodes/Upward.h '#pragma once

#include "formserver/frame/Frame.h"'
expect 1 'countrycodes/Upward.h:3: includes "formserver/frame/Frame.h", which runs up the layers: from layer countrycodes into layer formserver'
rm "$tree/countrycodes/Upward.h"

plant addressbook/Relative.h '#include "../countrycodes/Country.h"'
expect 1 'addressbook/Relative.h:1: includes "../countrycodes/Country.h" by a relative path out of addressbook/; name it from the repository root ("countrycodes/Country.h")'

exit $fail
