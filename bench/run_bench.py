#!/usr/bin/env python3
"""Measures every row of the stroke-path goal table in one run and prints each
ratio. Needs a build with the benchmark programs (perf_probe, qt_decode,
png_writeback and, when libmypaint-dev is installed, mypaint_compare):

    python3 bench/run_bench.py [--build build] [--json FILE]

Whole-program figures play session scripts through `quillon --script` on the
offscreen platform; engine figures come from perf_probe. Run it on a quiet
machine: every figure is a median or a best of a few runs, never an average
over noise."""

import argparse
import json
import os
import tempfile
import struct
import subprocess
import sys
import zlib

ZOOMS_LATENCY = [0.2, 0.5, 1, 3, 6]
ZOOMS_REDRAW = [0.2, 0.5, 0.75, 1, 1.25, 3, 6]
# Zooms off the quarter steps, as the zoom drag leaves them.
ZOOMS_OFF_STEP = [0.6, 0.9, 1.1, 2.3]
EVENTS = 2000
STEP = 8.0  # window pixels per event


def zigzag(size=2048):
    """2000 events, 8 pixels apart, bouncing inside the picture's margin."""
    x, y, sx, sy = 200.0, 1024.0, 0.8, 0.6
    pts = [(x, y)]
    lo, hi = 100.0, size - 100.0
    for _ in range(EVENTS + 1):
        x += STEP * sx
        y += STEP * sy
        if not lo <= x <= hi:
            sx = -sx
            x += 2 * STEP * sx
        if not lo <= y <= hi:
            sy = -sy
            y += 2 * STEP * sy
        pts.append((x, y))
    return pts


def write_png(path, width, height, pattern):
    """An 8-bit RGB PNG; pattern(y) gives a row's bytes."""
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    comp = zlib.compressobj(6)
    parts = []
    for y in range(height):
        parts.append(comp.compress(b"\0" + pattern(y)))
    parts.append(comp.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(parts)))
        f.write(chunk(b"IEND", b""))


def run(cmd, env=None):
    """Runs a program; returns (CPU seconds, stdout, max RSS in bytes) of that
    process alone. CPU time, so that other work on the machine does not count."""
    # Qt refuses pictures above 128 MB decoded unless told otherwise; the
    # 8192 x 8192 picture needs 256 MB.
    full_env = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_NUM_THREADS="1", QT_IMAGEIO_MAXALLOC="1024")
    full_env.update(env or {})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(cmd, stdout=out, stderr=err, env=full_env)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text, errors = out.read().decode(), err.read().decode()
    # The sessions close without writing the picture back on purpose, which
    # Quillon reports with status 1 and that line.
    unsaved = p.returncode == 1 and "the picture was not saved" in errors
    if p.returncode != 0 and not unsaved:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), text, errors))
    return usage.ru_utime + usage.ru_stime, text, usage.ru_maxrss * 1024


def fields(text):
    """The "name value ..." pairs of the program's last line (libmypaint may
    print notes of its own before it)."""
    lines = [l for l in text.splitlines() if l.strip()]
    words = lines[-1].split() if lines else []
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def best_fields(runs):
    """Each figure the smallest over runs of the same probe; a failure in any
    run is kept."""
    keys = set.intersection(*(set(r) for r in runs))
    best = {k: min(r[k] for r in runs) for k in keys}
    if any("zoom_failed" in r for r in runs):
        best["zoom_failed"] = 1
    return best


