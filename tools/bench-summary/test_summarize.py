#!/usr/bin/env python3
"""The bench summary on a recorded sample: every figure gets its row and the right mark."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "summarize.py")
with open(os.path.join(HERE, "sample-bench.txt")) as f:
    SAMPLE = f.read()


def summarize(text, *flags):
    done = subprocess.run([sys.executable, SCRIPT, *flags], input=text, capture_output=True, text=True,
                          timeout=30)
    return done.returncode, done.stdout


def rows(output):
    """{figure: (bench, measured, target, mark)} from the table part of the output."""
    table = {}
    header, rule, *body = output.split("\n\n")[0].splitlines()
    cuts = [i for i, c in enumerate(rule) if c == "-" and (i == 0 or rule[i - 1] == " ")] + [None]
    for line in body:
        cells = [line[a:b].strip() for a, b in zip(cuts, cuts[1:])]
        table[cells[1]] = (cells[0], cells[2], cells[3], cells[4])
    return table


class BenchSummary(unittest.TestCase):
    def test_sample_marks_each_figure_against_its_target(self):
        code, out = summarize(SAMPLE)
        self.assertEqual(code, 0)
        table = rows(out)
        cases = {
            # figure: (bench, mark, text the measured cell holds)
            "physics_step_ms n=100": ("physics_bench", "pass", "sunk=0"),
            "physics_step_ms n=300": ("physics_bench", "pass", "ratio=5.98"),
            "physics_step_ms n=600": ("physics_bench", "MISS", "p99=5.30 sunk=1"),  # p99 over 4 ms, a coin sunk
            "physics_step_ms_busy n=600": ("physics_bench", "pass", "p99=3.90"),
            "physics_peak_rss_mb n=600": ("physics_bench", "pass", "peak=61.40"),
            "frame_cpu_ms n=300": ("pusher_bench", "pass", "mean=3.41 p99=5.02 floor_ratio=2.84"),
            "frame_pass_ms n=300": ("pusher_bench", "-", "shadow=0.41 table=1.90"),
            "frame_floor_ms": ("pusher_bench", "-", "mean=1.20"),
            "frame_still_ms": ("pusher_bench", "pass", "floor_ratio=0.04"),
            "frame_cpu_ms_gles n=300": ("pusher_bench", "pass", "gl_ratio=1.06"),
            "render_draw_calls n=300": ("pusher_bench", "-", "mean=42"),
            "table_sim_speed n=231": ("pusher_table_bench", "pass", "x_realtime=21.40"),
            "physics_play_ms": ("pusher_table_bench", "pass", "ratio=4.62"),
            "table_return": ("pusher_table_bench", "pass", "side_pct=12"),
            "save_ms n=300": ("pusher_table_bench", "pass", "ms=4.12"),
            "restore_ms n=300": ("pusher_table_bench", "MISS", "ms=21.70"),
            "restore_ms n=600": ("pusher_table_bench", "-", "ms=40.10"),
            "service_rps": ("service_bench", "pass", "service_rps=2113 p99_ms=48.20 failed=0"),
            "ui_frame_cpu_ms n=300": ("ui_bench", "pass", "mean=1.20"),
            "BM_FirstGetInt": ("common_prefs_bench", "-", "time=41.5 us"),
            "cold_start_ms": ("", "MISSING", "not reported"),
        }
        for figure, (bench, mark, measured) in cases.items():
            with self.subTest(figure=figure):
                self.assertIn(figure, table)
                self.assertEqual(table[figure][0], bench)
                self.assertEqual(table[figure][3], mark)
                self.assertIn(measured, table[figure][1])
        self.assertIn("ratio >= 3, p99 <= 4 ms, sunk == 0", table["physics_step_ms n=600"][2])
        self.assertIn("14 pass, 2 miss, 1 not reported", out)
        # Google Benchmark's preamble is dropped; a line no rule knows is kept as it is.
        self.assertNotIn("Load Average", out)
        self.assertNotIn("Iterations", out)
        self.assertIn("Other lines:\n  pusher_bench: quality tier low (PUSHER_TIER=low|medium|high forces one)\n"
                      "  pusher_table_bench: restore put back 598 of 600 items", out)

    def test_strict_fails_on_a_miss_or_a_missing_figure_and_passes_when_all_targets_are_met(self):
        self.assertEqual(summarize(SAMPLE, "--strict")[0], 1)
        good = "\n".join(line for line in SAMPLE.splitlines()
                         if not line.startswith(("physics_step_ms n=600", "restore_ms n=300")))
        good += "\nphysics_step_ms n=600 mean=2.0 p99=3.5 ratio=7.1 sunk=0\nrestore_ms n=300 ms=6.0\n"
        self.assertEqual(summarize(good, "--strict")[0], 1)  # cold start is still not reported
        code, out = summarize(good + "cold_start_ms ms=1480\n", "--strict")
        self.assertEqual(code, 0, out)
        self.assertEqual(rows(out)["cold_start_ms"][3], "pass")

    def test_a_targeted_figure_missing_from_its_line_is_a_miss(self):
        table = rows(summarize("physics_step_ms n=300 mean=0.8 p99=2.0\ntable_sim_speed x_realtime=0.7\n")[1])
        self.assertEqual(table["physics_step_ms n=300"][3], "MISS")
        self.assertIn("ratio=?", table["physics_step_ms n=300"][1])
        self.assertEqual(table["table_sim_speed"][3], "MISS")


if __name__ == "__main__":
    unittest.main()
