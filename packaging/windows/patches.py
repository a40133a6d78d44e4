#!/usr/bin/env python3
"""The release's patch index: the lines of the build's DIGMID index that the
game's tunes use (each melodic program a note is played with, each drum key
of channel 10), their patches named relative to the index, under DIR/. Prints
the patch files the new index names, one a line, for the caller to copy; fails
when a tune needs a patch the index lacks. Called by scripts/windows.sh.
    patches.py INDEX OUT DIR TUNE.mid...
"""
import sys


def varlen(d, i):
    """A MIDI variable-length number at d[i]: (value, index after it)."""
    v = 0
    while True:
        b = d[i]
        i += 1
        v = v << 7 | b & 0x7F
        if not b & 0x80:
            return v, i


def needs(path):
    """The programs (0-based) and drum keys a Standard MIDI File plays."""
    d = open(path, "rb").read()
    if d[:4] != b"MThd":
        raise SystemExit(f"patches.py: {path} is no MIDI file")
    pos = 8 + int.from_bytes(d[4:8], "big")
    programs, drums = set(), set()
    while pos + 8 <= len(d):
        kind, size = d[pos:pos + 4], int.from_bytes(d[pos + 4:pos + 8], "big")
        track, pos = d[pos + 8:pos + 8 + size], pos + 8 + size
        if kind != b"MTrk":
            continue
        i, status, program = 0, 0, [0] * 16
        while i < len(track):
            _, i = varlen(track, i)
            b = track[i]
            if b == 0xFF:  # meta event: type, length, data
                n, i = varlen(track, i + 2)
                i += n
                continue
            if b in (0xF0, 0xF7):  # system exclusive: length, data
                n, i = varlen(track, i + 1)
                i += n
                continue
            if b & 0x80:
                status, i = b, i + 1
            kind, channel = status & 0xF0, status & 0x0F
            n = 1 if kind in (0xC0, 0xD0) else 2
            data, i = track[i:i + n], i + n
            if kind == 0xC0:
                program[channel] = data[0]
            elif kind == 0x90 and data[1] > 0:
                if channel == 9:
                    drums.add(data[0])
                else:
                    programs.add(program[channel])
    return programs, drums


def main():
    index, out, folder, tunes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    programs, drums = set(), set()
    for t in tunes:
        p, k = needs(t)
        programs |= p
        drums |= k
    melodic, kit, lines = {}, {}, []
    in_kit = False
    for line in open(index).read().splitlines():
        words = line.split()
        if not words or line.startswith("#"):
            lines.append(line)
        elif "begin_multipatch" in words:
            in_kit = True
            lines.append(line)
        elif words[0] == "end_multipatch":
            in_kit = False
            lines.append(line)
        elif len(words) == 2 and words[0].isdigit():
            n, path = int(words[0]), words[1]
            wanted = n in drums if in_kit else n - 1 in programs
            (kit if in_kit else melodic)[n] = path
            if wanted:
                lines.append(f"{n} {folder}/{path.rsplit('/', 2)[-2]}/{path.rsplit('/', 1)[-1]}")
    lacking = [f"program {p + 1}" for p in sorted(programs) if p + 1 not in melodic]
    lacking += [f"drum key {k}" for k in sorted(drums) if k not in kit]
    if lacking:
        raise SystemExit("patches.py: the index has no patch for " + ", ".join(lacking))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    for p in sorted(programs):
        print(melodic[p + 1])
    for k in sorted(drums):
        print(kit[k])


main()