def best(n, cmd):
    return min(run(cmd)[0] for _ in range(n))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--json", help="also write the figures here")
    args = ap.parse_args()
    b = os.path.abspath(args.build)
    quillon = os.path.join(b, "quillon")
    probe = os.path.join(b, "bench", "perf_probe")
    decode = os.path.join(b, "bench", "qt_decode")
    mypaint = os.path.join(b, "bench", "mypaint_compare")
    for prog in (quillon, probe, decode):
        if not os.path.exists(prog):
            sys.exit("missing %s: build the quillon, perf_probe and qt_decode targets" % prog)
    work = os.path.join(b, "bench-work")
    os.makedirs(work, exist_ok=True)

    path = zigzag()
    path_file = os.path.join(work, "path.txt")
    with open(path_file, "w") as f:
        f.writelines("%.3f %.3f\n" % p for p in path)
    white = os.path.join(work, "white2048.png")
    if not os.path.exists(white):
        write_png(white, 2048, 2048, lambda y: b"\xff" * (3 * 2048))
    big = os.path.join(work, "big8192.png")
    if not os.path.exists(big):
        row = bytes((x * 5 // 8) & 255 for x in range(3 * 8192))
        write_png(big, 8192, 8192, lambda y: row[y % 7:] + row[:y % 7])
    tiny = os.path.join(work, "tiny64.png")
    if not os.path.exists(tiny):
        write_png(tiny, 64, 64, lambda y: b"\x80" * (3 * 64))
    # Closing without writing the picture back: the host refuses, and the
    # question "close anyway?" is answered yes.
    tail = "host-fail on\nanswer yes\nclose\n"
    close_script = os.path.join(work, "close.qsc")
    with open(close_script, "w") as f:
        f.write(tail)

    R = {}
    rows = []

    # Whole stroke path against libmypaint's dabs.
    for radius, goal in ((16, 0.35), (32, 0.25)):
        empty = os.path.join(work, "empty-r%d.qsc" % radius)
        stroke = os.path.join(work, "stroke-r%d.qsc" % radius)
        with open(empty, "w") as f:
            f.write("set Size %d\nset Step 15\n" % radius + tail)
        with open(stroke, "w") as f:
            f.write("set Size %d\nset Step 15\n" % radius)
            f.write("down 1 0 %.3f %.3f\n" % path[0])
            f.writelines("move 1 0 %.3f %.3f\n" % p for p in path[1:-1])
            f.write("up 1 0 %.3f %.3f\n" % path[-1])
            f.write(tail)
        t_stroke = best(5, [quillon, "--script", stroke, white])
        t_empty = best(5, [quillon, "--script", empty, white])
        R["quillon_event_us_r%d_by_difference" % radius] = (t_stroke - t_empty) * 1e6 / EVENTS
        # The difference of two whole runs carries the noise of two startups;
        # the CPU time of the stroke's own lines (press, moves, release with
        # its commit), from --timings, does not. The best of three runs.
        sums = []
        for _ in range(3):
            timings = os.path.join(work, "stroke-r%d.txt" % radius)
            run([quillon, "--script", stroke, "--timings", timings, white])
            lines = [l.split() for l in open(timings) if l.strip() and not l.startswith("#")]
            sums.append(sum(float(l[3]) for l in lines if len(l) == 4 and l[1] in ("down", "move", "up")))
        q_us = min(sums) / EVENTS
        R["quillon_event_us_r%d" % radius] = q_us
        if os.path.exists(mypaint):
            m = min(fields(run([mypaint, path_file, str(radius)])[1])["us_per_event"] for _ in range(3))
            R["mypaint_event_us_r%d" % radius] = m
            rows.append(("whole stroke path r%d vs libmypaint dabs" % radius, "%.1f / %.1f us" % (q_us, m),
                         q_us / m, "<= %.2fx" % goal))
            d_us = R["quillon_event_us_r%d_by_difference" % radius]
            rows.append(("  the same, whole runs less an empty one", "%.1f / %.1f us" % (d_us, m), d_us / m, ""))
        else:
            rows.append(("whole stroke path r%d (no libmypaint)" % radius, "%.1f us" % q_us, None, ""))

    # The journal a window session keeps, per stroke event, against the
    # stroke path's own cost per event (radius 16).
    journal_cost = os.path.join(b, "bench", "journal_cost")
    if os.path.exists(journal_cost):
        j = fields(run([journal_cost, path_file, os.path.join(work, "journals")])[1])
        R["journal_us_per_event"] = j["us_per_event"]
        R["journal_sync_us"] = j["sync_us"]
        q16 = R["quillon_event_us_r16"]
        rows.append(("journal per stroke event vs the stroke path r16 (release's sync %.0f us)" % j["sync_us"],
                     "%.2f / %.1f us" % (j["us_per_event"], q16), j["us_per_event"] / q16, "<= 0.02"))

    # Per-move latency, on a 2048^2 picture and on an 8192^2 one.
    for size in (2048, 8192):
        worst_p99 = worst_max = worst_down = 0.0
        for radius in (16, 32):
            for z in ZOOMS_LATENCY:
                # The same stroke three times, each figure the best of them: a
                # slow move that is the program's shows in every run, one that
                # another program's work caused does not.
                runs = [fields(run([probe, "stroke", path_file, str(radius), str(z), str(size)])[1])
                        for _ in range(3)]
                r = best_fields(runs)
                key = "latency_%d_r%d_z%g" % (size, radius, z)
                if "zoom_failed" in r:
                    R[key] = "zoom failed"
                    continue
                R[key] = r
                worst_p99 = max(worst_p99, r["p99_us"])
                worst_max = max(worst_max, r["max_us"])
                worst_down = max(worst_down, r.get("down_us", 0.0))
        rows.append(("per-move latency p99 (engine), %d^2, worst of r16/r32 x zooms" % size, "%.0f us" % worst_p99,
                     worst_p99 / 300, "<= 1 (0.3 ms)"))
        rows.append(("worst single move, %d^2" % size, "%.0f us" % worst_max, worst_max / 1000, "<= 1 (1 ms)"))
        # The pen-down takes the pages its first dab will write: a move's goal.
        rows.append(("  pen-down (the first dab's pages), %d^2" % size, "%.0f us" % worst_down, worst_down / 1000,
                     "<= 1 (1 ms)"))

    # The same through the whole program, from its --timings: the CPU time
    # of each move (its wall-clock time also counts other programs' work on
    # a busy machine; it is kept in the JSON figures).
    app_p99 = app_max = 0.0
    for radius in (16, 32):
        for z in ZOOMS_LATENCY:
            ox = round(-(z - 1) * 2048 / 2)
            script = os.path.join(work, "latency-r%d-z%g.qsc" % (radius, z))
            with open(script, "w") as f:
                f.write("set Size %d\nset Step 15\n" % radius)
                # A zoom drag: 200 pixels right add 1, the picture's centre stays.
                f.write("down 2 3 0 0\nmove 2 3 %.3f 0\nup 2 3 %.3f 0\n" % ((z - 1) * 200, (z - 1) * 200))
                win = [(x * z + ox, y * z + ox) for x, y in path]
                f.write("down 1 0 %.3f %.3f\n" % win[0])
                f.writelines("move 1 0 %.3f %.3f\n" % p for p in win[1:-1])
                f.write("up 1 0 %.3f %.3f\n" % win[-1])
                f.write(tail)
            timings = os.path.join(work, "latency-r%d-z%g.txt" % (radius, z))
            # Three runs, each figure the best of them, as for the engine.
            p99s, maxes = [], []
            for _ in range(3):
                run([quillon, "--script", script, "--timings", timings, white])
                lines = [l.split() for l in open(timings) if l.strip() and not l.startswith("#")]
                # The stroke's moves, after the zoom drag (script lines 1-6).
                moves = sorted(float(l[3]) for l in lines if len(l) == 4 and l[1] == "move" and int(l[0]) > 6)
                summary = [l for l in lines if len(l) == 5 and l[0] == "move"]
                if moves:
                    p99s.append(moves[min(len(moves) - 1, int(0.99 * len(moves)))])
                    maxes.append(moves[-1])
            if p99s:
                p99, worst = min(p99s), min(maxes)
                app_p99 = max(app_p99, p99)
                app_max = max(app_max, worst)
                R["app_latency_r%d_z%g" % (radius, z)] = {"p99_us": p99, "max_us": worst, "summary": summary}
    rows.append(("per-move latency p99 (whole program, CPU)", "%.0f us" % app_p99, app_p99 / 300,
                 "<= 1 (0.3 ms)"))
    rows.append(("worst single move (whole program, CPU)", "%.0f us" % app_max, app_max / 1000,
                 "<= 1 (1 ms)"))

    # Full redraw of a 1920 x 1080 window, and one zoom step, with the
    # machine's threads as the window redraws; the same on one thread for
    # comparison (no goal: the memcpy is one thread's).
    worst_redraw = worst_step = worst_off = 0.0
    worst_one = worst_one_off = 0.0
    for z in ZOOMS_REDRAW + ZOOMS_OFF_STEP:
        # Each figure the best of three runs: memory shared with other
        # programs slows the copy and the redraw alike, but not always both
        # in the same run.
        runs = [fields(run([probe, "redraw", str(z), "2048"])[1]) for _ in range(3)]
        r = best_fields(runs)
        one = best_fields([fields(run([probe, "redraw", str(z), "2048", "1"])[1]) for _ in range(3)])
        R["redraw_z%g" % z] = r
        R["redraw_one_thread_z%g" % z] = one
        if "zoom_failed" in r or "zoom_failed" in one:
            continue
        if z in ZOOMS_OFF_STEP:
            worst_off = max(worst_off, r["redraw_ms"] / r["memcpy_ms"])
            worst_one_off = max(worst_one_off, one["redraw_ms"] / one["memcpy_ms"])
        else:
            worst_redraw = max(worst_redraw, r["redraw_ms"] / r["memcpy_ms"])
            worst_one = max(worst_one, one["redraw_ms"] / one["memcpy_ms"])
            worst_step = max(worst_step, r["zoomstep_ms"] / r["redraw_ms"])
        rows.append(("  redraw at zoom %g vs memcpy (one thread: %.2f ms)" % (z, one["redraw_ms"]),
                     "%.2f / %.2f ms" % (r["redraw_ms"], r["memcpy_ms"]), r["redraw_ms"] / r["memcpy_ms"], ""))
    rows.append(("full redraw 1920x1080, worst zoom, vs memcpy", "", worst_redraw, "<= 2x"))
    rows.append(("full redraw 1920x1080, worst off-step zoom, vs memcpy", "", worst_off, "<= 2x"))
    rows.append(("  the same two on one thread", "%.2f / %.2f" % (worst_one, worst_one_off), None, ""))
    rows.append(("one zoom step vs full redraw, worst zoom", "", worst_step, "<= 2"))

    # Largest zoom reachable.
    for size in (2048, 4096, 8192):
        z = fields(run([probe, "maxzoom", str(size)])[1])["max_zoom"]
        R["max_zoom_%d" % size] = z
        rows.append(("largest zoom at %d^2" % size, "%g" % z, None, "6"))

    # Memory per image pixel and startup, on an 8192 x 8192 PNG.
    # Memory once the program has settled: the script gives it 40 lines
    # that do nothing before closing, so that anything done while the
    # canvas is idle counts.
    settle_script = os.path.join(work, "settle-close.qsc")
    with open(settle_script, "w") as f:
        f.write("keyup 0 0\n" * 40 + tail)
    _, _, rss_big = run([quillon, "--script", settle_script, big])
    _, _, rss_tiny = run([quillon, "--script", settle_script, tiny])
    per_px = (rss_big - rss_tiny) / (8192.0 * 8192.0)
    # The canvas is held inside the screen, so its window-size buffers (the
    # retained window image, the display surface, Qt's backing store) are
    # screen-sized and already cancel out against the tiny picture's run.
    R["bytes_per_pixel"] = per_px
    rows.append(("memory per image pixel (8192^2, max RSS less a 64^2 run)", "%.1f bytes" % per_px,
                 per_px / 11, "<= 11 bytes"))
    t_start = best(3, [quillon, "--script", close_script, big])
    t_decode = best(3, [decode, big])
    R["startup_s"] = t_start
    R["decode_s"] = t_decode
    rows.append(("start to exit (closing at once), 8192^2, vs Qt decode", "%.2f / %.2f s" % (t_start, t_decode),
                 t_start / t_decode, "<= 1.3x"))

    # Undo and commit of a whole 4096 x 4096 picture.
    runs = [fields(run([probe, "undo", "4096"])[1]) for _ in range(3)]
    u = best_fields(runs)
    R["undo_4096"] = u
    rows.append(("PushUndo 4096^2 vs memcpy", "%.1f / %.1f ms" % (u["push_ms"], u["memcpy_ms"]),
                 u["push_ms"] / u["memcpy_ms"], "<= 1.5x"))
    rows.append(("commit 4096^2 vs memcpy", "%.1f / %.1f ms" % (u["commit_ms"], u["memcpy_ms"]),
                 u["commit_ms"] / u["memcpy_ms"], "<= 1.5x"))
    rows.append(("PopUndo 4096^2 vs memcpy + redraw",
                 "%.1f / %.1f ms" % (u["pop_ms"], u["memcpy_ms"] + u["redraw_ms"]),
                 u["pop_ms"] / (u["memcpy_ms"] + u["redraw_ms"]), "<= 1.5x"))

    # Writing back a PNG: Quillon's writer against Qt's, CPU time and size.
    pngw = os.path.join(b, "bench", "png_writeback")
    if os.path.exists(pngw):
        figures = {}
        for line in run([pngw, "4096"])[1].splitlines():
            parts = line.split()
            if len(parts) == 4 and not line.startswith("#"):
                figures[(parts[0], parts[1])] = (float(parts[2]), int(parts[3]))
        R["png_writeback"] = {"%s %s" % k: v for k, v in figures.items()}
        for picture in ("photo", "drawing"):
            q_ms, q_bytes = figures[("quillon", picture)]
            t_ms, t_bytes = figures[("qt_writer", picture)]
            rows.append(("PNG write 4096^2 %s, CPU vs Qt's writer" % picture, "%.0f / %.0f ms" % (q_ms, t_ms),
                         q_ms / t_ms, "<= 0.5x"))
            rows.append(("PNG write 4096^2 %s, size vs Qt's writer" % picture,
                         "%.2f / %.2f MB" % (q_bytes / 1e6, t_bytes / 1e6), q_bytes / t_bytes, "<= 1.02x"))
    else:
        print("png_writeback not built: the PNG write-back rows are left out", file=sys.stderr)

    # Opening a picture: CPU time from start to the first paint (from
    # --timings) against Qt's whole decode run; baseline JPEGs of two sizes
    # and the 8192^2 PNG.
    openings = []
    if os.path.exists(pngw):
        for size in (4096, 8192):
            jpeg = os.path.join(work, "photo%d.jpg" % size)
            if not os.path.exists(jpeg):
                subprocess.run([pngw, "--jpeg", str(size), jpeg], check=True)
            openings.append(("jpeg_first_paint_%d" % size, "%d^2 baseline JPEG" % size, jpeg))
    openings.append(("png_first_paint_8192", "8192^2 PNG", big))
    for key, label, picture in openings:
        timings = os.path.join(work, "open-timings.txt")
        paints = []
        for _ in range(3):
            run([quillon, "--script", close_script, "--timings", timings, picture])
            with open(timings) as f:
                for line in f:
                    if line.startswith("# startup to first paint:"):
                        paints.append(float(line.split("cpu")[1].split()[0]) / 1e6)
        first_paint = min(paints)
        t_decode = best(3, [decode, picture])
        R[key] = {"first_paint_cpu_s": first_paint, "qt_decode_s": t_decode}
        rows.append(("first paint, %s, vs Qt decode" % label, "%.2f / %.2f s" % (first_paint, t_decode),
                     first_paint / t_decode, "<= 1.1x"))

    # A stroke's release (its commit and undo record) and its undo, through
    # the whole program, from --timings: on the 8192 x 8192 picture a Size 32
    # stroke of 2000 moves corner to corner, whose box is the whole picture,
    # against a compact scribble of as many moves in a 320 x 320 box, and the
    # same scribble on a 2048 x 2048 picture. The picture settles first (40
    # idle lines, as for memory). Each figure the best of three runs; memory
    # the largest resident size of the diagonal's run less a 64^2 run's.
    def diagonal(size):
        return [(100 + (size - 200) * i / (EVENTS + 1.0),) * 2 for i in range(EVENTS + 2)]

    def scribble(cx, cy):
        x, y, sx, sy = float(cx), float(cy), 0.8, 0.6
        pts = [(x, y)]
        for _ in range(EVENTS + 1):
            x += STEP * sx
            y += STEP * sy
            if abs(x - cx) > 128:
                sx = -sx
                x += 2 * STEP * sx
            if abs(y - cy) > 128:
                sy = -sy
                y += 2 * STEP * sy
            pts.append((x, y))
        return pts

    def release_and_undo(name, pts, picture):
        script = os.path.join(work, name + ".qsc")
        with open(script, "w") as f:
            f.write("set Size 32\nset Step 15\n" + "keyup 0 0\n" * 40)
            f.write("down 1 0 %.3f %.3f\n" % pts[0])
            f.writelines("move 1 0 %.3f %.3f\n" % p for p in pts[1:-1])
            f.write("up 1 0 %.3f %.3f\n" % pts[-1])
            f.write("keyup 0 0\n" * 3 + "keypress 117\n" + tail)
        timings = os.path.join(work, name + ".txt")
        ups, undos, rss = [], [], []
        for _ in range(3):
            rss.append(run([quillon, "--script", script, "--timings", timings, picture])[2])
            lines = [l.split() for l in open(timings) if l.strip() and not l.startswith("#")]
            ups.append(sum(float(l[3]) for l in lines if len(l) == 4 and l[1] == "up") / 1e3)
            undos.append(sum(float(l[3]) for l in lines if len(l) == 4 and l[1] == "keypress") / 1e3)
        return min(ups), min(undos), min(rss)

    d_up, d_undo, d_rss = release_and_undo("diagonal8192", diagonal(8192), big)
    s_up, s_undo, _ = release_and_undo("scribble8192", scribble(4096, 4096), big)
    m_up, m_undo, _ = release_and_undo("scribble2048", scribble(1024, 1024), white)
    _, _, rss_small = run([quillon, "--script", settle_script, tiny])
    session_px = (d_rss - rss_small) / (8192.0 * 8192.0)
    R["stroke_end_ms"] = {"diagonal8192": [d_up, d_undo], "scribble8192": [s_up, s_undo],
                          "scribble2048": [m_up, m_undo], "diagonal_session_bytes_per_pixel": session_px}
    rows.append(("release, 8192^2 diagonal vs scribble (Size 32, 2000 moves)", "%.2f / %.2f ms" % (d_up, s_up),
                 d_up / s_up, "<= 3x"))
    rows.append(("undo, 8192^2 diagonal vs scribble", "%.2f / %.2f ms" % (d_undo, s_undo), d_undo / s_undo,
                 "<= 3x"))
    rows.append(("release, scribble 8192^2 vs 2048^2", "%.2f / %.2f ms" % (s_up, m_up), s_up / m_up, "<= 2x"))
    rows.append(("undo, scribble 8192^2 vs 2048^2", "%.2f / %.2f ms" % (s_undo, m_undo), s_undo / m_undo, "<= 2x"))
    rows.append(("release, 8192^2 diagonal", "%.2f ms" % d_up, d_up / 16, "<= 1 (16 ms)"))
    rows.append(("undo, 8192^2 diagonal", "%.2f ms" % d_undo, d_undo / 16, "<= 1 (16 ms)"))
    rows.append(("memory per image pixel, diagonal session (max RSS less a 64^2 run)", "%.1f bytes" % session_px,
                 session_px / 8, "<= 8 bytes"))

    width = max(len(r[0]) for r in rows)
    print("%-*s  %-22s %8s  %s" % (width, "metric", "measured", "ratio", "goal"))
    for name, measured, ratio, goal in rows:
        print("%-*s  %-22s %8s  %s" % (width, name, measured, "" if ratio is None else "%.2f" % ratio, goal))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(R, f, indent=1)


if __name__ == "__main__":
    main()
