#!/usr/bin/env python3
"""Writes the program's own short sounds as WAV files into the folder given: each a few sine
tones with a soft start and end, 16-bit mono PCM at 44.1 kHz. Made at build time, so no sound
file is taken from anywhere."""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 44100
# name: [(frequency in Hz, seconds)], played one after the other.
SOUNDS = {
    "sent": [(880.0, 0.09), (1318.5, 0.16)],  # a rising fifth: the message is away
    "error": [(392.0, 0.14), (261.6, 0.22)],  # a falling fourth: it is not
}
VOLUME = 0.5
FADE = 0.01  # seconds of fade in and out of each tone, so no click is heard


def samples(tones):
    for frequency, seconds in tones:
        count = int(RATE * seconds)
        fade = int(RATE * FADE)
        for i in range(count):
            envelope = min(1.0, i / fade, (count - 1 - i) / fade)
            yield VOLUME * envelope * math.sin(2 * math.pi * frequency * i / RATE)


def write(path, tones):
    frames = b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples(tones))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, tones in SOUNDS.items():
        write(folder / (name + ".wav"), tones)


if __name__ == "__main__":
    main()
