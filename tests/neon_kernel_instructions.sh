#!/bin/sh
# Disassembles the functions of a binary that Highway compiled for its NEON target (namespace
# N_NEON, demangled) and fails if any of them uses an instruction of the crypto extension (aes*,
# pmull*, sha*): Highway 1.0.3 compiles NEON code with +crypto, and mandex runs that code on
# CPUs without it (the Raspberry Pi 4's Cortex-A72), so none may be there.
#   neon_kernel_instructions.sh OBJDUMP BINARY
set -eu
objdump="$1"
binary="$2"
listing="$("$objdump" -d -C "$binary")"
printf '%s\n' "$listing" | awk '
  /^[0-9a-f]+ <.*>:$/ { inside = index($0, "N_NEON::") > 0; if (inside) functions++; next }
  /^$/ { inside = 0; next }
  inside && /^ +[0-9a-f]+:\t/ {
    split($0, field, "\t"); mnemonic = field[3]; sub(/ .*/, "", mnemonic)
    instructions++
    if (mnemonic ~ /^(aes|pmull|sha)/) { print "uses " mnemonic ": " $0; bad++ }
    if (field[4] ~ /v[0-9]+\.2d/) vector++
  }
  END {
    printf "%d NEON functions, %d instructions (%d on double lanes), %d of the crypto extension\n",
           functions, instructions, vector, bad
    if (functions == 0 || vector == 0) { print "no NEON kernel found"; exit 1 }
    exit bad > 0
  }'
