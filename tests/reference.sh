#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pictures and the sound against their pinned digests (tests/reference.sha256): the tools of
# one build make every output once, and each output's SHA-256 must be the table's.
#
# Usage: reference.sh [--writer DIR] [--partial] BIN [RUNNER...]
#          RUNNER starts the build's programs: nothing for a native build, or e.g. wine64, node,
#          qemu-aarch64 -L /usr/aarch64-linux-gnu. The tools are BIN/quor-frames, quor-xm and
#          quor-xm-modules, each with no suffix, .exe or .js.
#          --writer DIR  the test modules from DIR/quor-xm-modules (a native build, run as it is)
#                        when BIN has no module writer of its own
#          --partial     outputs whose tool BIN lacks are reported as not checked, not failed
#        reference.sh --update BIN
#          writes the table anew from a native build's outputs. A change that moves a pixel or a
#          sample changes the table in the same commit, and the commit message says why.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
table=$here/reference.sha256
src=$(cd "$here/.." && pwd)

writer_dir="" partial=0 update=0
while [ $# -gt 0 ]; do
  case $1 in
    --writer) writer_dir=$(cd "${2:?--writer wants a folder}" && pwd) || exit 1; shift 2 ;;
    --partial) partial=1; shift ;;
    --update) update=1; shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n '/^# Usage/,/^[^#]/s/^# \{0,1\}//p' "$0" >&2; exit 2; }
# The programs run in a scratch folder of their own: absolute paths.
bin=$(cd "$1" 2>/dev/null && pwd) || { echo "FAIL: no folder $1"; exit 1; }
shift
runner=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
[ -f "$table" ] || [ $update = 1 ] || fail "no table at $table"

# tool NAME: the program's path in BIN, with whichever suffix this build gives it; empty if none.
tool() {
  local s
  for s in "" .exe .js; do
    [ -f "$bin/$1$s" ] && { echo "$bin/$1$s"; return; }
  done
}
frames_tool=$(tool quor-frames)
xm_tool=$(tool quor-xm)
writer_tool=$(tool quor-xm-modules)
writer=()
if [ -n "$writer_tool" ]; then writer=("${runner[@]}" "$writer_tool")
elif [ -n "$writer_dir" ] && [ -x "$writer_dir/quor-xm-modules" ]; then writer=("$writer_dir/quor-xm-modules")
fi

# The outputs made here: name -> digest, and the names that this build cannot make.
declare -A got=()
declare -A missing=()
made=()  # the names in the order made, which is the table's order
made() {
  got["$1"]=$2
  made+=("$1")
}
digest_of() { cut -c1-64 "$1"; }

frame_bytes=$((640 * 480 * 4))
frames=600
second=60
# The checks' modules: one of each channel count the writer makes, the tone on the Amiga
# frequency table, a MOD and an S3M song, and an IT module with instruments and one in sample mode.
modules=(tone.xm tone_amiga.xm pass_plain.xm song4.xm song8.xm song16.xm song32.xm song4.mod s3m_song8.s3m it_instruments.it it_effects.it)

# All 600 frames in one run: the whole stream's digest, and one for each second of it, so that a
# change shows where it starts.
if [ -n "$frames_tool" ]; then
  mkfifo "$scratch/whole"
  sha256sum <"$scratch/whole" >"$scratch/whole.sum" &
  whole_pid=$!
  (cd "$scratch" && "${runner[@]}" "$frames_tool" --frames 1-$frames --raw) 2>"$scratch/frames.err" |
    tee "$scratch/whole" |
    split -b $((second * frame_bytes)) -d -a 2 --filter='sha256sum >"$FILE.sum"' - "$scratch/second."
  status=("${PIPESTATUS[@]}")
  wait $whole_pid
  [ "${status[0]}" -eq 0 ] || fail "quor-frames --frames 1-$frames --raw: status ${status[0]}: $(head -c 300 "$scratch/frames.err")"
  made "frames 1-$frames raw" "$(digest_of "$scratch/whole.sum")"
  for ((s = 0; s < frames / second; s++)); do
    f=$(printf '%s/second.%02d.sum' "$scratch" $s)
    # A short stream has fewer seconds; its missing ones show as the empty file's digest.
    [ -f "$f" ] || sha256sum </dev/null >"$f"
    made "frames $((s * second + 1))-$(((s + 1) * second)) raw" "$(digest_of "$f")"
  done

  (cd "$scratch" && "${runner[@]}" "$frames_tool" --splash 4 --raw) 2>"$scratch/splash.err" |
    sha256sum >"$scratch/splash.sum"
  status=("${PIPESTATUS[@]}")
  [ "${status[0]}" -eq 0 ] || fail "quor-frames --splash 4 --raw: status ${status[0]}: $(head -c 300 "$scratch/splash.err")"
  made "splash 4s raw" "$(digest_of "$scratch/splash.sum")"
