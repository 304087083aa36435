#!/usr/bin/env python3
"""Long play: the headless bot plays a run of sessions on one data folder, each through the normal quit and
restore path, while this script samples the game process's resident memory from /proc and times each session.

It checks that every item that entered play is accounted for, that each session restores what the previous one
left, that the table does not fill without bound, that memory stays flat and that the game does not slow down
as the hours go by. Exit status 0 when every check holds.

  soak.py [--hours H | --sessions N --seconds S] [--bot R] [--seed N] [--game PATH] [--data-dir DIR]
          [--log FILE] [--no-timing-verdict]
  soak.py --report FILE      the report of the sessions a log holds, while its run goes on
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The item count the physics was tuned for; a table that holds more is filling without bound.
TABLE_ITEM_BUDGET = 600
# How much the late sessions may differ from the early ones before a trend counts as drift.
MEMORY_GROWTH_LIMIT = 1.10
MEMORY_SLACK_KB = 4096
ITEMS_GROWTH_LIMIT = 1.25
SPEED_DROP_LIMIT = 0.80


def read_status(pid):
    """VmRSS and VmHWM in KB of a running process, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])
    except (OSError, KeyError, ValueError):
        return None


def run_session(args, index, seconds):
    cmd = [args.game, "--headless", "--data-dir", args.data_dir, "--seed", str(args.seed + index), "--bot",
           str(args.bot), "--seconds", str(seconds)]
    env = dict(os.environ)
    env.setdefault("PUSHER_SOURCE_DIR", ROOT)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    samples = []  # (wall seconds since start, VmRSS KB)
    hwm = 0
    while proc.poll() is None:
        status = read_status(proc.pid)
        if status:
            samples.append((time.monotonic() - start, status[0]))
            hwm = max(hwm, status[1])
        time.sleep(args.sample_every)
    out, err = proc.communicate()
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    summary = None
    for line in reversed(out.splitlines()):
        try:
            summary = json.loads(line)
            break
        except ValueError:
            continue
    if proc.returncode != 0 or summary is None:
        raise RuntimeError(f"session {index + 1} failed (exit {proc.returncode}): {' '.join(cmd)}\n{err[-2000:]}")

    def rss_at(fraction):
        if not samples:
            return 0
        t = fraction * wall
        return min(samples, key=lambda s: abs(s[0] - t))[1]

    return {
        "index": index + 1,
        "bot": args.bot,
        "seed": args.seed + index,
        "seconds": seconds,
        "wall": wall,
        "speed": seconds / wall,
        "cpu": cpu,
        "cpu_speed": seconds / cpu if cpu > 0 else 0,
        "load": os.getloadavg()[0],
        "samples": len(samples),
        "rss_start": rss_at(0.1),  # after the table has loaded
        "rss_mid": rss_at(0.5),
        "rss_end": samples[-1][1] if samples else 0,
        "rss_peak": hwm,
        "summary": summary,
    }


