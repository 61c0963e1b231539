#!/usr/bin/env python3
"""Writes the sample film's small textures (run at authoring time; the files
are committed):

  data/textures/masks/choiceMatte.dds               32x32 RGBA8, full mip chain
  data/textures/wipe_prompt.dds                     64x64 RGBA8 array of 12 frames, a ring rubbing to and fro
  data/textures/swipe_prompt/key_1c_swipe_shape.dds 128x128 RGBA8, a disc with a soft edge
  data/textures/loading_icon.png                    16x16 RGBA8 gradient
  data/textures/brushes/softBrush.dds               64x64 RGBA8, a soft disc in alpha
  data/textures/masks/wipeReveal.dds                64x64 RGBA8, a vignette in alpha
  data/textures/depth/scene1_a_depth.dds            160x90 R8 (uncompressed), the
                                                    depth map of scene1_a
  data/textures/depth_maps/scene1_a_depth.dds       the same, where the story's
                                                    depth of field looks
  data/textures/corvin_loading_icon.dds             32x32 RGBA8 array of 8 frames, a turning arc
  data/textures/prompt_hand_icon.dds                64x64 BC3 ("DXT5"), a pointing chevron
  data/textures/prompt_exit_icon.dds                64x64 BC3 ("DXT5"), a cross in a ring
  data/textures/pause_icon.dds                      32x32 RGBA8, two white bars on a dark disc
  data/textures/menu_panel.dds                      880x620 RGBA8, a light rounded rim round a faint shade

  tools/make_textures.py <data folder>
"""
import math
import os
import struct
import sys
import zlib

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PITCH = 0x1, 0x2, 0x4, 0x8
DDSD_PIXELFORMAT, DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE = 0x1000, 0x20000, 0x80000
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB = 0x1, 0x4, 0x40
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000


def dds_header(width, height, mips, pitch_or_linear, fourcc=None, masks=None, bits=32, pixel_flags=None):
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT
    flags |= DDSD_LINEARSIZE if fourcc else DDSD_PITCH
    caps = DDSCAPS_TEXTURE | ((DDSCAPS_COMPLEX | DDSCAPS_MIPMAP) if mips > 1 else 0)
    if fourcc:
        pixel_format = struct.pack("<II4sI4I", 32, DDPF_FOURCC, fourcc, 0, 0, 0, 0, 0)
    else:
        pixel_format = struct.pack("<IIII4I", 32, pixel_flags or (DDPF_RGB | DDPF_ALPHAPIXELS), 0, bits, *masks)
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, height, width, pitch_or_linear, 0, mips)
    header += b"\0" * 44 + pixel_format + struct.pack("<IIIII", caps, 0, 0, 0, 0)
    assert len(header) == 128
    return header


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def colour_block(colour, inside):
    """A BC1 colour block: colour0 where inside(x, y), black elsewhere."""
    c0 = rgb565(*colour)
    indices = 0
    for y in range(4):
        for x in range(4):
            indices |= (0 if inside(x, y) else 1) << (2 * (y * 4 + x))
    return struct.pack("<HHI", c0, 0, indices)


def alpha_block(inside):
    """A BC3 alpha block: 255 where inside(x, y), 0 elsewhere."""
    bits = 0
    for y in range(4):
        for x in range(4):
            bits |= (0 if inside(x, y) else 1) << (3 * (y * 4 + x))
    return struct.pack("<BB", 255, 0) + bits.to_bytes(6, "little")


