#!/usr/bin/env python3
"""Where each key's time goes in the desktop window (run by
bench/fenetres_bench.sh with QV_BANC_DETAIL=1): the pixel bench's samples
(key sent, first pixel, wall clock) beside the page's trace (key event,
write arrival and parse, render), as medians per segment.
   detail_touches.py <echo samples> <window output>"""
import re
import statistics
import sys

touches = []
for l in open(sys.argv[1]):
    m = re.match(r"echo ([0-9.]+) ([0-9.]+)", l)
    if m:
        duree, t = float(m[1]), float(m[2])
        touches.append((t, t + duree))
k, w, r = [], [], []
for l in open(sys.argv[2], errors="replace"):
    m = re.search(r"BANC (k|w|r) ([0-9.]+)(?: ([0-9.]+))?", l)
    if not m:
        continue
    if m[1] == "k":
        k.append(float(m[2]))
    elif m[1] == "w":
        w.append((float(m[2]), float(m[3])))
    else:
        r.append(float(m[2]))
segments = {"touche X → keydown": [], "keydown → écho reçu": [], "reçu → analysé": [],
            "analysé → rendu": [], "rendu → pixel": []}
for envoi, pixel in touches:
    ks = [x for x in k if envoi - 2 <= x <= pixel]
    if not ks:
        continue
    ws = [x for x in w if ks[0] <= x[0] <= pixel]
    if not ws:
        continue
    rs = [x for x in r if ws[0][1] <= x <= pixel + 1]
    if not rs:
        continue
    segments["touche X → keydown"].append(ks[0] - envoi)
    segments["keydown → écho reçu"].append(ws[0][0] - ks[0])
    segments["reçu → analysé"].append(ws[0][1] - ws[0][0])
    segments["analysé → rendu"].append(rs[0] - ws[0][1])
    segments["rendu → pixel"].append(pixel - rs[0])
for nom, v in segments.items():
    if v:
        v.sort()
        print("  %-22s médiane %6.1f ms, p90 %6.1f ms (%d touches)" % (nom, statistics.median(v), v[int(0.9 * (len(v) - 1))], len(v)))
