#!/usr/bin/env python3
"""One table of every benchmark figure with its target and a pass or miss mark.

Reads the combined output of the benchmarks (stdin): our own "name n=… key=value …" lines, the service's
"service_rps N p99_ms M (R requests, F failed)" line and Google Benchmark rows. "[pusher] running NAME" lines
name the benchmark that printed what follows. Lines it does not know are listed as they are.

  summarize.py [--strict] < bench-output

With --strict the exit status is 1 when a target is missed or a targeted figure was not reported.
"""

import argparse
import re
import sys

FRAME_MS = 1000.0 / 60.0


def check(field, op, limit, unit=""):
    """field may name alternatives ("ms|mean"): the first one the line has is judged."""
    return (field, op, limit, unit)


# (line name, item counts it applies to or None for every count, checks). A figure is judged by every rule that
# matches it.
RULES = [
    ("physics_step_ms", (300, 600), [check("ratio", ">=", 3)]),
    ("physics_step_ms", (600,), [check("p99", "<=", 4, " ms")]),
    ("physics_step_ms", None, [check("sunk", "==", 0)]),
    ("physics_step_ms_busy", None, [check("ratio", ">=", 3), check("p99", "<=", 4, " ms"), check("sunk", "==", 0)]),
    # The windowed frame at the default tier, every pass and the present included: within a 60 fps frame at its
    # worst, and at most four frames that only clear and present (the floor, measured in the same run).
    ("frame_cpu_ms", None, [check("mean", "<=", 12, " ms"), check("p99", "<=", FRAME_MS, " ms"),
                            check("floor_ratio", "<=", 4)]),
    # A still screen draws nothing; the same scene in OpenGL ES costs about what it costs in desktop GL.
    ("frame_still_ms", None, [check("floor_ratio", "<=", 2)]),
    ("frame_cpu_ms_gles", None, [check("gl_ratio", "<=", 1.10)]),
    ("frame_cpu_ms_headless", None, [check("mean", "<=", FRAME_MS / 2, " ms"), check("p99", "<", FRAME_MS, " ms")]),
    ("ui_frame_cpu_ms", None, [check("mean", "<=", FRAME_MS / 2, " ms"), check("p99", "<", FRAME_MS, " ms")]),
    ("table_sim_speed", None, [check("x_realtime", ">", 1)]),
    # The table under the player's taps: a phone's physics budget is 2-2.5 ms a frame on a core several
    # times slower than this one.
    ("table_sim_speed", None, [check("x_realtime", ">=", 20)]),
    ("physics_play_ms", None, [check("mean", "<=", 1.0, " ms"), check("p99", "<=", 3, " ms"),
                               check("ratio", ">=", 4)]),
    ("table_peak_rss_mb", None, [check("peak", "<", 100, " MB")]),
    # A dense pile with a lined front edge, and about what ECONOMY.md counts on coming back.
    ("table_return", None, [check("min_pile", ">=", 150), check("front_pct", ">=", 55),
                            check("front_pct", "<=", 75), check("side_pct", "<", 20)]),
    # The loading bar's own design time is 1.4 s; start-up may add a little to it.
    ("cold_start_ms", None, [check("ms|mean|value", "<=", 1600, " ms")]),
    ("save_ms", (300,), [check("ms", "<", 16, " ms")]),
    ("restore_ms", (300,), [check("ms", "<", 16, " ms")]),
    ("service_rps", None, [check("value", ">=", 500), check("p99_ms", "<=", 100, " ms"), check("failed", "==", 0)]),
    # Peak resident memory of the table with 600 items: within what a mid-range phone gives one game.
    ("physics_peak_rss_mb", None, [check("peak", "<=", 256, " MB")]),
]

# Figures that must appear in a full run: (line name, item count or None).
EXPECTED = [
    ("physics_step_ms", 300),
    ("physics_step_ms", 600),
    ("physics_peak_rss_mb", None),
    ("frame_cpu_ms", None),
    ("frame_floor_ms", None),
    ("frame_still_ms", None),
    ("frame_cpu_ms_gles", None),
    ("table_sim_speed", None),
    ("physics_play_ms", None),
    ("table_return", None),
    ("cold_start_ms", None),
    ("save_ms", 300),
    ("restore_ms", 300),
    ("service_rps", None),
]

OPS = {
    ">=": lambda a, b: a >= b,
    ">": lambda a, b: a > b,
    "<=": lambda a, b: a <= b,
    "<": lambda a, b: a < b,
    "==": lambda a, b: a == b,
}

NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"
GBENCH_ROW = re.compile(rf"^(\S+)\s+({NUMBER})\s+(ns|us|ms|s)\s+({NUMBER})\s+(ns|us|ms|s)\s+(\d+)\s*(.*)$")
GBENCH_NOISE = re.compile(
    r"^(\d{4}-\d\d-\d\dT\S+$|Running \S|Run on \(|CPU Caches:|\s+L\d \S+ \d|Load Average:|-{10,}$|"
    r"Benchmark\s+Time\s+CPU\s+Iterations)")
FIGURE_LINE = re.compile(r"^([a-z][a-z0-9_]*)\s+(\S.*)$")
RUNNING = re.compile(r"^\[pusher\] running (\S+)")


def to_number(text):
    try:
        return float(text)
    except ValueError:
        return None


