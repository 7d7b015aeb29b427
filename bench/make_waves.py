#!/usr/bin/env python3
"""Writes the three 16-bit PCM waves of the block benchmark into the folder given.

  chord.wav   stereo, a chord that fades in and out: clean, Delta:4 material;
  melody.wav  mono, a tune of notes with overtones and their decay: clean, Delta:2;
  field.wav   mono, a noisy outdoor recording (a random walk with a faint hum): the kind
              of wave on which another codec than LZMA2 wins behind Delta.

A fixed generator and no library random numbers, so that every machine writes the same bytes.
"""
import math
import struct
import sys
from pathlib import Path

RATE = 22050


def write_wave(path, channels, frames):
    """frames: a list of tuples of ints, one int per channel."""
    data = bytearray()
    for frame in frames:
        for value in frame:
            data += struct.pack("<h", max(-32768, min(32767, int(value))))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, RATE, RATE * channels * 2, channels * 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    path.write_bytes(header + data)


def chord(seconds=1.5):
    frames = []
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        envelope = math.sin(math.pi * i / count)
        left = math.sin(2 * math.pi * 196.0 * t) + 0.6 * math.sin(2 * math.pi * 246.94 * t)
        right = math.sin(2 * math.pi * 293.66 * t) + 0.4 * math.sin(2 * math.pi * 392.0 * t)
        frames.append((left * envelope * 11000, right * envelope * 11000))
    return frames


def melody(seconds=3.0):
    notes = [261.63, 293.66, 329.63, 349.23, 392.0, 349.23, 329.63, 293.66]
    note_frames = int(RATE * seconds / len(notes))
    frames = []
    for note in notes:
        for i in range(note_frames):
            t = i / RATE
            decay = math.exp(-3.0 * i / note_frames)
            value = sum(math.sin(2 * math.pi * note * k * t) / k for k in (1, 2, 3, 4))
            frames.append((value * decay * 9000,))
    return frames


def field(seconds=2.0):
    state = 20231
    level = 0
    frames = []
    for i in range(int(RATE * seconds)):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        level = max(-30000, min(30000, level + ((state >> 16) % 1201) - 600))
        hum = 900 * math.sin(2 * math.pi * 50.0 * i / RATE)
        frames.append((level + hum,))
    return frames


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_waves.py <folder>")
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    write_wave(folder / "chord.wav", 2, chord())
    write_wave(folder / "melody.wav", 1, melody())
    write_wave(folder / "field.wav", 1, field())


if __name__ == "__main__":
    main()