def thirds(values):
    n = len(values)
    k = max(1, n // 3)
    return values[:k], values[k:n - k] or values[:k], values[n - k:]


def mb(kb):
    return f"{kb / 1024:.1f}"


def report(args, runs):
    ok = True
    lines = []
    checks = []

    def check(name, passed, detail, verdict=True):
        nonlocal ok
        if verdict and not passed:
            ok = False
        mark = ("PASS" if passed else "FAIL") if verdict else "info"
        checks.append(f"  [{mark}] {name}: {detail}")

    total = sum(r["seconds"] for r in runs)
    wall = sum(r["wall"] for r in runs)
    lines.append(f"Soak: {len(runs)} sessions, {total:.0f} s of game time ({total / 3600:.2f} game hours) in "
                 f"{wall:.0f} s wall, bot {runs[0].get('bot', args.bot)} taps/s, seeds "
                 f"{runs[0].get('seed', args.seed)}..{runs[-1].get('seed', args.seed + len(runs) - 1)}")
    if not args.report:
        lines.append(f"  game {args.game}")
        lines.append(f"  data {args.data_dir}")
    head = (" #  game_s  wall_s  x_real  cpu_s  x_cpu  load  rss_start  rss_mid  rss_end  peak_MB   taps  entered  on_table"
            "    won   lost  cleared  restored  jackpots  coins  level")
    lines.append(head)
    for r in runs:
        s = r["summary"]
        lines.append(f"{r['index']:2d} {r['seconds']:7.0f} {r['wall']:7.1f} {r['speed']:7.2f} {r['cpu']:6.1f} {r['cpu_speed']:6.2f} "
                     f"{r['load']:5.1f} "
                     f"{mb(r['rss_start']):>10} {mb(r['rss_mid']):>8} {mb(r['rss_end']):>8} {mb(r['rss_peak']):>8} "
                     f"{s['taps']:6d} {s['entered']:8d} {s['items_on_table']:9d} {s['won']:6d} {s['lost']:6d} "
                     f"{s['cleared']:8d} {s['restored']:9d} {s.get('jackpots', 0):9d} {s['coins']:6d} {s['level']:6d}")

    # Items: each session accounts for every item it saw, and picks up exactly what the last one left.
    def on_tables(s):
        return s["items_on_table"] + s.get("items_on_jackpot_table", 0)

    unbalanced = [r["index"] for r in runs
                  if r["summary"]["entered"] != on_tables(r["summary"]) + r["summary"]["won"] +
                  r["summary"]["lost"] + r["summary"]["cleared"]]
    last = runs[-1]["summary"]
    check("items conserved", not unbalanced,
          f"entered = on the tables + won + lost + cleared in every session"
          + (f"; broken in sessions {unbalanced}" if unbalanced else
             f" (last: {last['entered']} = {on_tables(last)} + {last['won']} + {last['lost']} + "
             f"{last['cleared']})"))
    # Only the main table is saved: a jackpot stage cut short by the quit ends with the session.
    broken_chain = [b["index"] for a, b in zip(runs, runs[1:])
                    if b["summary"]["restored"] != a["summary"]["items_on_table"]]
    check("save and restore", not broken_chain,
          f"{len(runs) - 1} restores, each put back the table the previous session left"
          + (f"; not in sessions {broken_chain}" if broken_chain else ""))
    ledger = [r["index"] for r in runs
              if r["summary"]["coins"] != r["summary"]["coins_at_start"] + r["summary"]["coins_regenerated"] +
              r["summary"]["coins_won"] - r["summary"]["coins_spent"] or
              r["summary"]["coins_spent"] != r["summary"]["taps"] or
              sum(r["summary"]["won_by_type"].values()) != r["summary"]["won"]]
    carried = [b["index"] for a, b in zip(runs, runs[1:])
               if b["summary"]["coins_at_start"] != a["summary"]["coins"]]
    check("coins conserved", not ledger and not carried,
          "balance = start + regenerated + won - spent, one coin per tap, won by type adds up, each session "
          "starts with the balance the last one saved"
          + (f"; ledger broken in {ledger}" if ledger else "") + (f"; not carried into {carried}" if carried else ""))

    # The table: it may fill towards its working level, but must level off under the physics budget.
    items = [r["summary"]["items_on_table"] for r in runs]
    first, middle, late = thirds(items)
    # A few short sessions are still filling the table from its first heap; a trend needs a longer run.
    levelled = len(runs) < 6 or statistics.mean(late) <= ITEMS_GROWTH_LIMIT * statistics.mean(middle)
    bounded = max(items) <= TABLE_ITEM_BUDGET and levelled
    check("table bounded", bounded,
          f"items on table max {max(items)} (budget {TABLE_ITEM_BUDGET}); means by third "
          f"{statistics.mean(first):.0f} / {statistics.mean(middle):.0f} / {statistics.mean(late):.0f}; "
          "the summary has no pool sizes, so the pools' free lists are not measured")

    # Memory: compare like with like, the end of early sessions with the end of late ones, and within a session
    # its middle with its end.
    ends = [r["rss_end"] for r in runs]
    e_first, _, e_late = thirds(ends)
    across = max(e_late) <= MEMORY_GROWTH_LIMIT * max(e_first) + MEMORY_SLACK_KB
    within = [r["rss_end"] - r["rss_mid"] for r in runs]
    within_ok = all(w <= (MEMORY_GROWTH_LIMIT - 1) * r["rss_mid"] + MEMORY_SLACK_KB for w, r in zip(within, runs))
    mid_run = runs[(len(runs) - 1) // 2]
    check("memory flat", across and within_ok,
          f"VmRSS start {mb(runs[0]['rss_start'])} MB (session 1, 10% in), middle {mb(mid_run['rss_mid'])} MB "
          f"(session {mid_run['index']}, halfway), end {mb(runs[-1]['rss_end'])} MB (session {len(runs)}, last "
          f"sample); session ends first third max {mb(max(e_first))} MB, last third max {mb(max(e_late))} MB; "
          f"growth from a session's middle to its end at most {mb(max(within))} MB; "
          f"peak {mb(max(r['rss_peak'] for r in runs))} MB",
          verdict=not args.no_timing_verdict)

    # Judged on the game's own CPU time, which other work on a shared machine disturbs far less than the wall
    # clock; the wall figure is reported beside it.
    def by_thirds(key):
        first, _, late = thirds([r[key] for r in runs])
        return statistics.mean(first), statistics.mean(late)

    w_first, w_late = by_thirds("speed")
    c_first, c_late = by_thirds("cpu_speed")
    drift = c_late / c_first if c_first else 0
    check("speed steady", drift >= SPEED_DROP_LIMIT,
          f"game seconds per CPU second: first third {c_first:.2f}, last third {c_late:.2f} (ratio {drift:.2f}, "
          f"limit {SPEED_DROP_LIMIT}); per wall second {w_first:.2f} and {w_late:.2f} (ratio "
          f"{w_late / w_first:.2f}); load average {runs[0]['load']:.1f} at the first session's end, "
          f"{runs[-1]['load']:.1f} at the last", verdict=not args.no_timing_verdict)

    lines.append("Checks:")
    lines.extend(checks)
    lines.append(f"Result: {'PASS' if ok else 'FAIL'}")
    print("\n".join(lines), flush=True)
    return ok


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--hours", type=float, help="game hours in all, split into ten-minute sessions")
    p.add_argument("--sessions", type=int, default=12)
    p.add_argument("--seconds", type=float, default=600, help="game seconds per session")
    p.add_argument("--bot", type=float, default=6, help="taps per second")
    p.add_argument("--seed", type=int, default=100)
    p.add_argument("--game", default=os.path.join(os.environ.get("PUSHER_BUILD_DIR", os.path.join(
        ROOT, "build", "release")), "bin", "pusher-game"))
    p.add_argument("--data-dir", help="the player's data folder (a fresh temporary one by default)")
    p.add_argument("--sample-every", type=float, default=0.25, help="wall seconds between memory samples")
    p.add_argument("--log", help="append each session's figures to FILE as one JSON line")
    p.add_argument("--report", metavar="LOG", help="print the report of the sessions in LOG and stop")
    p.add_argument("--no-timing-verdict", action="store_true",
                   help="report memory and speed without judging them (for the quick test run)")
    args = p.parse_args()
    if args.hours:
        args.sessions = max(1, round(args.hours * 3600 / args.seconds))
        args.seconds = args.hours * 3600 / args.sessions
    if args.report:
        with open(args.report) as f:
            runs = [json.loads(line) for line in f if line.strip()]
        if not runs:
            print(f"soak: no sessions in {args.report}", file=sys.stderr)
            return 1
        return 0 if report(args, runs) else 1
    if not os.access(args.game, os.X_OK):
        print(f"soak: no game executable at {args.game} (build first: ./pusher build)", file=sys.stderr)
        return 2
    fresh = args.data_dir is None
    if fresh:
        args.data_dir = tempfile.mkdtemp(prefix="pusher-soak-")
    runs = []
    try:
        for i in range(args.sessions):
            runs.append(run_session(args, i, args.seconds))
            r = runs[-1]
            if args.log:
                with open(args.log, "a") as f:
                    f.write(json.dumps(r) + "\n")
            print(f"session {r['index']}/{args.sessions}: {r['seconds']:.0f} game s in {r['wall']:.1f} s "
                  f"(x{r['speed']:.2f}), VmRSS end {mb(r['rss_end'])} MB, "
                  f"{r['summary']['items_on_table']} items on the table", file=sys.stderr, flush=True)
    except RuntimeError as e:
        print(f"soak: {e}", file=sys.stderr)
        if runs:
            report(args, runs)
        return 1
    finally:
        if fresh and not os.environ.get("PUSHER_SOAK_KEEP"):
            shutil.rmtree(args.data_dir, ignore_errors=True)
    return 0 if report(args, runs) else 1


if __name__ == "__main__":
    sys.exit(main())
