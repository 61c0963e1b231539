#!/usr/bin/env bash
# Makes the sample film's clips with the ffmpeg tool. The build runs it once
# per version of this file (cmake/SampleClips.cmake keeps the result in the
# build tree and copies it into bin/data/videos), so the clips are not kept
# in the repository.
#
#   tools/make_sample_clips.sh <output folder>
#
# Every clip is at the film's size (1280x720, its "video_resolution"), 24
# frames per second, H.264 yuv420p: places of the film drawn from the film's
# palette, each titled with its name. A still of each place is drawn once,
# at twice the size and scaled down, so the edges of its shapes are smooth;
# what moves (waves, the lamp's beam, smoke, fog) is drawn at a quarter of
# the size and laid over it, which keeps the whole set quick to make.
#
#   intro_a.mp4         6 s, the opening: the headland's lighthouse at dusk,
#                       its beam sweeping, the film's title fading in
#   intro_b.mp4         4.5 s, the shore: sand, rocks and waves running in
#   scene1_a.mp4        4 s, the quay at night: the far sea at the top, the
#                       planks near at the bottom, a lantern in the middle
#                       (where the depth map scene1_a_depth.dds is nearest)
#   scene1_a_alpha.mp4  4 s, its alpha matte: a soft disc moving from side
#                       to side, white inside
#   cellar.mp4          4 s, the cellar under the village: stone walls, the
#                       steps coming down on the left, a bare lamp flickering
#   wipe_fog.mp4        4 s, grey fog drifting over a window
#   wipe_a.mp4          4 s, the clear view through the same window: the
#                       harbour with its boats, which wiping the fog reveals
#   piano_keys.mp4      5.5 s (132 frames), 13 keys seen from above, top C
#                       first, as bands down the picture with a dark line
#                       along the top of each; the black keys (2, 4, 6, 9, 11)
#                       are dark. A key changes over its press frames (key 0:
#                       2-6, ... key 12: 122-124): a white key darkens, a
#                       black one lightens
#   s002/s002_0010_a.mp4  4 s, the lighthouse close by: its lamp pulsing
#   s003/s003_0010_a.mp4  4 s, the village: houses with lit windows, smoke
#                       rising from the chimneys
#                       (both fetched "odr" and "url" by the registry; this
#                       platform declines those and opens the files here)
#   s003/s003_0040_a.mp4  4 s, the shutters: a cottage window at night, its
#                       two shutters closed, lamp light between the slats
#   credits.mp4         86 s, the ending's credits rolling up over the night
#                       sky, as long as the credits run before their exit
#                       prompt
#   scrub_lighthouse.mp4, pan_wide.mp4: see the clips the viewer drives, below
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <output folder>" >&2
  exit 2
fi
out=$1
mkdir -p "$out/s002" "$out/s003"

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is needed" >&2
  exit 3
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

encode() {
  ffmpeg -hide_banner -loglevel error -nostdin -y -filter_threads 1 -filter_complex_threads 1 "$@"
}

# The clips are made side by side, as many at once as there are cores, each
# ffmpeg on one thread (encoder and filters): more threads per clip than
# that only cost their handing over of work, as every core is busy anyway.
# Each is waited for, and one that fails leaves a mark that fails the whole set.
jobs_at_once=$(nproc)
spawn() {
  while (($(jobs -rp | wc -l) >= jobs_at_once)); do
    wait -n || true
  done
  ("$@" || touch "$work/failed") &
}

readonly width=1280 height=720 rate=24
# What moves is drawn at a quarter of the size; it is soft, so scaling it up
# loses nothing a viewer would see.
readonly small=320x180

# The film's palette.
readonly night=0x101418 slate=0x2a3440 deep_sea=0x1c2c38 sea=0x2f4858 sea_light=0x5a7880
readonly dusk=0x6a6878 haze=0xc0a888 sand=0xc8b070 wet_sand=0x9a8458 umber=0x403020
readonly dark_brown=0x201810 brick=0x6a3a2a lamp=0xffc840 ivory=0xe8e0c8 ebony=0x1e1a18
readonly paint=0xe8e4dc stripe=0xa03028 fog=0xaab0b4 rock=0x3a3430

readonly font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
readonly text_font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# The Y, Cb and Cr of a colour 0xRRGGBB (BT.601, limited range, as the clips are encoded).
yuv() {
  local r=$((($1 >> 16) & 255)) g=$((($1 >> 8) & 255)) b=$(($1 & 255))
  echo "lum=$(((66 * r + 129 * g + 25 * b + 128) / 256 + 16)):cb=$(((-38 * r - 74 * g + 112 * b + 128) / 256 + 128)):cr=$(((112 * r - 94 * g - 18 * b + 128) / 256 + 128))"
}

