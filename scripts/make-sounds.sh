#!/usr/bin/env bash
# Makes the program's ring and notification tones in resources/sounds with sox
# (Debian package "sox"; run once, results committed). Mono 16-bit 16 kHz WAV,
# which the sound layer plays as it is.
#   ringtone: two soft 784 Hz rings with a quiet octave above, then a pause;
#             looped while a call rings.
#   notification: one short 1175 Hz pop, played once over a conversation.
set -euo pipefail
out=${1:-$(dirname "$0")/../resources/sounds}
mkdir -p "$out"
fmt=(-D -r 16000 -c 1 -b 16 -e signed-integer)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sox -n "${fmt[@]}" "$tmp/ring.wav" synth 0.4 sine 784 sine 1568 remix 1v0.85,2v0.15 fade q 0.02 0.4 0.12 gain -n -4
sox -n "${fmt[@]}" "$tmp/gap.wav" trim 0 0.15
sox -n "${fmt[@]}" "$tmp/rest.wav" trim 0 1.6
sox "$tmp/ring.wav" "$tmp/gap.wav" "$tmp/ring.wav" "$tmp/rest.wav" "${fmt[@]}" "$out/call-ringing_incoming.wav"
sox -n "${fmt[@]}" "$out/pop.wav" synth 0.18 sine 1175 fade q 0.005 0.18 0.12 gain -n -6
