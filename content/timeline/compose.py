#!/usr/bin/env python3
"""Writes the production's timeline: timeline.xml (the sync project with every track)
and cameras/0.cam .. cameras/15.cam (the camera paths).

The music runs at 70 beats per minute with 8 rows per beat: a bar of four beats is 32
rows, 3.4286 s. Positions below are written as (bar, beat), both counted from 1, the way
the score names them. Run it after changing the choreography:

    python3 content/timeline/compose.py

The build reads only the files it writes; it does not run this script.
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

ROWS_PER_SECOND = 70.0 / 60.0 * 8.0
END_SECONDS = 179.0
PROJECT_ROWS = 1700


def row(bar, beat=1.0):
    r = (bar - 1) * 32 + (beat - 1) * 8
    if abs(r - round(r)) > 1e-9:
        raise ValueError("position %s:%s is not on a row" % (bar, beat))
    return int(round(r))


def seconds(r):
    return r / ROWS_PER_SECOND


def at(bar, beat=1.0):
    """Music seconds of a position."""
    return seconds(row(bar, beat))


# ------------------------------------------------------------------------------ tracks

STEP, LINEAR, SMOOTH, RAMP = 0, 1, 2, 3


class Track:
    def __init__(self, name):
        self.name = name
        self.keys = {}
        self.hits = []

    def key(self, r, value, interpolation=STEP):
        self.keys[int(r)] = (float(value), interpolation)
        return self

    def pulses(self, hits, base, length, interpolation=LINEAR):
        """Spikes at each (row, peak) that fall back to `base` over `length` rows. Hits
        from every call are merged when the track is written: a fall is cut short by
        the next hit, and a hit on a row replaces a key there."""
        for (r, peak) in hits:
            self.hits.append((int(r), float(peak), base, length, interpolation))
        return self

    def finish(self):
        hits = sorted(self.hits)
        for i, (r, peak, base, length, interpolation) in enumerate(hits):
            self.keys[r] = (peak, interpolation)
            end = r + length
            if i + 1 < len(hits) and hits[i + 1][0] <= end:
                continue
            if end not in self.keys:
                self.keys[end] = (float(base), STEP)
        self.hits = []


TRACKS = {}


def track(name):
    if name not in TRACKS:
        TRACKS[name] = Track(name)
    return TRACKS[name]


def rows_of(positions):
    return [row(b, beat) for (b, beat) in positions]


# Accents of the score (see content/music/nimbra.score and nimbra-synth --events).
STABS = [(25, 1), (25, 3.5), (26, 2.5), (27, 1), (27, 3.5), (28, 2.5), (29, 1), (29, 3.5),
         (30, 2.5), (31, 1), (31, 3.5), (32, 2.5), (33, 1), (33, 3.5), (34, 2.5), (35, 1),
         (35, 3.5), (36, 2.5), (37, 1), (37, 2), (37, 3), (37, 4), (38, 1), (38, 2), (38, 3),
         (38, 3.5), (38, 4), (38, 4.5)]
THUNDER = [((39, 1), 0.96), ((40, 3), 0.64), ((41, 1), 0.80), ((43, 1), 0.72), ((44, 3), 0.60),
           ((45, 1), 0.80), ((47, 1), 0.88), ((48, 3), 0.64), ((49, 1), 0.80), ((51, 1), 0.56)]
CLANKS = [((b, 1), 0.9 if b % 2 else 0.8) for b in range(13, 25)] + \
         [((b, 3.5), 0.6) for b in range(13, 25, 2)] + [((b, 3.75), 0.5) for b in range(14, 25, 2)]


def kicks(first_bar, last_bar, fill_bars):
    out = []
    for b in range(first_bar, last_bar + 1):
        if b in fill_bars:
            out += [(b, 1), (b, 2.5), (b, 3.25), (b, 4.5)]
        else:
            out += [(b, 1), (b, 2.5), (b, 3.5)]
    return out


def compose_tracks():
    P0, P2, P1, P3 = row(1), row(13), row(25), row(39)

    # Which part plays: 0 genesis, 2 machine, 1 arena, 3 storm.
    track("Part").key(P0, 0).key(P2, 2).key(P1, 1).key(P3, 3)

    # Fades: in from black over bar 1, out to black over the last two bars (51-52).
    black = track("Black")
    black.key(0, 1, SMOOTH).key(row(2), 0)
    black.key(row(51), 0, SMOOTH).key(row(53), 1)

    # Glow shape: pow(x, Gamma) keeps the dark parts out of the glow.
    gamma = track("Gamma")
    gamma.key(P0, 2.2).key(P2, 2.0).key(P1, 2.8).key(P3, 1.8)
    # In the storm the glow keeps 1.8 and the rise above it lights the clouds from
    # inside on each strike (BlitSin.hlsl), fading over a beat and a quarter.
    gamma.pulses([(row(b, beat), 1.8 + 0.95 * v) for ((b, beat), v) in THUNDER], 1.8, 10)

    # The particles move only while this is above 0; in the machine part it drives the
    # ring of light the cube stream sends across the egg (0 to 1, nothing outside).
    shock = track("Shockwave")
    shock.key(P0, 1)
    shock.key(P2, 0)
    for b in (14, 15, 17, 19, 21, 23):
        shock.key(row(b), 0, LINEAR).key(row(b) + 14, 1).key(row(b) + 15, 0)

    # Genesis: the swarm breathes with the phrases and gathers tight before the cut.
    attr = track("Attractor")
    attr.key(P0, 0, SMOOTH)
    attr.key(row(3), 0.3, SMOOTH).key(row(5), 0.05, SMOOTH)
    attr.key(row(6, 3), 0.9, SMOOTH).key(row(8, 3), 0.8, SMOOTH)
    attr.key(row(9), 0.0, SMOOTH).key(row(10, 3), 0.0, SMOOTH)
    attr.key(row(11), 0.3, SMOOTH).key(row(12), 0.5, RAMP).key(row(13) - 1, 1.5)
    attr.key(P2, 0)

    # Machine: one slow stream into the egg for the first half, a second after the cut.
    spline = track("MechCubeSplinePos")
    spline.key(P0, 2.5)
    spline.key(P2, -0.8, LINEAR).key(row(14), -0.2, LINEAR).key(row(17) - 1, 0.9)
    spline.key(row(17), -1.0, LINEAR).key(row(21) - 1, 0.9)
    spline.key(row(21), -1.0, LINEAR).key(row(25) - 1, 0.9)
    spline.key(P1, 2.5)

    # The egg opens as the first stream strikes it (the makers' logo shows from 46 s).
    opening = track("MechOpenAmt")
    opening.key(P2, 0).key(row(14), 0, RAMP).key(row(15), 1.0)
    opening.key(row(23), 1.0, SMOOTH).key(row(24, 3), 0.55, SMOOTH).key(row(25) - 1, 0.3)

    # Ceramic turns to black chrome for the second stream, and back.
    mix1 = track("MechSphereMix1")
    mix1.key(P2, 0).key(row(19), 0, SMOOTH).key(row(20), 1).key(row(23), 1, SMOOTH).key(row(24), 0.2)

    # The glaze cracks smoulder on every clank.
    mix2 = track("MechSphereMix2")
    mix2.key(P2, 0.1)
    mix2.pulses([(row(b, beat), 0.3 + 0.7 * v) for ((b, beat), v) in CLANKS], 0.1, 6)
    mix2.key(P1, 0)

    # Arena: the picture strobes on every chord stab.
    strobo = track("Strobo")
    strobo.key(P0, 0)
    # Seen from high above (bars 31-32 and the pull-out from bar 37) the field needs a
    # stronger flash to answer the stab: above 1 it lifts the whole wall.
    high = rows_of([(31, 1), (31, 3.5), (32, 2.5), (37, 1)])
    strobo.pulses([(r, 1.5 if r in high else 0.85) for r in rows_of(STABS)], 0.0, 3)

    # "Sub": the machine block's markings and the sky pulse on the kick.
    sub = track("Sub")
    sub.key(P0, 0)
    # Genesis: the sky breathes with the bell arpeggio.
    bells = [(b, 1) for b in range(3, 13)] + [(b, 2.5 if b % 2 else 3.5) for b in range(3, 13) if b != 10]
    sub.pulses([(row(b, beat), 0.35 if beat == 1 else 0.2) for (b, beat) in bells], 0.0, 10)
    sub.pulses([(r, 0.6) for r in rows_of([((b, 1)) for b in range(13, 25)])], 0.0, 6)
    # The machine's off-beat clanks lift the steel sky a little.
    sub.pulses([(row(b, beat), 0.45) for ((b, beat), v) in CLANKS if beat != 1], 0.0, 3)
    arena = kicks(25, 38, (28, 32, 36))
    sub.pulses([(r, 1.0 if (r % 32) == 0 else 0.7) for r in rows_of(arena)], 0.0, 5)
    # The backbeat snare (beat 3 of every bar, half time): a smaller pulse.
    sub.pulses([(row(b, 3), 0.45) for b in range(25, 39)], 0.0, 3)
    # In the storm the sky only stirs on the kick; it flares on the thunder.
    storm = kicks(41, 48, (44, 48))
    sub.pulses([(r, 0.12) for r in rows_of(storm)], 0.0, 5)
    sub.pulses([(row(b, beat), v) for ((b, beat), v) in THUNDER], 0.0, 10)
    sub.key(row(53), 0)

    # Camera shake on the hits, in each part's own scale.
    shake = track("Camshake")
    shake.key(P0, 0)
    shake.key(row(11), 0, RAMP).key(row(13) - 1, 0.6).key(P2, 0)
    shake.pulses([(row(b, beat), 0.5 * v if beat == 1 else 0.35 * v) for ((b, beat), v) in CLANKS], 0.0, 4)
    shake.pulses([(P1, 30)], 0.0, 24)
    shake.pulses([(r, 4) for r in rows_of(arena) if r > P1 and r % 32 == 0], 0.0, 4)
    shake.pulses([(row(b, 3), 2) for b in range(25, 38)], 0.0, 3)
    shake.pulses([(r, 4) for r in rows_of([(38, 1), (38, 2), (38, 3), (38, 3.5), (38, 4), (38, 4.5)])],
                 0.0, 3)
    # Lighter once the credits roll (from bar 44), so they stay readable.
    shake.pulses([(row(b, beat), (8 if b < 44 else 3) * v) for ((b, beat), v) in THUNDER], 0.0, 12)
    shake.key(row(53), 0)

    # White flashes on the strikes; a soft one on the arena's first beat.
    white = track("White")
    white.key(P0, 0)
    white.pulses([(P1, 0.7)], 0.0, 4)
    # Over the credits (from bar 44) the flash is lighter, so they stay legible: the
    # strike's light is in the clouds and the sky there instead.
    white.pulses([(row(b, beat), (0.15 + 0.4 * v) if b < 44 else (0.05 + 0.12 * v)) for ((b, beat), v) in THUNDER],
                 0.0, 3)

    # Lightning: the strike runs along the bolt ("V0"), a second sweep trails ("V1");
    # "C" is its brightness (x 0.1 in the effect), up on the strikes.
    # Between strikes the fronts crawl; on a strike the main front races along the
    # whole bolt (about 520 steps) in under half a second and the charge flares.
    v0 = track("V0")
    v0.key(P0, 0).key(P3, 70)
    v0.pulses([(row(b, beat), 1200) for ((b, beat), v) in THUNDER], 70, 4, STEP)
    v1 = track("V1")
    v1.key(P0, 0).key(P3, 45)
    v1.pulses([(row(b, beat) + 2, 700) for ((b, beat), v) in THUNDER], 45, 6, STEP)
    c = track("C")
    c.key(P0, 0).key(P3, 4)
    c.pulses([(row(b, beat), 35 * v) for ((b, beat), v) in THUNDER], 4, 16)
    c.key(row(53), 0)

    # Credits roll up through the clouds from bar 44 until the picture fades.
    scroller = track("scroller")
    # Before that they wait 12000 units below the world, past the far plane.
    scroller.key(P0, -30000).key(row(44), -260, LINEAR).key(row(52, 3), 640)


def evaluate(keys, r):
    """A track's value at row r, the way the engine reads it."""
    rows = sorted(keys)
    if r <= rows[0]:
        return keys[rows[0]][0]
    if r >= rows[-1]:
        return keys[rows[-1]][0]
    for a, b in zip(rows, rows[1:]):
        if a <= r < b:
            v0, kind = keys[a]
            v1 = keys[b][0]
            t = (r - a) / float(b - a)
            if kind == LINEAR:
                return v0 + (v1 - v0) * t
            if kind == SMOOTH:
                return v0 + (v1 - v0) * (0.5 - 0.5 * math.cos(math.pi * t))
            if kind == RAMP:
                return v0 + (v1 - v0) * t * t
            return v0