def blocks(width, height, make_block):
    data = b""
    for block_y in range(height // 4):
        for block_x in range(width // 4):
            data += make_block(block_x * 4, block_y * 4)
    return data


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def choice_matte(folder):
    size, levels = 32, 6
    data = b""
    for level in range(levels):
        extent = size >> level
        for y in range(extent):
            # Opaque in the middle band, fading out towards top and bottom.
            v = (y + 0.5) / extent
            alpha = int(max(0.0, 1.0 - abs(v - 0.5) * 2.0) * 255)
            data += bytes([255, 255, 255, alpha]) * extent
    masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
    write(os.path.join(folder, "textures/masks/choiceMatte.dds"),
          dds_header(size, size, levels, size * 4, masks=masks) + data)


def wipe_prompt(folder):
    # A fingertip ring rubbing to and fro: it rests in the middle on the first
    # and last frames, which the prompt shows only while it is idle.
    size, frames = 64, 12
    data = b""
    for frame in range(frames):
        centre_x = size / 2 + 14 * math.sin(frame * 2 * math.pi / frames)
        for y in range(size):
            for x in range(size):
                distance = math.hypot(x + 0.5 - centre_x, y + 0.5 - size / 2)
                alpha = max(0.0, 1.0 - abs(distance - 13) / 4)
                data += bytes([255, 255, 255, int(alpha * 255)])
    header = bytearray(dds_header(size, size, 1, size * 4, fourcc=b"DX10"))
    # R8G8B8A8_UNORM, a 2D texture, one slice per frame.
    dx10 = struct.pack("<IIIII", 28, 3, 0, frames, 0)
    write(os.path.join(folder, "textures/wipe_prompt.dds"), bytes(header) + dx10 + data)


def swipe_shape(folder):
    # Drawn 0.05 of the video width either side of its centre: 128 pixels in
    # the film's 1280x720. The colour runs to the border so that filtering
    # never pulls a dark fringe in where the disc fades out.
    size, radius, ramp = 128, 44.0, 3.0
    data = b""
    for y in range(size):
        for x in range(size):
            distance = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2)
            alpha = min(1.0, max(0.0, (radius - distance) / ramp))
            data += bytes([255, 200, 64, round(alpha * 255)])
    write(os.path.join(folder, "textures/swipe_prompt/key_1c_swipe_shape.dds"),
          dds_header(size, size, 1, size * 4, masks=RGBA_MASKS) + data)


def prompt_hand_icon(folder):
    size = 64
    def chevron(left, top):
        def inside(x, y):
            px = left + x + 0.5 - size / 2
            py = abs(top + y + 0.5 - size / 2)
            # Two strokes meeting at the right: the way to drag.
            return 0 <= px + py - 6 <= 12 and py <= 22
        return alpha_block(inside) + colour_block((255, 255, 255), inside)
    data = blocks(size, size, chevron)
    write(os.path.join(folder, "textures/prompt_hand_icon.dds"),
          dds_header(size, size, 1, len(data), fourcc=b"DXT5") + data)


def prompt_exit_icon(folder):
    size = 64
    def cross(left, top):
        def inside(x, y):
            px = left + x + 0.5 - size / 2
            py = top + y + 0.5 - size / 2
            distance = math.hypot(px, py)
            on_ring = 24 <= distance <= 29
            on_cross = distance < 18 and (abs(px - py) < 4 or abs(px + py) < 4)
            return on_ring or on_cross
        return alpha_block(inside) + colour_block((255, 255, 255), inside)
    data = blocks(size, size, cross)
    write(os.path.join(folder, "textures/prompt_exit_icon.dds"),
          dds_header(size, size, 1, len(data), fourcc=b"DXT5") + data)


def png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def loading_icon(folder):
    size = 16
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes([x * 16, y * 16, 128, 255]) for x in range(size))
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += png_chunk(b"IDAT", zlib.compress(rows, 9))
    png += png_chunk(b"IEND", b"")
    write(os.path.join(folder, "textures/loading_icon.png"), png)


RGBA_MASKS = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)


def soft_brush(folder):
    size = 64
    data = b""
    for y in range(size):
        for x in range(size):
            distance = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
            alpha = int(max(0.0, min(1.0, (1.0 - distance) * 2.0)) * 255)
            data += bytes([255, 255, 255, alpha])
    write(os.path.join(folder, "textures/brushes/softBrush.dds"),
          dds_header(size, size, 1, size * 4, masks=RGBA_MASKS) + data)


def wipe_reveal(folder):
    size = 64
    data = b""
    for y in range(size):
        for x in range(size):
            u, v = (x + 0.5) / size, (y + 0.5) / size
            edge = min(u, 1 - u, v, 1 - v)
            alpha = int(min(1.0, edge * 8.0) * 255)
            data += bytes([255, 255, 255, alpha])
    write(os.path.join(folder, "textures/masks/wipeReveal.dds"),
          dds_header(size, size, 1, size * 4, masks=RGBA_MASKS) + data)