else
  missing[frames]="no quor-frames in $bin"
  missing[splash]=${missing[frames]}
fi

# render NAME FILE ARGS...: the WAVE file of quor-xm render FILE ARGS, as the output NAME. A file
# rather than standard output: the same bytes, and the Node build's quor-xm cannot write to
# standard output (-o - fails there with "cannot create").
render() {
  local name=$1 file=$2
  shift 2
  rm -f "$scratch/render.wav"
  (cd "$scratch" && "${runner[@]}" "$xm_tool" render "$file" -o render.wav "$@") >"$scratch/render.err" 2>&1 ||
    fail "quor-xm render $file $*: status $?: $(head -c 300 "$scratch/render.err")"
  made "$name" "$(sha256sum <"$scratch/render.wav" | cut -c1-64)"
}

cp "$src/assets/song.xm" "$scratch/song.xm"
if [ -n "$xm_tool" ]; then
  render "song 30s wav" song.xm --seconds 30
  render "song one pass wav" song.xm
  # The same song at another rate, in both forms.
  render "song 30s 48k s16 wav" song.xm --seconds 30 --rate 48000
  render "song 30s 48k f32 wav" song.xm --seconds 30 --rate 48000 --format f32
else
  missing[song]="no quor-xm in $bin"
fi

if [ ${#writer[@]} -gt 0 ]; then
  "${writer[@]}" "$scratch/modules" >"$scratch/writer.err" 2>&1 || fail "quor-xm-modules: $(head -c 300 "$scratch/writer.err")"
  for m in "${modules[@]}"; do
    [ -f "$scratch/modules/$m" ] || fail "quor-xm-modules wrote no $m"
    # Another build's writer is that build's to check.
    [ -n "$writer_tool" ] && made "module $m" "$(sha256sum <"$scratch/modules/$m" | cut -c1-64)"
    [ -n "$xm_tool" ] && render "render $m one pass wav" "modules/$m"
  done
  [ -n "$writer_tool" ] || missing[module]="no quor-xm-modules in $bin; the modules come from $writer_dir"
  [ -n "$xm_tool" ] || missing[render]="no quor-xm in $bin"
else
  missing[module]="no quor-xm-modules in $bin"
  missing[render]="no quor-xm-modules in $bin"
fi

if [ $update = 1 ]; then
  [ ${#missing[@]} -eq 0 ] || fail "cannot make every output: ${missing[*]}"
  {
    echo "# SHA-256 of the programs' outputs, as tests/reference.sh makes them (reference.sh --update"
    echo "# writes this file). A change that moves a pixel or a sample changes this table in the same"
    echo "# commit, and its message says why."
    for name in "${made[@]}"; do printf '%s  %s\n' "${got[$name]}" "$name"; done
  } >"$table.part" && mv "$table.part" "$table"
  echo "wrote ${#got[@]} digests to $table"
  exit 0
fi

# Every line of the table against what was made.
bad=0 checked=0 unchecked=0
declare -A listed=()
while IFS= read -r line; do
  case $line in '#'* | '') continue ;; esac
  want=${line:0:64}
  name=${line:66}
  [[ "$want" =~ ^[0-9a-f]{64}$ && "${line:64:2}" == "  " && -n "$name" ]] || fail "malformed line in the table: $line"
  listed[$name]=1
  if [ -n "${got[$name]+set}" ]; then
    if [ "${got[$name]}" = "$want" ]; then
      echo "ok    $name"
    else
      echo "FAIL  $name: made ${got[$name]}, table $want"
      bad=$((bad + 1))
    fi
    checked=$((checked + 1))
  else
    why=${missing[${name%% *}]:-}
    [ -n "$why" ] || { echo "FAIL  $name: this script makes no such output"; bad=$((bad + 1)); continue; }
    [ $partial = 1 ] || { echo "FAIL  $name: not made: $why"; bad=$((bad + 1)); continue; }
    echo "--    $name: not checked ($why)"
    unchecked=$((unchecked + 1))
  fi
done <"$table"
for name in "${!got[@]}"; do
  [ -n "${listed[$name]+set}" ] || { echo "FAIL  $name: made here but not in the table"; bad=$((bad + 1)); }
done
echo "$checked outputs checked, $bad failed, $unchecked not checked"
[ $checked -gt 0 ] || fail "nothing was checked"
[ $bad -eq 0 ] || exit 1
