#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tools on a full disk (a tmpfs of 100 KiB): every write that fails is status 1 with the
# reason, and nothing is left behind as if complete: no video, no WAVE file, no module, and no
# folder of frames that the run made. Needs a tmpfs of its own, mounted in a mount namespace of
# its own (as root, or in a user namespace where the machine allows one); skipped elsewhere.
set -uo pipefail
bin=$1

if [ -z "${QUOR_FULL_DISK_NS:-}" ]; then
  # A namespace of our own: the mount goes away with the test, however it ends.
  for how in "-m" "-r -m"; do
    # shellcheck disable=SC2086
    if unshare $how --propagation private true 2>/dev/null; then
      # shellcheck disable=SC2086
      QUOR_FULL_DISK_NS=1 exec unshare $how --propagation private bash "$0" "$@"
    fi
  done
  echo "skipped: no mount namespace here (unshare -m needs root or user namespaces)"
  exit 77
fi

. "$(dirname "$0")/lib.sh"
d=$QUOR_TMP
full=$d/full
mkdir "$full"
if ! mount -t tmpfs -o size=100k tmpfs "$full" 2>"$d/mount.err"; then
  echo "skipped: cannot mount a small tmpfs here: $(cat "$d/mount.err")"
  exit 77
fi
trap 'umount "$full" 2>/dev/null; cleanup' EXIT
enospc="No space left on device"

# Fills what is left of the tmpfs, so that the next write fails.
fill() { cat /dev/zero >"$full/fill" 2>/dev/null; }
# empty: nothing in the tmpfs but what a test put there on purpose.
empty() { rm -rf "${full:?}"/* "${full:?}"/.[!.]* 2>/dev/null; }

echo "-- quor-frames --video: .mp4 (its index pass) and .mkv, nothing left"
for name in a.mp4 a.mkv; do
  empty
  "$bin/quor-frames" --video "$full/$name" --seconds 5 2>"$d/err"; rc=$?
  [ $rc -eq 1 ] || fail "--video $name on a full disk: status $rc"
  head -n 1 "$d/err" | grep -q "^quor-frames: $full/$name: ffmpeg " && grep -q "$enospc" "$d/err" ||
    fail "--video $name on a full disk: $(cat "$d/err")"
  [ -z "$(ls -A "$full")" ] || fail "--video $name on a full disk left $(ls -A "$full")"
done
# A small capture that fits is whole (the tmpfs is not the fault).
empty
"$bin/quor-frames" --video "$full/small.mkv" --seconds 0.1 || fail "--video of 0.1 s into the tmpfs"
ffprobe -v error "$full/small.mkv" || fail "the small capture does not decode"

echo "-- quor-frames --out: the folder it made is gone again, one that was there stays"
empty
fill
"$bin/quor-frames" --frames 1 --out "$full/fr" 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && grep -q "^quor-frames: $full/fr/frame_00001.png: cannot write: $enospc" "$d/err" ||
  fail "--out on a full disk: status $rc, $(cat "$d/err")"
[ "$(ls -A "$full")" = fill ] || fail "--out on a full disk left $(ls -A "$full")"
# Room for some frames only: those written by the failed run go too, what was there stays.
empty
mkdir "$full/old"
echo mine >"$full/old/notes.txt"
head -c $((60 * 1024)) /dev/zero >"$full/fill"
"$bin/quor-frames" --frames 1-20 --out "$full/old" 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && grep -q "cannot write: $enospc" "$d/err" || fail "--out into a folder that fills: status $rc, $(cat "$d/err")"
[ "$(ls -A "$full/old")" = notes.txt ] && [ "$(cat "$full/old/notes.txt")" = mine ] ||
  fail "a failed --out into a folder that was there left $(ls -A "$full/old")"

echo "-- quor-xm render and quor-xm-modules: one message with the reason"
empty
"$bin/quor-xm-modules" "$d/mods" || fail "quor-xm-modules into a folder with room"
fill
"$bin/quor-xm" render "$d/mods/song8.xm" -o "$full/x.wav" --blocks 10 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: $full/x.wav: cannot write: $enospc" ] ||
  fail "render on a full disk: status $rc, $(cat "$d/err")"
"$bin/quor-xm-modules" "$full/m" 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(wc -l <"$d/err")" -eq 1 ] && grep -q "^quor-xm-modules: $full/m/[a-z0-9_]*\.xm: cannot write: $enospc\$" "$d/err" ||
  fail "quor-xm-modules on a full disk: status $rc, $(cat "$d/err")"
[ -z "$(find "$full" -name '*.part')" ] || fail "temporary files left: $(find "$full" -name '*.part')"
echo ok