# Each part's light, in the order the parts play (see SubLight in common.hlsli).
LIGHTS = [(row(1), 0), (row(13), 1), (row(25), 2), (row(39), 3)]


def light_at(r):
    light = 0
    for first, l in LIGHTS:
        if r >= first:
            light = l
    return light


def encode_lights():
    """"Sub" carries the part's light as well as the pulse: 2 * light + pulse. Each
    part's pulses stay in its own rows: the row before a part's first row holds."""
    sub = TRACKS["Sub"]
    for first, _ in LIGHTS[1:]:
        for r in (first - 1, first):
            if r not in sub.keys:
                sub.keys[r] = (evaluate(sub.keys, r), STEP)
        v, _ = sub.keys[first - 1]
        sub.keys[first - 1] = (v, STEP)
    for r in list(sub.keys):
        v, kind = sub.keys[r]
        sub.keys[r] = (min(max(v, 0.0), 1.0) + 2 * light_at(r), kind)


def write_xml(path):
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- Written by compose.py: 70 beats per minute, 8 rows per beat (28/3 rows per',
             '     second), bar 1 at row 0, a bar every 32 rows; the production ends at 179 s',
             '     (row 1670.67). Parts: 0 genesis (bars 1-12), 2 machine (13-24), 1 arena',
             '     (25-38), 3 storm (39-52). -->',
             '<sync rows="%d">' % PROJECT_ROWS, '  <tracks>']
    for name in sorted(TRACKS):
        t = TRACKS[name]
        lines.append('    <track name="%s">' % name)
        for r in sorted(t.keys):
            v, i = t.keys[r]
            if not 0 <= r < PROJECT_ROWS:
                raise ValueError("%s: row %d outside the project" % (name, r))
            lines.append('      <key row="%d" value="%s" interpolation="%d"/>' % (r, fmt(v), i))
        lines.append('    </track>')
    lines.append('  </tracks>')
    lines.append('  <bookmarks>')
    for b in (2, 13, 14, 15, 25, 37, 39, 44, 49, 51, 53):
        lines.append('    <bookmark row="%d"/>' % row(b))
    lines.append('  </bookmarks>')
    lines.append('</sync>')
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def fmt(v):
    s = ("%.4f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# ----------------------------------------------------------------------------- cameras

GUARD = 0.01  # seconds: hold keys around a shot, so its spline ends on its own keys


def look(pos, target):
    dx, dy, dz = (target[i] - pos[i] for i in range(3))
    yaw = math.degrees(math.atan2(-dy, dx))
    pitch = math.degrees(math.atan2(dz, math.hypot(dx, dy)))
    return yaw, pitch


class Shot:
    """A camera move from one bar line to another: keys at fractions of the shot, each
    (fraction, position, look-at target, fov[, roll]), joined by Catmull-Rom."""

    def __init__(self, path, start, end, keys, note):
        self.path, self.start, self.end, self.keys, self.note = path, start, end, keys, note


SHOTS = []


def shot(path, bars, keys, note):
    start, end = at(bars[0]), at(bars[1])
    SHOTS.append(Shot(path, start, end, keys, note))
    return SHOTS[-1]


def orbit(centre, radius, height, angle):
    """A point on a circle around `centre`: angle 0 on the -x side, growing toward -y."""
    a = math.radians(angle)
    return (centre[0] - radius * math.cos(a), centre[1] - radius * math.sin(a), centre[2] + height)


def compose_cameras():
    # Genesis: the pearl swarm (radius about 45 loose, 15 to 20 gathered) at the origin
    # and the title above it, turning at (25, 0, 72.5) at 0.4 rad/s: its reading face
    # looks along (-cos 0.4t, -sin 0.4t, 0). Every genesis camera circles with it
    # ("follow"), so the title is always read from the front, at most a little from
    # the side ("lag" degrees behind or ahead of face-on).
    TITLE = (25.0, 0.0, 72.5)

    def follow(path, bars, keys, note):
        start, end = at(bars[0]), at(bars[1])
        out = []
        for (frac, radius, height, lag, target, fov) in keys:
            t = start + frac * (end - start)
            angle = math.degrees(0.4 * t) + lag
            out.append((frac, orbit((TITLE[0], TITLE[1], 0.0), radius, height, angle), target, fov))
        shot(path, bars, out, note)

    follow(0, (1, 5), [
        (0.0, 210, 60, -20, (5, 0, 30), 44),
        (0.33, 185, 50, -10, (5, 0, 30), 44),
        (0.67, 160, 42, 0, (5, 0, 28), 44),
        (1.0, 140, 36, 10, (5, 0, 28), 44)], "wide, circling in on the swarm with the title above it")
    follow(1, (5, 7), [
        (0.0, 140, -12, -35, (5, 0, 32), 52),
        (0.5, 130, -6, -25, (5, 0, 34), 52),
        (1.0, 120, 0, -15, (5, 0, 36), 52)], "low, the swarm against the sky, the title over it")
    follow(2, (7, 9), [
        (0.0, 80, 78, 20, (18, 0, 52), 44),
        (0.5, 72, 78, 8, (20, 0, 55), 42),
        (1.0, 66, 78, -4, (21, 0, 58), 40)], "the title above the gathered swarm")
    follow(3, (9, 11), [
        (0.0, 90, 95, 30, (0, 0, 10), 48),
        (0.5, 82, 80, 15, (0, 0, 10), 48),
        (1.0, 76, 66, 0, (0, 0, 12), 48)], "from above as the swarm drifts apart")
    follow(1, (11, 13), [
        (0.0, 90, 8, -30, (8, 0, 30), 50),
        (0.5, 98, 30, -15, (8, 0, 34), 50),
        (1.0, 108, 52, 0, (8, 0, 38), 50)], "rising spiral on the riser")

    # Machine: the egg at the origin (14 x 10 x 10), the stream from (20, -80, 200) down
    # into it, the logo at (0, 0, 100), the makers' logo inside at (0, 0, -7); both
    # logos read from the -x side.
    O = (0.0, 0.0, 0.0)
    shot(4, (13, 15), [
        (0.0, (-150, -110, 215), (20, -60, 160), 50),
        (0.45, (-125, -50, 120), (20, -5, 70), 50),
        (1.0, (-80, -12, 28), (0, 0, 0), 44)], "down along the stream to the egg")
    shot(5, (15, 17), [
        (0.0, (-64, -16, 9), (0, 0, -3), 40),
        (0.5, (-57, 0, 5), (0, 0, -4), 40),
        (1.0, (-51, 14, 2), (0, 0, -5), 40)], "the open egg and the makers' logo")
    shot(6, (17, 19), [
        (0.0, orbit(O, 165, 30, 300), (0, 0, 50), 50),
        (0.5, orbit(O, 170, 42, 340), (0, 0, 50), 50),
        (1.0, orbit(O, 175, 55, 380), (0, 0, 52), 50)], "orbit taking in stream, egg and logo")
    shot(7, (19, 21), [
        (0.0, (-175, 25, 118), (0, 0, 98), 36),
        (0.5, (-158, 0, 108), (0, 0, 94), 36),
        (1.0, (-140, -25, 98), (0, 0, 88), 36)], "the NIMBRA logo above the second stream")
    # The makers' logo inside reads from the -x side only: the orbit stays there.
    shot(4, (21, 23), [
        (0.0, orbit(O, 55, -12, 320), (0, 0, 0), 44),
        (0.5, orbit(O, 50, -4, 350), (0, 0, 0), 44),
        (1.0, orbit(O, 46, 4, 380), (0, 0, 0), 44)], "close round the chrome egg")
    shot(5, (23, 25), [
        (0.0, (-60, 0, 8), (0, 0, 0), 40),
        (0.5, (-100, -20, 40), (0, 0, 30), 46),
        (1.0, (-160, -40, 80), (0, 0, 60), 52)], "pull back as the egg closes")

    # Arena: the block at (960, 960, 0), the light grid over [0, 1920] on a floor at -330.
    C = (960.0, 960.0, 0.0)
    shot(8, (25, 27), [
        (0.0, orbit(C, 1500, 700, 200), (960, 960, -150), 50),
        (0.5, orbit(C, 1300, 560, 215), (960, 960, -150), 50),
        (1.0, orbit(C, 1150, 450, 230), (960, 960, -150), 50)], "wide on the beat")
    shot(9, (27, 29), [
        (0.0, (960 - 600, 300, -240), (960, 960, -60), 55),
        (0.5, (960 - 200, 260, -250), (960, 960, -40), 55),
        (1.0, (960 + 200, 220, -260), (960, 960, -20), 55)], "low between the beams")
    shot(10, (29, 31), [
        (0.0, orbit(C, 420, 60, 120), C, 45),
        (0.5, orbit(C, 380, 40, 150), C, 45),
        (1.0, orbit(C, 350, 20, 180), C, 45)], "close on the spinning block")
    shot(11, (31, 33), [
        (0.0, (960, -350, 1300), (960, 900, -330), 50),
        (0.5, (960, -50, 1150), (960, 960, -330), 50),
        (1.0, (960, 250, 1000), (960, 1020, -330), 50)], "high over the grid")
    shot(8, (33, 35), [
        (0.0, orbit(C, 900, 150, 300), (960, 960, -100), 52),
        (0.5, orbit(C, 850, 200, 330), (960, 960, -100), 52),
        (1.0, orbit(C, 800, 250, 360), (960, 960, -100), 52)], "sweeping round the arena")
    shot(9, (35, 37), [
        (0.0, (1800, 1700, -200), (960, 960, 0), 50),
        (0.5, (1650, 1550, -150), (960, 960, 0), 48),
        (1.0, (1500, 1400, -100), (960, 960, 0), 46)], "in under the lights")
    shot(10, (37, 39), [
        (0.0, orbit(C, 600, 250, 45), C, 50),
        (0.5, orbit(C, 900, 500, 90), C, 55),
        (1.0, orbit(C, 1400, 900, 135), (960, 960, -200), 60)], "the build: pulling out fast")

    # Storm: the bolt falls from the base of a wide cloud deck (base about 430, towers
    # up to 1650) at about (0, 1500), from z 620 down to -1340; the deck spreads
    # 2600 x 2100 around (-100, 1700) (storm.hlsli). Credits at (120, 600, 0.4 s),
    # facing -y: every storm camera stays on the -y side of them.
    shot(12, (39, 41), [
        (0.0, (800, -450, -380), (0, 1500, 40), 55),
        (0.5, (700, -330, -340), (0, 1500, 20), 55),
        (1.0, (600, -210, -300), (20, 1500, 0), 55)], "the first strikes, wide, under the storm")
    shot(13, (41, 43), [
        (0.0, (-1500, -900, 2700), (-100, 1600, 900), 52),
        (0.5, (-1250, -800, 2550), (-50, 1600, 850), 52),
        (1.0, (-1000, -700, 2400), (0, 1600, 800), 52)], "high above the towers, the strikes lighting them from within")
    shot(14, (43, 44), [
        (0.0, (1150, 450, -650), (0, 1450, 150), 56),
        (1.0, (1000, 600, -560), (0, 1450, 200), 56)], "low beside the bolt, looking up into the deck")
    shot(15, (44, 53), [
        (0.0, (90, 340, -20), (110, 700, 30), 45),
        (0.25, (150, 320, 5), (125, 700, 45), 45),
        (0.5, (105, 305, 25), (115, 700, 50), 45),
        (0.75, (160, 295, 5), (130, 700, 40), 45),
        (1.0, (120, 285, -15), (120, 700, 30), 45)], "the credits in the storm, drifting")


def write_cameras(folder):
    by_path = {}
    for s in SHOTS:
        by_path.setdefault(s.path, []).append(s)
    for p in range(16):
        shots = sorted(by_path.get(p, []), key=lambda s: s.start)
        lines = ["# Camera path %d (written by compose.py)" % p,
                 "# key TIME TYPE pos X Y Z rot YAW PITCH ROLL fov DEGREES; times are music seconds.",
                 "# Hold keys %.2f s around each shot keep its curve on its own keys." % GUARD]
        for s in shots:
            lines.append("# %.3f - %.3f s: %s" % (s.start, s.end, s.note))
            keys = []
            prev_yaw = None
            for k in s.keys:
                frac, pos, target, fov = k[:4]
                roll = k[4] if len(k) > 4 else 0.0
                yaw, pitch = look(pos, target)
                if prev_yaw is not None:
                    while yaw - prev_yaw > 180:
                        yaw -= 360
                    while yaw - prev_yaw < -180:
                        yaw += 360
                prev_yaw = yaw
                keys.append([s.start + frac * (s.end - s.start), pos, yaw, pitch, roll, fov])
            # Non-negative yaw and pitch for the whole shot (the engine doubles negatives).
            while min(k[2] for k in keys) < 0:
                for k in keys:
                    k[2] += 360
            if min(k[3] for k in keys) < 0:
                for k in keys:
                    k[3] += 360
            first, last = keys[0], keys[-1]
            lines.append(camline(first[0] - GUARD, "hold", first))
            for k in keys:
                lines.append(camline(k[0], "catmullrom", k))
            lines.append(camline(last[0] + GUARD, "hold", last))
        with open(os.path.join(folder, "%d.cam" % p), "w") as f:
            f.write("\n".join(lines) + "\n")


def camline(t, kind, k):
    _, pos, yaw, pitch, roll, fov = k
    return "key %.6f %s pos %.3f %.3f %.3f rot %.3f %.3f %.3f fov %.2f" % (
        t, kind, pos[0], pos[1], pos[2], yaw, pitch, roll, fov)


def compose_cam_track():
    cam = track("Cam")
    for s in SHOTS:
        cam.key(int(round(s.start * ROWS_PER_SECOND)), s.path)


if __name__ == "__main__":
    compose_tracks()
    compose_cameras()
    compose_cam_track()
    for t in TRACKS.values():
        t.finish()
    encode_lights()
    write_xml(os.path.join(HERE, "timeline.xml"))
    os.makedirs(os.path.join(HERE, "cameras"), exist_ok=True)
    write_cameras(os.path.join(HERE, "cameras"))
