#version 430 core
// The stroke of a scrub curve, drawn by one quad over a half-resolution
// target. The curve is 64 points in video pixels; the stroke is widest
// between the start and end ranges, tapers towards its ends and fades
// outside the ranges the viewer drags along.
in vec2 vertex_tex_coord;

layout(std140) uniform scrub_curve_points {
  vec4 points[64];  // x, y in video pixels; z, w unused
};
layout(std140) uniform scrub_curve_params {
  vec4 widths;   // taper length, start width, max width (video pixels), fade (0..2)
  vec4 ranges;   // start point, end point, second start point, second end point
  vec4 video;    // video width, video height, sharpness, unused
};
out vec4 pixel_colour;

// Point indexes over which a range fades in or out at each of its ends.
const float kRangeRamp = 1.5;
// The narrowest edge band, in video pixels: two pixels of the half-resolution
// target, so that even the sharpest stroke is smoothed.
const float kNarrowestEdge = 4.0;

// How far a point index lies inside [first, last] (either order): 1 well
// inside, 0 well outside, with a ramp of a point or so either side of each
// end, so that the stroke dims gradually where a range ends. An end at the
// first or the last point has nothing beyond it to ramp towards.
float inRange(float index, float first, float last) {
  float low = min(first, last);
  float high = max(first, last);
  float enter = low <= 0.0 ? 1.0 : smoothstep(low - kRangeRamp, low + kRangeRamp, index);
  float leave = high >= 63.0 ? 1.0 : 1.0 - smoothstep(high - kRangeRamp, high + kRangeRamp, index);
  return enter * leave;
}

void main() {
  // The built-in unit quad has v = 0 at the bottom of the picture.
  vec2 pixel = vec2(vertex_tex_coord.x, 1.0 - vertex_tex_coord.y) * video.xy;
  float best = 1e20;
  float bestIndex = 0.0;
  float bestLength = 0.0;  // video pixels along the curve to the nearest point
  float total = 0.0;
  for (int i = 0; i < 63; ++i) {
    vec2 a = points[i].xy;
    vec2 b = points[i + 1].xy;
    vec2 ab = b - a;
    float length2 = dot(ab, ab);
    float t = length2 > 0.0 ? clamp(dot(pixel - a, ab) / length2, 0.0, 1.0) : 0.0;
    float d = distance(pixel, a + ab * t);
    if (d < best) {
      best = d;
      bestIndex = float(i) + t;
      bestLength = total + sqrt(length2) * t;
    }
    total += sqrt(length2);
  }
  // The width grows from the start width to the maximum over the taper
  // length (video pixels) and shrinks to nothing over it at the far end.
  float taper = max(widths.x, 1e-3);
  float width = mix(widths.y, widths.z, smoothstep(0.0, taper, bestLength)) *
                (1.0 - smoothstep(total - taper, total, bestLength));
  float half_width = 0.5 * width;
  // A solid core with a soft band along each side, centred on the nominal
  // edge: without sharpness the band is four tenths of the half width, with
  // full sharpness the narrowest band that still smooths the edge.
  float edge = max(mix(0.4 * half_width, kNarrowestEdge, video.z), kNarrowestEdge);
  float coverage = 1.0 - smoothstep(half_width - 0.5 * edge, half_width + 0.5 * edge, best);
  // Outside the ranges the stroke is dimmed by the fade: 0 hides it, 1
  // halves it, 2 keeps it whole.
  float ranged = max(inRange(bestIndex, ranges.x, ranges.y),
                     inRange(bestIndex, ranges.z, ranges.w) * step(0.5, abs(ranges.z - ranges.w)));
  float outside = clamp(widths.w * 0.5, 0.0, 1.0);
  pixel_colour = vec4(1.0, 1.0, 1.0, coverage * mix(outside, 1.0, ranged));
}