# The functions below that build the stills' expressions leave their result
# in REPLY rather than print it: a still takes hundreds of them, and a $(...)
# for each forks the shell, which cost more than drawing the pictures.

# The same, packed as 0xYYUUVV (so channel below reads it as it reads 0xRRGGBB).
packed_yuv() {
  local r=$((($1 >> 16) & 255)) g=$((($1 >> 8) & 255)) b=$(($1 & 255))
  printf -v REPLY '0x%02x%02x%02x' $(((66 * r + 129 * g + 25 * b + 128) / 256 + 16)) \
    $(((-38 * r - 74 * g + 112 * b + 128) / 256 + 128)) $(((112 * r - 94 * g - 18 * b + 128) / 256 + 128))
}

# A colour, or both ends of a gradient, as packed_yuv.
colour_yuv() {
  local colour=$1
  if [[ $colour == *'>'* ]]; then
    local from=${colour%%>*} rest=${colour#*>} packed_from
    packed_yuv "$from"
    packed_from=$REPLY
    packed_yuv "${rest%%@*}"
    REPLY="$packed_from>$REPLY@${rest#*@}"
  else
    packed_yuv "$colour"
  fi
}

# One channel (0 red, 1 green, 2 blue) of a colour: either 0xRRGGBB or a
# gradient "0xRRGGBB>0xRRGGBB@t", t an expression running from 0 to 1.
channel() {
  local colour=$1 c=$2
  local shift=$((16 - 8 * c))
  if [[ $colour == *'>'* ]]; then
    local from=${colour%%>*} rest=${colour#*>}
    local to=${rest%%@*} t=${rest#*@}
    local a=$(((from >> shift) & 255)) b=$(((to >> shift) & 255))
    REPLY="($a+($((b - a)))*clip($t,0,1))"
  else
    REPLY=$(((colour >> shift) & 255))
  fi
}

# A product of conditions a*b*c as if(a,if(b,c)). The expressions evaluate
# both sides of a '*' but only the branch an if() takes, and most pixels fail
# a region's first test, so they skip the rest. A condition that is not a
# plain product (a sum at its top level) is kept as it is.
short_circuit() {
  local expression=$1 depth=0 start=0 i
  local -a factors=()
  for ((i = 0; i < ${#expression}; i++)); do
    case ${expression:i:1} in
      '(') ((depth += 1)) ;;
      ')') ((depth -= 1)) ;;
      '+' | '-' | '/')
        if ((depth == 0)); then
          REPLY=$expression
          return
        fi
        ;;
      '*')
        if ((depth == 0)); then
          factors+=("${expression:start:i-start}")
          start=$((i + 1))
        fi
        ;;
    esac
  done
  factors+=("${expression:start}")
  local result=${factors[-1]}
  for ((i = ${#factors[@]} - 2; i >= 0; i--)); do
    result="if(${factors[i]},$result)"
  done
  REPLY=$result
}

# An expression with a plane's W, H, SW and SH written in as numbers and the
# products of two numbers worked out: the expressions are evaluated per pixel
# and do no such arithmetic once for all, so each "0.3*H" would otherwise be
# multiplied again at every pixel. A product after '/' or before '^' is left
# as it is, as those bind it differently.
fold() {
  awk -v e="$1" -v W="$2" -v H="$3" -v SW="$4" -v SH="$5" 'BEGIN {
    out = ""
    while (match(e, /[A-Za-z_][A-Za-z0-9_]*/)) {
      name = substr(e, RSTART, RLENGTH)
      value = name == "W" ? W : name == "H" ? H : name == "SW" ? SW : name == "SH" ? SH : name
      out = out substr(e, 1, RSTART - 1) value
      e = substr(e, RSTART + RLENGTH)
    }
    e = out e
    done = ""
    while (match(e, /[0-9.]+\*[0-9.]+/)) {
      before = RSTART > 1 ? substr(e, RSTART - 1, 1) : substr(done, length(done), 1)
      after = substr(e, RSTART + RLENGTH, 1)
      if (before ~ /[A-Za-z0-9_.)\/^]/ || after == "^") {
        skip = RSTART + index(substr(e, RSTART), "*")
        done = done substr(e, 1, skip - 1)
        e = substr(e, skip)
        continue
      }
      split(substr(e, RSTART, RLENGTH), factor, "*")
      e = substr(e, 1, RSTART - 1) sprintf("%.17g", factor[1] * factor[2]) substr(e, RSTART + RLENGTH)
    }
    print done e
  }'
}

# geq options (lum, cb, cr and a, each quoted or not) for a picture of the
# given size in yuv420p or yuva420p, folded plane by plane.
folded() {
  local w=$1 h=$2 options=$3 result="" name expression
  while [[ $options =~ ^(lum|cb|cr|a)=(\'([^\']*)\'|([^:]*))(.*)$ ]]; do
    name=${BASH_REMATCH[1]}
    expression=${BASH_REMATCH[3]}${BASH_REMATCH[4]}
    options=${BASH_REMATCH[5]#:}
    if [[ $name == cb || $name == cr ]]; then
      expression=$(fold "$expression" $((w / 2)) $((h / 2)) 0.5 0.5)
    else
      expression=$(fold "$expression" "$w" "$h" 1 1)
    fi
    result+="${result:+:}$name='$expression'"
  done
  if [[ -n $options ]]; then
    echo "cannot read the geq options at: $options" >&2
    return 1
  fi
  echo "$result"
}

# geq options painting regions in Y, Cb and Cr: the background colour, then
# pairs of condition and colour, the first pair drawn over all the others.
# Each plane is drawn at its own size (the chroma planes at half the luma's),
# so X, Y, W and H are that plane's and a length is a share of W or H.
regions() {
  local background=$1
  shift
  local -a pairs=("$@")
  local -a names=(lum cb cr)
  local options="" c i expression
  colour_yuv "$background"
  background=$REPLY
  for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    short_circuit "${pairs[i]}"
    pairs[i]=$REPLY
    colour_yuv "${pairs[i + 1]}"
    pairs[i + 1]=$REPLY
  done
  for c in 0 1 2; do
    channel "$background" "$c"
    expression=$REPLY
    for ((i = ${#pairs[@]} - 2; i >= 0; i -= 2)); do
      channel "${pairs[i + 1]}" "$c"
      expression="if(${pairs[i]},$REPLY,$expression)"
    done
    options+="${options:+:}${names[c]}='$expression'"
  done
  echo "$options"
}

# The stills' regions have hard edges: each is drawn at fine times the clip's
# size and averaged down, so a pixel on an edge takes the share of each side
# it covers instead of a staircase. Drawn in the clips' own yuv420p, the
# chroma planes cost a quarter of the luma's each. fine_x and fine_y are the
# position in the clip's (luma) pixels in any plane, for the few lengths a
# picture counts in pixels.
readonly fine=2
readonly fine_x="(X/(SW*$fine))" fine_y="(Y/(SH*$fine))"

# still <name> <size> <geq options>: a filter graph source of one picture of
# a place, drawn once (the expressions cost per pixel) and repeated at the
# clip's rate.
declare -A stills
still() {
  local size=$2
  local w=${size%x*} h=${size#*x}
  stills[$1]="color=c=black:s=$((w * fine))x$((h * fine)):r=$rate,trim=end_frame=1,format=yuv420p,geq=$(folded $((w * fine)) $((h * fine)) "$3"),"
  stills[$1]+="scale=$w:$h:flags=area,loop=loop=-1:size=1,setpts=N/$rate/TB"
}

# A layer that moves: white, or the colour given, with the alpha expression,
# drawn small and scaled to the clip.
moving() {
  local alpha=$1 colour=${2:-0xffffff} size=${3:-$small} scaled=${4:-${width}x${height}}
  echo "color=c=black:s=$size:r=$rate,format=yuva420p,geq=$(folded ${size/x/ } "$(yuv "$colour"):a='$alpha'"),scale=${scaled/x/:}"
}

# The place's name in the top left corner, on a dark band for contrast; a
# clip that a node shows closer (its camera zoomed in) places it further in.
title() {
  printf '%s' "$2" > "$work/$1.title"
  echo "drawtext=fontfile=$font:textfile=$work/$1.title:fontsize=44:fontcolor=0xf0ece0:box=1:boxcolor=$night@0.55:boxborderw=16:x=${3:-56}:y=${4:-48}"
}

h264=(-c:v libx264 -threads 1 -crf 26 -pix_fmt yuv420p -movflags +faststart -bitexact -map_metadata -1)

# clip <file> <frames> <key frame interval> <still> <filter graph over [still] and the extra inputs> [extra inputs]
clip() {
  local file=$1 frames=$2 keys=$3 picture=$4 graph=$5
  shift 5
  spawn encode "$@" -filter_complex "${stills[$picture]}[still];$graph,format=yuv420p" \
    -frames:v "$frames" -r $rate "${h264[@]}" -preset "${preset:-superfast}" -g "$keys" "$out/$file"
}

# ---- the opening: the headland's lighthouse at dusk
horizon=0.55*H
still intro "${width}x${height}" "$(regions "$dusk>$deep_sea@(Y-$horizon)/(0.45*H)" \
  "lt(Y,$horizon)*lt(mod(floor($fine_x/2)*7919+floor($fine_y/2)*104729,6007),3)*lt(Y,0.4*H)" "$paint" \
  "between(Y,0.27*H,0.3*H)*lt(abs(X-0.7*W),0.009*W)" "$lamp" \
  "between(Y,0.26*H,0.27*H)*lt(abs(X-0.7*W),0.013*W)" "$night" \
  "between(Y,0.3*H,0.5*H)*lt(abs(X-0.7*W),0.011*W+0.006*W*(Y-0.3*H)/(0.2*H))" "$slate" \
  "gt(Y,$horizon-0.06*H*max(0,1-abs(X-0.72*W)/(0.2*W)))*lt(Y,$horizon+0.01*H)" "$night" \
  "lt(Y,$horizon)" "0x2a3a50>$dusk@Y/($horizon)")"
# The title stands above the subtitles' line, which the opening's first line fills.
opening_title=$work/opening.title
printf "The Keeper's Light" > "$opening_title"
beam="st(0,X-0.7*W);st(1,Y-0.285*H);st(3,ld(0)*ld(0)+ld(1)*ld(1));"
beam+="(st(4,0.006*H+abs(ld(0))*0.1-abs(ld(1)));if(gt(ld(4),-1),st(2,cos(T*1.3));if(gt(ld(0)*ld(2),0),165*min(1,(ld(4)+1)/2)*max(0,1-abs(ld(0))/(abs(ld(2))*0.6*W+1))))"
beam+="+if(lt(ld(3),288),120*exp(-ld(3)/36)))"
clip intro_a.mp4 144 24 intro \
  "[still][0:v]overlay,drawtext=fontfile=$font:textfile=$opening_title:fontsize=72:fontcolor=0xf0ece0:alpha='min(1,t/2)':x=(w-text_w)/2:y=h*0.6" \
  -f lavfi -i "$(moving "min(255,$beam)" "$lamp")"

# ---- the shore
horizon=0.4*H
waterline="0.64*H+0.015*H*sin($fine_x/180)"
still shore "${width}x${height}" "$(regions "0x46566a>$haze@Y/($horizon)" \
  "lt(hypot((X-0.12*W)/1.6,Y-0.86*H),0.09*H)" "$rock" \
  "lt(hypot((X-0.24*W)/1.4,Y-0.9*H),0.06*H)" "0x4a4038" \
  "gt(Y,$waterline)" "$wet_sand>0xd8c088@(Y-0.64*H)/(0.2*H)" \
  "between(Y,0.3*H,0.35*H)*lt(abs(X-0.86*W),0.005*W)" "$paint" \
  "between(Y,0.29*H,0.3*H)*lt(abs(X-0.86*W),0.006*W)" "$lamp" \
  "gt(Y,$horizon-0.06*H*max(0,1-abs(X-0.86*W)/(0.14*W)))*lt(Y,$horizon)" "$slate" \
  "gt(Y,$horizon)" "0x3a5868>$sea_light@(Y-$horizon)/(0.24*H)" \
  "lt(hypot(X-0.62*W,Y-0.36*H),0.045*W)" "0xf0d8a0")"
swash="st(0,0.64*H+0.035*H*(1+sin(T*1.6)));"
swash+="if(between(Y,0.41*H,0.64*H),if(lt(mod((Y-0.4*H)/(0.24*H)*3-T*0.8,1),0.1),110+60*sin(X/7+T)))"
swash+="+if(between(Y,0.62*H,ld(0)),200*(Y-0.62*H)/(ld(0)-0.62*H+1))"
clip intro_b.mp4 108 24 shore "[still][0:v]overlay,$(title shore "The Shore")" -f lavfi -i "$(moving "$swash")"

# ---- the lighthouse close by
horizon=0.62*H
tower="between(Y,0.22*H,0.8*H)*lt(abs(X-0.5*W),0.03*W+0.02*W*(Y-0.22*H)/(0.58*H))"
still lighthouse "${width}x${height}" "$(regions "$deep_sea>$sea@(Y-$horizon)/(0.38*H)" \
  "gt(Y,0.8*H-0.1*H*max(0,cos((X-0.5*W)/(0.25*W))))" "$rock" \
  "${tower}*lt(mod(Y-0.22*H,0.16*H),0.08*H)" "$stripe" \
  "$tower" "$paint" \
  "between(Y,0.195*H,0.22*H)*lt(abs(X-0.5*W),0.045*W)" "$night" \
  "between(Y,0.12*H,0.195*H)*lt(abs(X-0.5*W),0.028*W)*gt(mod(X-0.5*W+0.028*W,0.014*W),0.002*W)" "$lamp" \
  "between(Y,0.12*H,0.195*H)*lt(abs(X-0.5*W),0.028*W)" "$night" \
  "between(Y,0.07*H,0.12*H)*lt(abs(X-0.5*W),0.035*W*(Y-0.07*H)/(0.05*H))" "$umber" \
  "lt(Y,$horizon)" "0x24344a>$dusk@Y/($horizon)")"
glow="st(0,X-0.5*W);st(1,Y-0.158*H);st(3,ld(0)*ld(0)+ld(1)*ld(1));"
glow+="min(255,if(lt(ld(3),640),(0.6+0.4*sin(T*4))*140*exp(-ld(3)/80))"
glow+="+(st(4,0.005*H+abs(ld(0))*0.08-abs(ld(1)));if(gt(ld(4),-1),st(2,cos(T*1.5));if(gt(ld(0)*ld(2),0),150*min(1,(ld(4)+1)/2)*max(0,1-abs(ld(0))/(abs(ld(2))*0.55*W+1))))))"
clip s002/s002_0010_a.mp4 96 24 lighthouse "[still][0:v]overlay,$(title lighthouse "The Lighthouse")" \
  -f lavfi -i "$(moving "$glow" "$lamp")"

# ---- the village: five houses along a cobbled street
house="floor(X*5/W)"
# The roof line of the house under X: a gable over walls of varied height.
eaves="(0.36*H+0.07*H*mod($house*3,4))"
gable="($eaves-0.12*H*(1-abs(mod(X*5/W,1)-0.5)*2))"
in_wall="between(mod(X*5/W,1),0.04,0.96)*between(Y,$eaves,0.82*H)"
window="between(mod(X*5/W,1),0.2,0.4)+between(mod(X*5/W,1),0.6,0.8)"
still village "${width}x${height}" "$(regions "0x2a3a50>$haze@Y/(0.6*H)" \
  "gt(Y,0.82*H)*(lt(mod($fine_x+80*floor($fine_y/60),160),8)+lt(mod($fine_y,60),6))" "0x2c2824" \
  "gt(Y,0.82*H)" "0x4a4440" \
  "${in_wall}*between(mod(X*5/W,1),0.44,0.56)*gt(Y,0.68*H)" "$dark_brown" \
  "${in_wall}*gt($window,0)*lt(mod(Y-$eaves,0.14*H),0.08*H)*gt(Y,$eaves+0.03*H)*lt(Y,0.66*H)*gt(mod($house*7+floor((Y-$eaves)/(0.14*H))*3,5),1)" "$lamp" \
  "${in_wall}*gt($window,0)*lt(mod(Y-$eaves,0.14*H),0.08*H)*gt(Y,$eaves+0.03*H)*lt(Y,0.66*H)" "$night" \
  "${in_wall}*eq(mod($house,3),0)" "$brick" \
  "${in_wall}*eq(mod($house,3),1)" "$umber" \
  "$in_wall" "0x8a7a58" \
  "between(mod(X*5/W,1),0.7,0.8)*between(Y,$gable-0.06*H,$eaves)" "$night" \
  "between(Y,$gable,$eaves)*between(mod(X*5/W,1),0.0,1.0)" "$slate")"
smoke="st(1,(0.36*H+0.07*H*mod(floor(X*5/W)*3,4))-0.12*H*(1-abs(mod(X*5/W,1)-0.5)*2)-0.06*H-Y);"
smoke+="if(gt(ld(1),0),st(0,mod(X*5/W,1)-0.75+0.04*sin(Y/9+T*2));"
smoke+="if(lt(abs(ld(0)),0.13),110*exp(-ld(0)*ld(0)*400)*max(0,1-ld(1)/(0.3*H))*(0.7+0.3*sin(ld(1)/6-T*3))))"
clip s003/s003_0010_a.mp4 96 24 village "[still][0:v]overlay,$(title village "The Village")" \
  -f lavfi -i "$(moving "$smoke" "$fog")"

# ---- the shutters: a cottage's window at night, both shutters closed over
# the lamp-lit room behind them, on a wall the lamp over the door lights
shutter="between(Y,0.22*H,0.76*H)*(between(X,0.315*W,0.496*W)+between(X,0.504*W,0.685*W))"
still shutters "${width}x${height}" "$(regions "$haze>$umber@Y/(0.88*H)" \
  "gt(Y,0.88*H)*(lt(mod($fine_x+60*floor($fine_y/40),120),6)+lt(mod($fine_y,40),4))" "0x2c2824" \
  "gt(Y,0.88*H)" "0x4a4440" \
  "${shutter}*lt(mod(Y-0.22*H,0.054*H),0.012*H)" "$dark_brown" \
  "$shutter" "0x3a5a50" \
  "between(Y,0.78*H,0.81*H)*between(X,0.28*W,0.72*W)" "$umber" \
  "between(Y,0.2*H,0.78*H)*between(X,0.3*W,0.7*W)" "$dark_brown")"
# The room's lamp shows between the slats and down the seam of the shutters.
slats="if(between(Y,0.22*H,0.76*H),if(between(X,0.315*W,0.685*W),"
slats+="(0.75+0.25*sin(T*6)*sin(T*2.3))*(if(lt(mod(Y-0.22*H,0.054*H),0.012*H),170)+if(lt(abs(X-0.5*W),0.006*W),210))))"
clip s003/s003_0040_a.mp4 96 24 shutters "[still][0:v]overlay,$(title shutters "The Shutters")" \
  -f lavfi -i "$(moving "min(255,$slats)" "$lamp")"

# ---- the quay at night, and its matte
still quay "${width}x${height}" "$(regions "$night>$deep_sea@Y/(0.4*H)" \
  "lt(hypot(X-0.5*W,Y-0.5*H),0.2*H)*lt(abs(X-0.5*W),0.07*H)*lt(abs(Y-0.52*H),0.1*H)*gt(mod(X-0.5*W+0.07*H,0.07*H),0.008*H)" "$lamp" \
  "lt(abs(X-0.5*W),0.08*H)*between(Y,0.3*H,0.65*H)" "$night" \
  "lt(abs(X-0.5*W),0.035*H)*between(Y,0.26*H,0.3*H)" "$umber" \
  "gt(Y,0.55*H)*lt(mod((X-0.5*W)/(Y-0.3*H),0.35),0.02)" "$dark_brown" \
  "gt(Y,0.55*H)" "$umber>0x7a5a38@(Y-0.55*H)/(0.45*H)" \
  "gt(Y,0.4*H)" "$sea>$deep_sea@(Y-0.4*H)/(0.15*H)")"
flicker="st(0,pow(X-0.5*W,2)+pow(Y-0.52*H,2));"
flicker+="if(lt(ld(0),3000),min(255,(0.75+0.25*sin(T*9)*sin(T*5.3))*170*exp(-ld(0)/500)))"
clip scene1_a.mp4 96 24 quay "[still][0:v]overlay,$(title quay "The Quay")" -f lavfi -i "$(moving "$flicker" "$lamp")"
spawn encode -f lavfi -i "color=c=black:s=160x90:r=$rate,format=gray,geq=lum='255*clip((0.34*H-hypot(X-0.5*W-0.19*W*sin(T*1.5),Y-0.5*H))/(0.06*H),0,1)',scale=$width:$height" \
  -frames:v 96 "${h264[@]}" -preset superfast -g 24 "$out/scene1_a_alpha.mp4"

# ---- the cellar: dim stone, the steps down, one lamp
still cellar "${width}x${height}" "$(regions "$night>$slate@Y/(0.72*H)" \
  "lt(hypot(X-0.72*W,Y-0.42*H),0.035*H)" "$lamp" \
  "lt(abs(X-0.72*W),0.005*H)*lt(Y,0.42*H)" "$dark_brown" \
  "lt(X,0.4*W)*gt(Y,0.2*H+floor(X/(0.05*W))*0.065*H)*lt(mod(Y-0.2*H,0.065*H),0.012*H)" "$wet_sand" \
  "lt(X,0.4*W)*gt(Y,0.2*H+floor(X/(0.05*W))*0.065*H)" "$umber" \
  "gt(Y,0.72*H)" "$umber>$dark_brown@(Y-0.72*H)/(0.28*H)" \
  "lt(mod(Y,0.08*H),0.006*H)+lt(mod(X+0.1*W*mod(floor(Y/(0.08*H)),2),0.2*W),0.004*W)" "$night")"
bulb="st(0,pow(X-0.72*W,2)+pow(Y-0.42*H,2));"
bulb+="if(lt(ld(0),5400),min(255,(0.8+0.2*sin(T*7)*sin(T*3.1))*150*exp(-ld(0)/900)))"
clip cellar.mp4 96 24 cellar "[still][0:v]overlay,$(title cellar "The Cellar")" -f lavfi -i "$(moving "$bulb" "$lamp")"

# ---- the fogged window and the harbour behind it: the same window frame on both
frame_bars="(lt(abs(X-0.5*W),0.012*W)+lt(abs(Y-0.48*H),0.012*W)+lt(X,0.03*W)+gt(X,0.97*W)+lt(Y,0.04*H)+gt(Y,0.92*H))"
still window_view "${width}x${height}" "$(regions "0x4a5a6a>$haze@Y/(0.5*H)" \
  "gt($frame_bars,0)" "$umber" \
  "between(Y,0.3*H,0.56*H)*lt(abs(X-0.3*W),0.004*W)" "$dark_brown" \
  "between(Y,0.56*H,0.62*H)*lt(abs(X-0.3*W),0.07*W-0.03*W*(Y-0.56*H)/(0.06*H))" "$stripe" \
  "between(Y,0.36*H,0.6*H)*lt(abs(X-0.72*W),0.003*W)" "$dark_brown" \
  "between(Y,0.6*H,0.65*H)*lt(abs(X-0.72*W),0.06*W-0.025*W*(Y-0.6*H)/(0.05*H))" "$sea" \
  "gt(Y,0.78*H)" "0x5a5048" \
  "gt(Y,0.5*H)" "$sea_light>$sea@(Y-0.5*H)/(0.28*H)")"
ripple="if(between(Y,0.5*H,0.78*H),if(lt(mod((Y-0.5*H)/(0.28*H)*4-T*0.5,1),0.08),if(eq($frame_bars,0),90+50*sin(X/6+T))))"
clip wipe_a.mp4 96 24 window_view "[still][0:v]overlay,$(title window_view "Fog on the Window")" \
  -f lavfi -i "$(moving "$ripple" "0xd8e0e4")"
# The fog is the picture; the window's frame stands in front of it.
mist="170+26*sin(X/29+T*0.6)*sin(Y/19-T*0.4)+20*sin((X+2*Y)/41+T*0.9)+12*sin((3*X-Y)/53-T*0.7)"
window_frame="color=c=black:s=$((width * fine))x$((height * fine)):r=$rate,trim=end_frame=1,format=yuva420p,"
window_frame+="geq=$(folded $((width * fine)) $((height * fine)) "$(yuv $umber):a='255*gt($frame_bars,0)'"),scale=$width:$height:flags=area,loop=loop=-1:size=1,setpts=N/$rate/TB"
spawn encode -f lavfi -i "color=c=black:s=$small:r=$rate,format=yuv420p,geq=lum='$mist':cb=128:cr=126,scale=$width:$height" \
  -filter_complex "$window_frame[frame];[0:v][frame]overlay,$(title window_fog "Fog on the Window"),format=yuv420p" \
  -frames:v 96 -r $rate "${h264[@]}" -preset superfast -g 24 "$out/wipe_fog.mp4"

# ---- the keeper's piano: 13 keys as bands, the case on the right
keys_right=0.8*W
bands=""
black_keys=" 2 4 6 9 11 "
for key in $(seq 0 12); do
  top=$((key * height / 13))
  bottom=$(((key + 1) * height / 13))
  if [[ $black_keys == *" $key "* ]]; then colour=$ebony; else colour=$ivory; fi
  bands+="drawbox=x=0:y=$top:w=$((width * 4 / 5)):h=$((bottom - top)):color=$colour:t=fill,"
  bands+="drawbox=x=0:y=$top:w=$((width * 4 / 5)):h=$(((bottom - top) * 8 / 100 + 1)):color=0x3a3028:t=fill,"
done
# Key 0 is pressed over frames 2-6, ..., key 12 over frames 122-124.
presses=(2:6 14:17 25:28 34:37 43:49 55:59 66:68 75:78 84:86 93:97 101:104 111:115 122:124)
for key in $(seq 0 12); do
  top=$((key * height / 13 + (height / 13) * 8 / 100 + 1))
  bottom=$(((key + 1) * height / 13))
  if [[ $black_keys == *" $key "* ]]; then colour=0x6a625a; else colour=0xb0a488; fi
  from=${presses[key]%%:*} to=${presses[key]##*:}
  bands+="drawbox=enable='between(n,$from,$to)':x=0:y=$top:w=$((width * 4 / 5)):h=$((bottom - top)):color=$colour:t=fill,"
done
still piano_case "${width}x${height}" "$(regions "$umber" \
  "gt(X,$keys_right)*lt(mod($fine_x+$fine_y*0.3,74),4)" "$dark_brown" \
  "between(X,$keys_right,$keys_right+0.012*W)" "$dark_brown")"
printf "The Keeper's\nPiano" > "$work/piano.title"
clip piano_keys.mp4 132 24 piano_case \
  "[still]${bands}drawtext=fontfile=$font:textfile=$work/piano.title:fontsize=28:line_spacing=10:fontcolor=0xf0ece0:x=$((width * 4 / 5))+(w*0.2-text_w)/2:y=48"

# ---- the credits: lines rolled up the night sky over the clip's 86 s
credits_text=$work/credits.txt
cat > "$credits_text" <<'TEXT'
The Keeper's Light


A sample film for the FrameWeave player


Story and script
The keeper's log


Pictures
Drawn by the ffmpeg tool


Sounds
Made for the sample film


Thank you for watching
TEXT
still credits "${width}x${height}" "$(regions "$night>0x1c2838@Y/H")"
roll="drawtext=fontfile=$text_font:textfile=$credits_text:fontsize=36:fontcolor=0xf0ece0:line_spacing=14"
# The roll moves until the clip's last picture, which it reaches with its
# last line just above the middle of the sky: the credits never end on an
# empty picture.
roll+=":x=(w-text_w)/2:y=h-t*(h/2+text_h)/86"
# Three quarters of all the frames, and plain: the fastest preset.
preset=ultrafast clip credits.mp4 $((86 * rate)) 48 credits "[still]$roll"

# Clips the viewer drives. Scrubbing seeks the clip every frame, so the scrub
# clip is encoded with a key frame on every frame: each seek decodes exactly
# one picture, whichever frame it asks for.
#   scrub_lighthouse.mp4  3 s, the lamp room: the lens turns a full circle
#                         over the clip, its panels passing the middle
#   pan_wide.mp4          4 s, 2048x1024, a wide (equirectangular) view of
#                         the harbour for panning: the horizon along the
#                         middle, the harbour at the middle (yaw 180), the
#                         lighthouse to its left
still lamp_room "${width}x${height}" "$(regions "$night>$deep_sea@Y/H" \
  "lt(mod(X,0.25*W),0.01*W)+lt(abs(Y-0.15*H),0.008*H)+lt(abs(Y-0.85*H),0.008*H)" "$dark_brown" \
  "lt(abs(X-0.5*W),0.16*W)*between(Y,0.2*H,0.8*H)" "0x5a4a30" \
  "lt(abs(X-0.5*W),0.18*W)*between(Y,0.8*H,0.86*H)" "$umber")"
panels="st(0,(X-0.5*W)/(0.15*W));"
panels+="if(lt(abs(ld(0)),1),if(between(Y,0.22*H,0.78*H),st(1,asin(clip(ld(0),-1,1))-N*2*PI/72);"
panels+="(120+135*pow(max(0,cos(4*ld(1))),6))*sqrt(max(0,1-ld(0)*ld(0)))))"
# The lamp's node opens a tenth closer, about (0.62, 0.35) of the picture:
# its title stands far enough in to stay whole.
clip scrub_lighthouse.mp4 72 1 lamp_room "[still][0:v]overlay,$(title lamp "The Lamp" 128 72)" \
  -f lavfi -i "$(moving "min(255,$panels)" "$lamp")"

pan_size=2048x1024
still harbour_wide "$pan_size" "$(regions "$dusk>$deep_sea@(Y-0.5*H)/(0.5*H)" \
  "between(Y,0.4*H,0.47*H)*lt(abs(X-0.36*W),0.003*W)*lt(mod(Y,0.02*H),0.01*H)" "$stripe" \
  "between(Y,0.4*H,0.47*H)*lt(abs(X-0.36*W),0.003*W)" "$paint" \
  "between(Y,0.39*H,0.4*H)*lt(abs(X-0.36*W),0.003*W)" "$lamp" \
  "gt(Y,0.5*H-0.04*H*max(0,1-abs(X-0.36*W)/(0.06*W)))*lt(Y,0.5*H)" "$slate" \
  "between(X,0.42*W,0.58*W)*between(Y,0.44*H-0.03*H*abs(mod(X/(0.02*W),1)-0.5),0.5*H)*gt(mod(X/(0.02*W),1),0.05)" "$brick" \
  "between(X,0.42*W,0.58*W)*between(Y,0.46*H,0.5*H)*lt(mod(X,0.01*W),0.004*W)*lt(mod(Y,0.015*H),0.008*H)" "$lamp" \
  "between(Y,0.5*H,0.53*H)*between(X,0.38*W,0.62*W)" "0x5a5048" \
  "between(Y,0.44*H,0.55*H)*(lt(abs(X-0.47*W),0.0015*W)+lt(abs(X-0.53*W),0.0015*W))" "$dark_brown" \
  "between(Y,0.55*H,0.58*H)*(lt(abs(X-0.47*W),0.02*W-0.01*W*(Y-0.55*H)/(0.03*H))+lt(abs(X-0.53*W),0.02*W-0.01*W*(Y-0.55*H)/(0.03*H)))" "$stripe" \
  "lt(Y,0.5*H)" "0x24344a>$haze@Y/(0.5*H)")"
pan_ripple="if(gt(Y,0.5*H),if(lt(mod((Y-0.5*H)/(0.5*H)*8-T*0.4,1),0.06),60+40*sin(X/5+T)))"
# The opening view (yaw 180, pitch 0) shows the panorama from about 0.37 of
# its height down: the name stands just below that, in the sky over the
# harbour's roofs, so that it is whole when the node opens.
clip pan_wide.mp4 96 4 harbour_wide \
  "[still][0:v]overlay,drawtext=fontfile=$font:text=The Harbour:fontsize=28:fontcolor=0xf0ece0:box=1:boxcolor=$night@0.55:boxborderw=10:x=(w-text_w)/2:y=h*0.39" \
  -f lavfi -i "$(moving "$pan_ripple" "0xd8e0e4" 512x256 "$pan_size")"
wait
if [[ -e $work/failed ]]; then
  echo "a clip could not be made" >&2
  exit 1
fi
