#!/usr/bin/env bash
# Makes the sample film's clips under data/videos/ with the ffmpeg tool. The
# output is committed; run this again only to change the clips.
#
#   tools/make_sample_clips.sh [output folder]   (default: data/videos)
#
# Every clip is 320x180, 24 frames per second, H.264 yuv420p, with moving
# test patterns standing in for footage. An 8 pixel strip along the bottom
# carries the frame number as 8 black/white bars (bar 0 the high bit), so
# tests can tell from the pixels which frame is shown.
#
#   intro_a.mp4         6 s, a slow dark zoom into the Mandelbrot set
#   intro_b.mp4         4.5 s, drifting colour gradients
#   scene1_a.mp4        4 s, cellular life over a dim background
#   scene1_a_alpha.mp4  4 s, its alpha matte (a soft moving disc)
#   wipe_a.mp4          4 s, a test card under a wipe region
#   wipe_fog.mp4        4 s, drifting grey fog over a window
#   piano_keys.mp4      5.5 s (132 frames), 13 keys seen from above, top C
#                       first, as bands with a dark line along the top of
#                       each; the black keys (2, 4, 6, 9, 11) are dark. A key
#                       changes over its press frames (key 0: 2-6, ... key
#                       12: 122-124): a white key darkens, a black one lightens
#   s002/s002_0010_a.mp4  4 s, the lighthouse: a slow colour spiral
#   s003/s003_0010_a.mp4  4 s, the village: a cellular automaton scrolling up
#                       (both fetched "odr" and "url" by the registry; this
#                       platform declines those and opens the files here)
#   credits.mp4         86 s, the ending's credits rolling up over a dark
#                       background, as long as the credits run before their
#                       exit prompt
#   scrub_lighthouse.mp4, pan_wide.mp4: see the clips the viewer drives, below
set -euo pipefail

out=${1:-"$(dirname "$0")/../data/videos"}
mkdir -p "$out"

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is needed" >&2
  exit 3
fi

encode() {
  ffmpeg -hide_banner -loglevel error -nostdin -y "$@"
}

h264=(-c:v libx264 -preset slow -crf 30 -g 24 -pix_fmt yuv420p -movflags +faststart
      -bitexact -map_metadata -1)
# The frame-number strip, overlaid on the bottom rows of a pattern.
strip="geq=lum='255*mod(floor(N/pow(2\,7-floor(X*8/W)))\,2)':cb=128:cr=128"

# make <name> <seconds> <pattern source>
make() {
  local name=$1 seconds=$2 pattern=$3
  encode -f lavfi -i "$pattern" \
    -f lavfi -i "color=c=black:s=320x8:r=24:d=$seconds,format=yuv444p" \
    -filter_complex "[1:v]$strip[bars];[0:v][bars]overlay=0:172:shortest=1,format=yuv420p" \
    -t "$seconds" -r 24 "${h264[@]}" "$out/$name"
}

make intro_a.mp4 6 "mandelbrot=s=320x180:r=24:start_scale=2:end_scale=0.4:maxiter=96,eq=brightness=-0.15"
make intro_b.mp4 4.5 "gradients=s=320x180:r=24:speed=0.02:seed=7"
make scene1_a.mp4 4 "life=s=320x180:r=24:seed=11:mold=10:life_color=#c8b070:death_color=#201810:mold_color=#403020"
make scene1_a_alpha.mp4 4 "color=c=black:s=320x180:r=24,geq=lum='255*lt(hypot(X-160-60*sin(T*1.5)\,Y-90)\,60)':cb=128:cr=128"
make wipe_a.mp4 4 "testsrc2=s=320x180:r=24"
make wipe_fog.mp4 4 "color=c=gray:s=320x180:r=24,geq=lum='170+26*sin(X/29+T*0.6)*sin(Y/19-T*0.4)+20*sin((X+2*Y)/41+T*0.9)+12*sin((3*X-Y)/53-T*0.7)':cb=131:cr=126"
mkdir -p "$out/s002" "$out/s003"
make s002/s002_0010_a.mp4 4 "gradients=s=320x180:r=24:speed=0.03:seed=21:type=spiral"
make s003/s003_0010_a.mp4 4 "cellauto=s=320x180:r=24:rule=110:seed=5:scroll=1"
make piano_keys.mp4 5.5 "color=c=white:s=320x180:r=24,geq=lum='st(0\,floor(Y*13/H))\;st(1\,eq(ld(0)\,0)*between(N\,2\,6)+eq(ld(0)\,1)*between(N\,14\,17)+eq(ld(0)\,2)*between(N\,25\,28)+eq(ld(0)\,3)*between(N\,34\,37)+eq(ld(0)\,4)*between(N\,43\,49)+eq(ld(0)\,5)*between(N\,55\,59)+eq(ld(0)\,6)*between(N\,66\,68)+eq(ld(0)\,7)*between(N\,75\,78)+eq(ld(0)\,8)*between(N\,84\,86)+eq(ld(0)\,9)*between(N\,93\,97)+eq(ld(0)\,10)*between(N\,101\,104)+eq(ld(0)\,11)*between(N\,111\,115)+eq(ld(0)\,12)*between(N\,122\,124))\;st(2\,eq(ld(0)\,2)+eq(ld(0)\,4)+eq(ld(0)\,6)+eq(ld(0)\,9)+eq(ld(0)\,11))\;(ld(2)*(60+90*ld(1))+(1-ld(2))*(230-150*ld(1)))*gt(mod(Y*13\,H)\,H*0.08)':cb=128:cr=128"

# The credits: lines of text rolled up the picture over 80 s.
credits_text=$(mktemp)
trap 'rm -f "$credits_text"' EXIT
cat > "$credits_text" <<'TEXT'
The Keeper's Light


A sample film for the FrameWeave player


Story and script
The keeper's log


Pictures
Test patterns from the ffmpeg tool


Sounds
Made for the sample film


Thank you for watching
TEXT
roll="drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:textfile=$credits_text:fontsize=14"
roll+=":fontcolor=white:line_spacing=6:x=(w-text_w)/2:y=h-t*(h+text_h)/80"
make credits.mp4 86 "color=c=0x101418:s=320x180:r=24,$roll"

# Clips the viewer drives. Scrubbing seeks the clip every frame, so these are
# encoded with a key frame on every frame (-g 1): each seek decodes exactly
# one picture, whichever frame it asks for.
#   scrub_lighthouse.mp4  3 s, the scrub clip: a test card drifting left,
#                         frame numbers in the bottom strip
#   pan_wide.mp4          4 s, 640x320, a wide (equirectangular) view for
#                         panning: a longitude/latitude grid over gradients
intra=(-c:v libx264 -preset slow -crf 30 -g 1 -pix_fmt yuv420p -movflags +faststart
       -bitexact -map_metadata -1)
encode -f lavfi -i "testsrc2=s=320x180:r=24" \
  -f lavfi -i "color=c=black:s=320x8:r=24:d=3,format=yuv444p" \
  -filter_complex "[1:v]$strip[bars];[0:v][bars]overlay=0:172:shortest=1,format=yuv420p" \
  -t 3 -r 24 "${intra[@]}" "$out/scrub_lighthouse.mp4"
encode -f lavfi -i "gradients=s=640x320:r=24:speed=0.01:seed=3" \
  -vf "drawgrid=w=640/24:h=320/12:t=1:c=white@0.6,format=yuv420p" \
  -t 4 -r 24 -c:v libx264 -preset slow -crf 30 -g 4 -pix_fmt yuv420p -movflags +faststart \
  -bitexact -map_metadata -1 "$out/pan_wide.mp4"
