#!/bin/sh
# The batch of eight 5 s 720 x 1280 clips (30 fps, AAC) into a 1080 x 1920 frame with a PNG mark,
# through the program's render command, against the very ffmpeg commands its --dry-run prints
# run N at once by `xargs -P N` at the niceness the program gives its own encodes. Time the two
# forms of one N with a whole-process timer, alternating, and compare pair by pair:
#
#   bench/batch_vs_xargs.sh setup              # media and the printed commands, once
#   bench/batch_vs_xargs.sh program N          # the program, N workers
#   bench/batch_vs_xargs.sh xargs N            # its printed commands, N at once
#
# CL_BENCH_DIR (default /tmp/cl-batch-vs-xargs) holds everything; CL_EDITOR is the program
# (default build/app/cadrilumen-editor).
set -eu
dir=${CL_BENCH_DIR:-/tmp/cl-batch-vs-xargs}
editor=$(realpath "${CL_EDITOR:-build/app/cadrilumen-editor}")
export QT_QPA_PLATFORM=offscreen

render() {
  "$editor" render "$dir/in" --output "$dir/out" --run-folder r --no-skip \
    --frame "$dir/frame.png" --watermark "$dir/logo.png" "$@"
}

case "${1:-}" in
setup)
  mkdir -p "$dir/in/perfil_a" "$dir/in/perfil_b"
  ffmpeg -v error -y -f lavfi -i "color=c=black:s=1080x1920,format=rgba,geq=r='40+X/10':g=80:b=160:a='if(between(X,90,989)*between(Y,340,1579),0,255)'" \
    -frames:v 1 "$dir/frame.png"
  ffmpeg -v error -y -f lavfi -i "color=c=white:s=200x100,format=rgba,geq=r=255:g=255:b=255:a=180" \
    -frames:v 1 "$dir/logo.png"
  ffmpeg -v error -y -f lavfi -i testsrc2=s=720x1280:r=30:d=5 -f lavfi -i sine=f=440:d=5 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$dir/clip.mp4"
  for i in 1 2 3 4 5 6 7 8; do
    profile=perfil_a
    [ $((i % 2)) -eq 0 ] && profile=perfil_b
    cp "$dir/clip.mp4" "$dir/in/$profile/video_$i.mp4"
  done
  # The filter graph's threads follow the workers: one list of commands per N.
  for n in 1 2 3 4; do
    render --workers "$n" --dry-run 2>/dev/null | grep -e ' -progress pipe:1 ' | tr '\n' '\0' \
      >"$dir/commands.$n"
  done
  render --workers 2 >/dev/null 2>&1  # the outputs' folders, and a first still and detection
  ;;
program)
  render --workers "$2" >/dev/null
  ;;
xargs)
  nice -n 10 xargs -0 -P "$2" -n 1 sh -c <"$dir/commands.$2" >/dev/null
  ;;
*)
  echo "usage: $0 setup | program N | xargs N" >&2
  exit 2
  ;;
esac
