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
    # The fourteen sounds a rule's Play Sound action offers by name: short and told apart by
    # their pitch and rhythm.
    "Bottle": [(523.3, 0.06), (784.0, 0.12)],
    "Basso": [(130.8, 0.30)],
    "Blow": [(349.2, 0.08), (329.6, 0.08), (311.1, 0.16)],
    "Frog": [(196.0, 0.05), (0.0, 0.03), (196.0, 0.05), (0.0, 0.03), (246.9, 0.10)],
    "Funk": [(233.1, 0.07), (311.1, 0.07), (233.1, 0.14)],
    "Glass": [(1568.0, 0.05), (2093.0, 0.20)],
    "Hero": [(523.3, 0.08), (659.3, 0.08), (784.0, 0.08), (1046.5, 0.20)],
    "Morse": [(880.0, 0.05), (0.0, 0.04), (880.0, 0.15), (0.0, 0.04), (880.0, 0.05)],
    "Ping": [(1318.5, 0.18)],
    "Pop": [(659.3, 0.04)],
    "Purr": [(110.0, 0.10), (123.5, 0.10), (110.0, 0.10)],
    "Sosumi": [(987.8, 0.06), (740.0, 0.06), (987.8, 0.14)],
    "Submarine": [(293.7, 0.12), (220.0, 0.24)],
    "Tink": [(2637.0, 0.04)],
    # The twelve sounds of a new-mail notification, by the names the preference stores.
    "notif2": [(987.8, 0.07), (1318.5, 0.12)],
    "song2": [(659.3, 0.08), (784.0, 0.08), (987.8, 0.14)],
    "nuke": [(146.8, 0.10), (110.0, 0.22)],
    "charge": [(392.0, 0.06), (523.3, 0.06), (659.3, 0.06), (784.0, 0.16)],
    "mystery": [(440.0, 0.10), (466.2, 0.10), (415.3, 0.18)],
    "piano": [(523.3, 0.12), (659.3, 0.12), (784.0, 0.20)],
    "wuka": [(293.7, 0.06), (440.0, 0.06), (293.7, 0.10)],
    "announcing": [(784.0, 0.08), (0.0, 0.03), (784.0, 0.08), (1046.5, 0.18)],
    "airport": [(587.3, 0.14), (740.0, 0.14), (880.0, 0.24)],
    "cling": [(2349.3, 0.05), (0.0, 0.03), (2349.3, 0.10)],
    "plink": [(1760.0, 0.05)],
    "mk": [(523.3, 0.10), (659.3, 0.10), (784.0, 0.10), (659.3, 0.16)],
}
VOLUME = 0.5
FADE = 0.01  # seconds of fade in and out of each tone, so no click is heard


def samples(tones):
    for frequency, seconds in tones:
        count = int(RATE * seconds)
        fade = int(RATE * FADE)
        for i in range(count):
            envelope = min(1.0, i / fade, (count - 1 - i) / fade)
            # A frequency of 0 is a rest.
            yield VOLUME * envelope * math.sin(2 * math.pi * frequency * i / RATE) if frequency else 0.0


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
