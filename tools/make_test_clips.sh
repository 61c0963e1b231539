#!/usr/bin/env bash
# Makes the small video clips the media tests play, with the ffmpeg tool.
#
#   tools/make_test_clips.sh <output folder>
#
# Frame-index clips carry their frame number in their pixels: the picture is
# cut into 8 vertical bars, bar 0 holding the most significant bit of the
# index, white for 1 and black for 0. A reader that thresholds each bar's
# centre at mid-grey survives any small
# loss of the encoder.
#
# Clips written (all 30 frames per second):
#   frame_index.mp4        64x32, 30 frames, yuv420p, H.264 with B-frames
#   intra.mp4              frame_index with a key frame on every frame, as
#                          the sample film encodes its scrub clips
#   odd_size.mp4           97x55, 30 frames, frame-index bars (4:4:4, since
#                          4:2:0 needs even sizes)
#   one_frame.mp4          32x32, a single frame with index 0
#   full_hd.mp4            1920x1080, a single black frame
#   colour.mp4             32x32, 30 frames, with its colour_alpha.mp4 sibling
#   stacked.mp4            32x64, colour above alpha, with stacked_vstack.txt
#   truncated.mp4          frame_index with its index at the front, cut after
#                          15 frames: it opens, but half the frames are missing
#   corrupt.mp4            bytes that are no video at all
#   live.webm              frame_index as VP8 written to a pipe: no duration,
#                          no cues in the header
#   raw.h264               frame_index as a raw H.264 stream: no duration, no
#                          times, no seeking by time
#   untimed.avi            frame_index as MPEG-4 Part 2 with B-frames in AVI:
#                          the last frame decodes without a time stamp
#   strip_film/intro_a.mp4, strip_film/intro_b.mp4
#                          stand-ins for the sample film's first two clips
#                          (6 s and 4.5 s at 24 frames per second, 320x180)
#                          for tests that play the film's nodes and must tell
#                          which frame is shown: a flat picture with the frame
#                          index as 8 bars in a strip along the bottom 8 rows
#   colour_<m>_<r>.mp4     96x16, 6 flat bars (grey, muted red, green, blue,
#                          pure red, light grey), matrix <m> (bt601, bt709),
#                          range <r> (tv = limited, pc = full), lossless; with
#                          colour_<m>_<r>.rgba, its first frame as the ffmpeg
#                          tool converts it to RGBA
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <output folder>" >&2
  exit 2
fi
out=$1
mkdir -p "$out"

if ! command -v ffmpeg >/dev/null 2>&1 || ! command -v ffprobe >/dev/null 2>&1; then
  echo "ffmpeg and ffprobe are needed" >&2
  exit 3
fi

# geq's N is the frame number; each bar shows one bit of it.
index_bars="geq=lum='255*mod(floor(N/pow(2\,7-floor(X*8/W)))\,2)':cb=128:cr=128"

encode() {
  ffmpeg -hide_banner -loglevel error -nostdin -y "$@"
}

# Near-lossless, with B-frames and a key frame every 12 frames, so that seeking
# has to decode forward from a key frame and reorder.
index_h264=(-c:v libx264 -preset medium -crf 4 -bf 2 -b_strategy 0 -g 12 -keyint_min 12 -sc_threshold 0)

encode -f lavfi -i "color=c=black:s=64x32:r=30:d=1,format=yuv420p" \
  -vf "$index_bars" "${index_h264[@]}" -pix_fmt yuv420p "$out/frame_index.mp4"

encode -f lavfi -i "color=c=black:s=64x32:r=30:d=1,format=yuv420p" \
  -vf "$index_bars" -c:v libx264 -preset medium -crf 4 -g 1 -pix_fmt yuv420p "$out/intra.mp4"

encode -f lavfi -i "color=c=black:s=97x55:r=30:d=1,format=yuv444p" \
  -vf "$index_bars" "${index_h264[@]}" -pix_fmt yuv444p "$out/odd_size.mp4"

encode -f lavfi -i "color=c=black:s=1920x1080:r=30,format=yuv420p" -frames:v 1 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$out/full_hd.mp4"

encode -f lavfi -i "color=c=black:s=32x32:r=30,format=yuv420p" -frames:v 1 \
  -vf "$index_bars" "${index_h264[@]}" -pix_fmt yuv420p "$out/one_frame.mp4"

