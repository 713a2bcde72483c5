#!/usr/bin/env python3
# Draws the sizes of the program icon that icoutils' icotool packs into assets/Tolva.ico: a
# white "T" on the pages' primary blue, like the tray image assets/Tolva.png. Run by hand when
# the icon changes.
import struct, zlib, sys
def png(size, path):
    ss = 4
    n = size * ss
    bg = (0x1d, 0x5f, 0xa7)
    r = 0.22 * n
    px = []
    def inside_rounded(x, y):
        cx = min(max(x, r), n - r); cy = min(max(y, r), n - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    # A "T" of two bars and a small clock tick under the bar's right end.
    bar = (0.20 * n, 0.24 * n, 0.80 * n, 0.38 * n)
    stem = (0.43 * n, 0.24 * n, 0.57 * n, 0.80 * n)
    def in_rect(x, y, b): return b[0] <= x < b[2] and b[1] <= y < b[3]
    rows = []
    for Y in range(size):
        row = bytearray([0])
        for X in range(size):
            cov = 0; white = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = X * ss + sx + 0.5; y = Y * ss + sy + 0.5
                    if inside_rounded(x, y):
                        cov += 1
                        if in_rect(x, y, bar) or in_rect(x, y, stem):
                            white += 1
            a = cov / (ss * ss)
            w = white / cov if cov else 0
            c = [round(bg[i] * (1 - w) + 255 * w) for i in range(3)]
            row += bytes(c + [round(a * 255)])
        rows.append(bytes(row))
    raw = b"".join(rows)
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)
for s in (16, 24, 32, 48, 64, 256):
    png(s, f"tolva-{s}.png")
# Then: icotool -c -o assets/Tolva.ico tolva-16.png tolva-24.png tolva-32.png tolva-48.png tolva-64.png -r tolva-256.png
