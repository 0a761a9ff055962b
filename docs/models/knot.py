#!/usr/bin/env python3
"""Writes a trefoil-knot tube as a Wavefront OBJ model (y up, right-handed, front faces
counter-clockwise), the example model of the README's import section.

    docs/models/knot.py OUT.obj
"""
import math
import sys

SEGMENTS, SIDES = 240, 18
R, r, TUBE, SIZE = 2.0, 0.9, 0.55, 7.0


def curve(t):
    # A (2, 3) torus knot in the xy plane, the way a package would show it to the viewer.
    return ((R + r * math.cos(3 * t)) * math.cos(2 * t) * SIZE,
            (R + r * math.cos(3 * t)) * math.sin(2 * t) * SIZE,
            r * math.sin(3 * t) * SIZE)


def sub(a, b): return tuple(x - y for x, y in zip(a, b))
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def norm(a):
    l = math.sqrt(sum(x * x for x in a))
    return tuple(x / l for x in a)


def main():
    out = []
    # A frame along the curve by parallel transport, closed up by spreading the final twist.
    pts = [curve(2 * math.pi * i / SEGMENTS) for i in range(SEGMENTS + 1)]
    tangents = [norm(sub(pts[(i + 1) % SEGMENTS], pts[i - 1])) for i in range(SEGMENTS)]
    tangents.append(tangents[0])
    n = norm(cross(tangents[0], (0.0, 0.0, 1.0)))
    frames = []
    for i in range(SEGMENTS + 1):
        t = tangents[i]
        n = norm(sub(n, tuple(t[k] * sum(n[j] * t[j] for j in range(3)) for k in range(3))))
        frames.append((n, cross(t, n)))
    n0, b0 = frames[0]
    nE, bE = frames[-1]
    twist = math.atan2(sum(nE[k] * b0[k] for k in range(3)), sum(nE[k] * n0[k] for k in range(3)))
    for i in range(SEGMENTS):
        n, b = frames[i]
        a = -twist * i / SEGMENTS
        n, b = (tuple(n[k] * math.cos(a) + b[k] * math.sin(a) for k in range(3)),
                tuple(b[k] * math.cos(a) - n[k] * math.sin(a) for k in range(3)))
        for j in range(SIDES):
            phi = 2 * math.pi * j / SIDES
            d = tuple(n[k] * math.cos(phi) + b[k] * math.sin(phi) for k in range(3))
            p = tuple(pts[i][k] + d[k] * TUBE * SIZE for k in range(3))
            out.append("v %.5f %.5f %.5f" % p)
            out.append("vn %.5f %.5f %.5f" % d)
    for i in range(SEGMENTS + 1):
        for j in range(SIDES + 1):
            # A small open patch of the block's occlusion map, which the arena's program
            # reads through these coordinates ("cubethingy.png" stays the block's).
            out.append("vt %.5f %.5f" % (0.975 + 0.015 * i / SEGMENTS, 0.60 + 0.02 * j / SIDES))
    for i in range(SEGMENTS):
        for j in range(SIDES):
            def vi(a, c): return (a % SEGMENTS) * SIDES + (c % SIDES) + 1
            def ti(a, c): return a * (SIDES + 1) + c + 1
            quad = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            # Outward-facing, counter-clockwise seen from outside.
            out.append("f " + " ".join("%d/%d/%d" % (vi(a, c), ti(a, c), vi(a, c)) for a, c in reversed(quad)))
    with open(sys.argv[1], "w") as f:
        f.write("# trefoil knot, written by docs/models/knot.py\n" + "\n".join(out) + "\n")


if __name__ == "__main__":
    main()