encode -f lavfi -i "testsrc2=s=32x32:r=30:d=1" \
  -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$out/colour.mp4"
encode -f lavfi -i "color=c=gray:s=32x32:r=30:d=1" \
  -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$out/colour_alpha.mp4"

encode -f lavfi -i "testsrc2=s=32x32:r=30:d=1" -f lavfi -i "color=c=white:s=32x32:r=30:d=1" \
  -filter_complex "[0:v][1:v]vstack=inputs=2,format=yuv420p" \
  -c:v libx264 -preset veryfast -crf 18 "$out/stacked.mp4"
printf 'colour above, alpha below\n' > "$out/stacked_vstack.txt"

# With the index moved to the front the file still opens after the cut.
encode -f lavfi -i "color=c=black:s=64x32:r=30:d=1,format=yuv420p" \
  -vf "$index_bars" "${index_h264[@]}" -pix_fmt yuv420p -movflags +faststart \
  "$out/truncated_full.mp4"
# Cut where the 16th packet starts: 15 whole frames are left.
cut_at=$(ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 \
  "$out/truncated_full.mp4" | sed -n 16p)
head -c "$cut_at" "$out/truncated_full.mp4" > "$out/truncated.mp4"
rm -f "$out/truncated_full.mp4"

# Not a video: a text header followed by a fixed byte pattern.
{
  printf 'this is not a video file\n'
  for _ in $(seq 1 64); do printf '\x00\x01\x02\x03garbage\xff\xfe'; done
} > "$out/corrupt.mp4"

# The faults of clips from other muxers and encoders.
encode -f lavfi -i "color=c=black:s=64x32:r=30:d=1,format=yuv420p" -vf "$index_bars" \
  -c:v libvpx -crf 4 -b:v 2M -g 12 -keyint_min 12 -auto-alt-ref 0 -f webm - > "$out/live.webm"
encode -f lavfi -i "color=c=black:s=64x32:r=30:d=1,format=yuv420p" -vf "$index_bars" \
  "${index_h264[@]}" -pix_fmt yuv420p -f h264 "$out/raw.h264"
encode -f lavfi -i "color=c=black:s=64x32:r=30:d=1,format=yuv420p" -vf "$index_bars" \
  -c:v mpeg4 -q:v 2 -bf 2 -g 12 -f avi "$out/untimed.avi"

# The film's stand-ins: the strip laid over the bottom rows of the picture.
mkdir -p "$out/strip_film"
for clip in intro_a:6 intro_b:4.5; do
  name=${clip%%:*} seconds=${clip##*:}
  encode -f lavfi -i "color=c=0x5a7880:s=320x180:r=24:d=$seconds" \
    -f lavfi -i "color=c=black:s=320x8:r=24:d=$seconds,format=yuv444p" \
    -filter_complex "[1:v]$index_bars[bars];[0:v][bars]overlay=0:172:shortest=1,format=yuv420p" \
    -c:v libx264 -preset veryfast -crf 20 -g 24 -movflags +faststart "$out/strip_film/$name.mp4"
done

# Colour clips: the bars are made as RGB, so the encoding sees each matrix
# and range; the reference is the ffmpeg tool's conversion back with them.
bar_inputs=()
for colour in 808080 C83232 32C832 3232C8 FE0000 EBEBEB; do
  bar_inputs+=(-f lavfi -i "color=c=0x$colour:s=16x16:r=30:d=0.2,format=rgb24")
done
for matrix in bt601 bt709; do
  tag=$([[ $matrix == bt709 ]] && echo bt709 || echo smpte170m)
  for range in tv pc; do
    clip="$out/colour_${matrix}_${range}"
    encode "${bar_inputs[@]}" \
      -filter_complex "hstack=inputs=6,scale=out_color_matrix=$matrix:out_range=$range:flags=accurate_rnd,format=yuv420p" \
      -c:v libx264 -qp 0 -colorspace "$tag" -color_primaries "$tag" -color_trc "$tag" -color_range "$range" \
      "$clip.mp4"
    encode -i "$clip.mp4" -frames:v 1 \
      -vf "scale=in_color_matrix=$matrix:in_range=$range:out_range=pc:flags=accurate_rnd+full_chroma_int,format=rgba" \
      -f rawvideo "$clip.rgba"
  done
done