def parse_fields(rest):
    """key=value tokens, "key number" pairs, a bare leading number ("value") and "(N word, …)" counts."""
    fields = {}
    counts = re.findall(rf"({NUMBER}) ([a-z_]+)", " ".join(re.findall(r"\(([^)]*)\)", rest)))
    rest = re.sub(r"\([^)]*\)", " ", rest)
    tokens = rest.split()
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if "=" in tok:
            key, _, value = tok.partition("=")
            number = to_number(value)
            if key and number is not None:
                fields[key] = number
        elif to_number(tok) is not None and "value" not in fields and not fields:
            fields["value"] = float(tok)
        elif i + 1 < len(tokens) and to_number(tokens[i + 1]) is not None and "=" not in tokens[i + 1]:
            fields[tok] = float(tokens[i + 1])
            i += 1
        else:
            return None
        i += 1
    for number, word in counts:
        fields[word] = float(number)
    return fields if fields else None


def show(x):
    if x == int(x) and abs(x) < 1e12:
        return str(int(x))
    return f"{x:.3g}" if abs(x) < 0.01 else f"{x:.2f}"


def figure_label(name, field):
    return name if field == "value" else field  # a bare figure is named by its line


def target_text(name, field, rule):
    return f"{figure_label(name, field)} {rule[1]} {show(rule[2])}{rule[3]}"


def judge(name, fields):
    """(figures text, target text, mark) of one of our lines."""
    n = fields.get("n")
    checks = []
    for rule_name, counts, rule_checks in RULES:
        if rule_name == name and (counts is None or (n is not None and int(n) in counts)):
            checks.extend(rule_checks)
    if not checks:
        shown = " ".join(f"{k}={show(v)}" for k, v in fields.items() if k != "n")
        return shown, "-", "-"
    figures, targets, passed = [], [], True
    for field, op, limit, unit in checks:
        present = [f for f in field.split("|") if f in fields]
        field = present[0] if present else field.split("|")[0]
        label = figure_label(name, field)
        if not present:
            figures.append(f"{label}=?")
            passed = False
        else:
            figures.append(f"{label}={show(fields[field])}")
            passed = passed and OPS[op](fields[field], limit)
        targets.append(target_text(name, field, (field, op, limit, unit)))
    if "mean" in fields and all(c[0] != "mean" for c in checks):
        figures.insert(0, f"mean={show(fields['mean'])}")
    return " ".join(figures), ", ".join(targets), "pass" if passed else "MISS"


def summarize(lines):
    rows = []  # (bench, line, figures, target, mark)
    unknown = []
    seen = set()
    bench = ""
    for raw in lines:
        line = raw.rstrip("\n")
        if not line.strip():
            continue
        m = RUNNING.match(line)
        if m:
            bench = m.group(1)
            continue
        if GBENCH_NOISE.match(line) or line.startswith("***WARNING***"):
            continue
        m = GBENCH_ROW.match(line)
        if m:
            name, time, unit, cpu, cpu_unit, iterations, extra = m.groups()
            figures = f"time={time} {unit} cpu={cpu} {cpu_unit} iterations={iterations}"
            rows.append((bench, name, figures + (f" {extra}" if extra else ""), "-", "-"))
            continue
        m = FIGURE_LINE.match(line)
        fields = parse_fields(m.group(2)) if m else None
        if fields is None:
            unknown.append((bench, line))
            continue
        name = m.group(1)
        n = fields.get("n")
        seen.add((name, int(n) if n is not None else None))
        label = name + (f" n={int(n)}" if n is not None else "")
        rows.append((bench, label, *judge(name, fields)))
    for name, n in EXPECTED:
        if (name, n) not in seen and not (n is None and any(s[0] == name for s in seen)):
            targets = [c for r in RULES if r[0] == name and (r[1] is None or n in r[1]) for c in r[2]]
            rows.append(("", name + (f" n={n}" if n is not None else ""), "not reported",
                         ", ".join(target_text(name, c[0].split("|")[0], c) for c in targets), "MISSING"))
    return rows, unknown


def render(rows, unknown):
    out = []
    header = ("bench", "figure", "measured", "target", "mark")
    widths = [max(len(header[i]), *(len(r[i]) for r in rows)) if rows else len(header[i]) for i in range(5)]
    fmt = "  ".join(f"{{:<{w}}}" for w in widths[:4]) + "  {}"
    out.append(fmt.format(*header))
    out.append("  ".join("-" * w for w in widths))
    for r in rows:
        out.append(fmt.format(*r))
    passed = sum(r[4] == "pass" for r in rows)
    missed = sum(r[4] == "MISS" for r in rows)
    missing = sum(r[4] == "MISSING" for r in rows)
    out.append("")
    out.append(f"{passed} pass, {missed} miss, {missing} not reported, "
               f"{sum(r[4] == '-' for r in rows)} without a target")
    if unknown:
        out.append("")
        out.append("Other lines:")
        for bench, line in unknown:
            out.append(f"  {bench + ': ' if bench else ''}{line}")
    return "\n".join(out), missed + missing


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--strict", action="store_true", help="exit 1 when a target is missed or not reported")
    args = p.parse_args()
    text, failures = render(*summarize(sys.stdin))
    print(text)
    return 1 if args.strict and failures else 0


if __name__ == "__main__":
    sys.exit(main())