def scene_depth(folder):
    # Far at the top, near at the bottom, with a near disc in the middle
    # where scene1_a's subject stands.
    width, height = 160, 90
    data = b""
    for y in range(height):
        for x in range(width):
            depth = 0.2 + 0.6 * (y + 0.5) / height
            if math.hypot(x + 0.5 - 80, y + 0.5 - 45) < 20:
                depth = 0.9
            data += bytes([int(depth * 255)])
    texture = dds_header(width, height, 1, width, masks=(0xFF, 0, 0, 0), bits=8, pixel_flags=DDPF_RGB) + data
    write(os.path.join(folder, "textures/depth/scene1_a_depth.dds"), texture)
    # The story's depth-of-field set-up names its maps under depth_maps/.
    write(os.path.join(folder, "textures/depth_maps/scene1_a_depth.dds"), texture)

def loading_icon_frames(folder):
    size, frames = 32, 8
    data = b""
    for frame in range(frames):
        start = frame * 2 * math.pi / frames
        for y in range(size):
            for x in range(size):
                dx, dy = x + 0.5 - size / 2, y + 0.5 - size / 2
                angle = (math.atan2(dy, dx) - start) % (2 * math.pi)
                on = 9 <= math.hypot(dx, dy) <= 14 and angle < math.pi * 1.5
                data += bytes([255, 255, 255, 255 if on else 0])
    masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
    header = bytearray(dds_header(size, size, 1, size * 4, fourcc=b"DX10"))
    # R8G8B8A8_UNORM, a 2D texture, one slice per frame.
    dx10 = struct.pack("<IIIII", 28, 3, 0, frames, 0)
    write(os.path.join(folder, "textures/corvin_loading_icon.dds"), bytes(header) + dx10 + data)


def pause_icon(folder):
    size = 32
    data = b""
    for y in range(size):
        for x in range(size):
            dx, dy = x + 0.5 - size / 2, y + 0.5 - size / 2
            bar = abs(dy) <= 8 and 4 <= abs(dx) <= 8
            inside = math.hypot(dx, dy) <= size / 2 - 1
            if bar:
                data += bytes([255, 255, 255, 255])
            else:
                data += bytes([0, 0, 0, 96 if inside else 0])
    write(os.path.join(folder, "textures/pause_icon.dds"),
          dds_header(size, size, 1, size * 4, masks=RGBA_MASKS) + data)


def menu_panel(folder):
    # The menus' frame: a light rim round a faint shade, at the size the
    # menus draw it (their panel entity's scale is 440x310 about its centre).
    # The menus draw it over their choice texts, so the inside stays mostly
    # clear. Distances are in pixels from the rounded rectangle's outline,
    # which stays two pixels inside the border: the outermost texels are
    # fully transparent.
    width, height, radius, inset = 880, 620, 14.0, 2.0
    rim_colour, rim_alpha = (200, 205, 220), 230
    shade_colour, shade_alpha = (18, 22, 34), 72
    data = bytearray()
    half_x, half_y = width / 2 - inset - radius, height / 2 - inset - radius
    for y in range(height):
        qy = max(abs(y + 0.5 - height / 2) - half_y, 0.0)
        for x in range(width):
            qx = max(abs(x + 0.5 - width / 2) - half_x, 0.0)
            outline = math.hypot(qx, qy) - radius  # below 0 inside
            # Fades in over 3 pixels inside the outline, turns from rim to
            # shade between 4 and 6 pixels in.
            edge = min(1.0, max(0.0, -outline / 3.0))
            rim = 1.0 - min(1.0, max(0.0, (-outline - 4.0) / 2.0))
            a_rim, a_shade = rim * rim_alpha, (1.0 - rim) * shade_alpha
            alpha = edge * (a_rim + a_shade)
            colour = [round((a_rim * r + a_shade * s) / (a_rim + a_shade)) for r, s in zip(rim_colour, shade_colour)]
            data += bytes([*colour, round(alpha)])
    write(os.path.join(folder, "textures/menu_panel.dds"),
          dds_header(width, height, 1, width * 4, masks=RGBA_MASKS) + bytes(data))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_textures.py <data folder>")
    folder = sys.argv[1]
    choice_matte(folder)
    wipe_prompt(folder)
    swipe_shape(folder)
    loading_icon(folder)
    soft_brush(folder)
    wipe_reveal(folder)
    scene_depth(folder)
    loading_icon_frames(folder)
    prompt_hand_icon(folder)
    prompt_exit_icon(folder)
    menu_panel(folder)
    pause_icon(folder)


if __name__ == "__main__":
    main()
