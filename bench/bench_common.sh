# SPDX-License-Identifier: MIT
# Sourced by the command-line benchmarks.

# need_programs SCRIPT PROGRAM...: time is installed and every PROGRAM is an executable
# file; otherwise says what is missing and exits 2.
need_programs() {
  local script=$1 program
  shift
  if [[ ! -x /usr/bin/time ]]; then
    echo "$script: /usr/bin/time is needed (apt-get install time)" >&2
    exit 2
  fi
  for program in "$@"; do
    if [[ ! -x $program ]]; then
      echo "$script: no program at $program (build it, or pass its path)" >&2
      exit 2
    fi
  done
}

# run_alternately ROUNDS WARMUP -- COMMAND... -- COMMAND...: the median wall time of each
# command in microseconds, one per line, from runs taken in turns (bench/tools/run_alternately.cpp).
median_micros() {
  "$runner" "$@" | awk '{ print $1 }'
}

# make_work_in_memory sets `work` to a new folder, removed when the script ends, in memory
# where /dev/shm allows: the files stay cached, so no run waits for a disk (a machine that
# reclaims idle pages would otherwise make some reads go to it).
make_work_in_memory() {
  if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# make_bench_image PATH PCI_AT CLI writes a 64 KiB
# image (length byte 0x80) with the three records at the end of their search window and the
# PCI data structure at PCI_AT, and lets CLI restore its checksum. PCI_AT 0xfe00 is the
# longest decode; 0x5c0, with the pointer at 0x18 leading there, is what real images look
# like (the structure within the first 2 KiB).
make_bench_image() {
  local image=$1 pci_at=$2 cli=$3
  head -c 65536 /dev/zero >"$image"
  put() { printf '%b' "$2" | dd of="$image" bs=1 seek=$(($1)) conv=notrunc status=none; }
  put 0x00 '\x55\xaa\x80'
  put 0x38 'NV-BENCH'
  put 0x54 '\x34\x12\xcd\xab'
  put 0x7c '\x20\x11\x05\x02'
  put 0xa2 'BENCH VGA BIOS\r\nVersion 1.0\r\n'
  put 0x3c0 '\x79\x00\x05\x68\x00\xed\x37'         # core clock 143.17 MHz
  put 0x3d0 '\x79\x04\x05\x68\x00\x28\x23'         # memory clock 90.00 MHz
  put 0x3e0 '\x7a\x04\x02\x10\x00\x21\x43\x65\x87' # timing word 0x87654321
  if ((pci_at < 0x10000 - 0x18)) && ((pci_at != 0xfe00)); then
    put 0x18 "$(printf '\\x%02x\\x%02x' $((pci_at & 0xff)) $((pci_at >> 8)))"
    # vendor 10DE, device 0028, length 0x18, class 030000, 128 blocks, code type 0, last image
    put "$pci_at" 'PCIR\xde\x10\x28\x00\x00\x00\x18\x00\x00\x00\x00\x03\x80\x00\x00\x00\x00\x80\x00\x00'
  else
    put "$pci_at" 'PCIR\xde\x10\x28\x00'
  fi
  "$cli" set "$image" -o "$image" # restores the checksum
  "$cli" info "$image" >/dev/null
}
