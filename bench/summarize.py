#!/usr/bin/env python3
"""Turns the JSON results of bench/run.sh into the Markdown tables of
bench/README.md: per-call times, throughput, the conversions, thread scaling
and the peak resident size, each ratio beside its goal. Every figure is the
median over the rounds given.

usage: summarize.py --with A.json... --without B.json... [--logs LOG...]
"""
import argparse
import json
import re
import statistics

# name -> (counter, bound, at most (True) or at least (False), which run)
GOALS = {
    "Digest/PerCall/16": ("time_ratio", 1.0, True, "both"),
    "Aes/PerCall/16": ("time_ratio", 0.8, True, "off"),
    "Base64/PerCall/16": ("time_ratio", 0.8, True, "both"),
    "Base64Decode/PerCall/16": ("time_ratio", 1.0, True, "both"),
    "KeyedCbc/PerCall/16": ("time_ratio", 0.8, True, "off"),
    "Digest/Throughput/4096": ("speed_ratio", 0.9, False, "both"),
    "Digest/Throughput/1048576": ("speed_ratio", 0.9, False, "both"),
    "Aes/Throughput/4096": ("speed_ratio", 0.75, False, "off"),
    "Aes/Throughput/1048576": ("speed_ratio", 0.75, False, "off"),
    "Base64/Throughput/4096": ("speed_ratio", 1.0, False, "both"),
    "Base64/Throughput/1048576": ("speed_ratio", 1.0, False, "both"),
    "Base64Decode/Throughput/1048576": ("speed_ratio", 1.0, False, "both"),
    "Hs/SetKey": ("time_ratio", 1.2, True, "both"),
    "Hs/ReEncode/8": ("time_ratio", 1.0, True, "both"),
}

# Speed-up per thread at the largest thread count, methods 1 to 6 (the
# re-encoding and the Hs conversions have no goal).
SCALING_GOAL = 0.9
SCALING_METHODS = ("Des", "Digest", "Aes", "Base64", "LetterBlock", "KeyedCbc")


def load(paths):
    """Rows by benchmark name (without the manual_time/real_time tags), each
    numeric field the median over the rounds."""
    context, rounds = None, {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            name = re.sub(r"/(manual_time|real_time)", "", b["run_name"])
            rounds.setdefault(name, []).append(b)
    rows = {}
    for name, runs in rounds.items():
        row = dict(runs[0])
        for key, value in runs[0].items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                row[key] = statistics.median(r[key] for r in runs if key in r)
        row["rounds"] = len(runs)
        row["per_round"] = runs
        rows[name] = row
    return context, rows


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale


def fmt_ns(v):
    if v >= 1e6:
        return f"{v / 1e6:.2f} ms"
    if v >= 1e3:
        return f"{v / 1e3:.2f} µs"
    return f"{v:.1f} ns"


def fmt_rate(bytes_per_second):
    return f"{bytes_per_second / 2**20:.0f} MiB/s"


def verdict(name, on, off):
    goal = GOALS.get(name)
    if goal is None:
        return ""
    counter, bound, at_most, which = goal
    values = [r[counter] for r, w in ((on, "on"), (off, "off"))
              if r is not None and which in ("both", w)]
    ok = all(v <= bound if at_most else v >= bound for v in values)
    sign = "≤" if at_most else "≥"
    scope = "" if which == "both" else " (no AES-NI)"
    return f"{sign} {bound}{scope}: {'met' if ok else '**missed**'}"


def per_call_table(on, off, prefixes):
    out = ["| call | ours | OpenSSL | ours/OpenSSL | OpenSSL, no AES-NI | ours/OpenSSL | goal |",
           "|---|---:|---:|---:|---:|---:|---|"]
    for name, a in on.items():
        if not any(name.startswith(p) for p in prefixes) or "openssl_ns" not in a:
            continue
        b = off.get(name)
        out.append("| {} | {} | {} | {:.2f} | {} | {} | {} |".format(
            name, fmt_ns(ns(a)), fmt_ns(a["openssl_ns"]), a["time_ratio"],
            fmt_ns(b["openssl_ns"]) if b else "", f"{b['time_ratio']:.2f}" if b else "",
            verdict(name, a, b)))
    return out


def throughput_table(on, off):
    out = ["| buffer | ours | OpenSSL | ours/OpenSSL | OpenSSL, no AES-NI | ours/OpenSSL | goal |",
           "|---|---:|---:|---:|---:|---:|---|"]
    for name, a in on.items():
        if "/Throughput/" not in name:
            continue
        size = int(name.rsplit("/", 1)[1])
        theirs = lambda r: size / (r["openssl_ns"] * 1e-9)
        b = off.get(name)
        out.append("| {} | {} | {} | {:.2f} | {} | {} | {} |".format(
            name, fmt_rate(a["bytes_per_second"]), fmt_rate(theirs(a)), a["speed_ratio"],
            fmt_rate(theirs(b)) if b else "", f"{b['speed_ratio']:.2f}" if b else "",
            verdict(name, a, b)))
    return out


def alone_table(on):
    out = ["| call | ours |", "|---|---:|"]
    for name, a in on.items():
        if name.startswith("LetterBlock/"):
            out.append(f"| {name} | {fmt_ns(ns(a))} |")
    return out


def scaling_table(on):
    """Calls per second by thread count (medians), the speed-up at the largest
    count (the median of the rounds' speed-ups),
    per thread, and how many threads were on a processor on average there
    (CPU time over wall time): a thread waiting on a lock sleeps and does not
    count, nor does one the machine's other work keeps off a processor. The
    speed-up per running thread sets the one apart from the other."""
    methods = {}
    for name, a in on.items():
        m = re.match(r"Scaling/([^/]+)/threads:(\d+)$", name)
        if m:
            methods.setdefault(m.group(1), {})[int(m.group(2))] = a
    threads = sorted({t for per in methods.values() for t in per})
    if not threads:
        return []
    top = threads[-1]
    out = ["| method | " + " | ".join(f"{t} thr." for t in threads)
           + f" | speed-up at {top} | per thread | threads running at {top}"
           + " | per running thread | goal |",
           "|---|" + "---:|" * (len(threads) + 4) + "---|"]
    for method, per in methods.items():
        rate = lambda t: per[t]["calls_per_second"]
        def cell(v):
            for scale, unit in ((1e9, "G"), (1e6, "M")):
                if v >= scale:
                    return f"{v / scale:.3g} {unit}"
            return f"{v / 1e3:.3g} k"
        cells = [cell(rate(t)) for t in threads]
        running = per[top]["cpu_time"] / per[top]["real_time"]
        # The speed-up of each round, then their median: a round times one
        # thread and the most threads seconds apart, while the machine's own
        # speed may drift between rounds.
        speedup = statistics.median(
            many["calls_per_second"] / one["calls_per_second"]
            for one, many in zip(per[threads[0]]["per_round"], per[top]["per_round"]))
        goal = ""
        if method in SCALING_METHODS:
            ok = speedup / top >= SCALING_GOAL
            goal = f"≥ {SCALING_GOAL}: {'met' if ok else '**missed**'}"
        out.append(f"| {method} | " + " | ".join(cells)
                   + f" | {speedup:.1f}× | {speedup / top:.2f} | {running:.1f}"
                   + f" | {speedup / running:.2f} | {goal} |")
    return out


def peak(logs):
    sizes = []
    for log in logs:
        with open(log) as f:
            sizes += [int(k) for k in re.findall(r"peak resident size: (\d+) KiB", f.read())]
    return f"{max(sizes) / 1024:.1f} MiB" if sizes else "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--with", dest="on", nargs="+", required=True)
    parser.add_argument("--without", dest="off", nargs="+", required=True)
    parser.add_argument("--logs", nargs="*", default=[])
    args = parser.parse_args()
    ctx_on, on = load(args.on)
    _, off = load(args.off)
    lines = [
        f"Machine: {ctx_on.get('num_cpus')} cores at {ctx_on.get('mhz_per_cpu')} MHz "
        f"(cores seen by the program: {ctx_on.get('cores')}); {ctx_on.get('openssl')}; "
        f"first round of {ctx_on.get('date')}, load average then "
        f"{', '.join(f'{x:.1f}' for x in ctx_on.get('load_avg', []))}; medians of "
        f"{len(args.on)} + {len(args.off)} rounds.", "",
        "One call on a password-sized input (time per call; ratios of times, lower is "
        "better for us):", ""]
    lines += per_call_table(on, off, ("Des/PerCall", "Digest/PerCall", "Aes/PerCall",
                                      "Base64/PerCall", "Base64Decode/PerCall",
                                      "KeyedCbc/PerCall"))
    lines += ["", "Throughput (ratios of bytes per second, higher is better for us):", ""]
    lines += throughput_table(on, off)
    lines += ["", "Re-encoding and Hs (time per call):", ""]
    lines += per_call_table(on, off, ("ReEncode/", "Hs/"))
    lines += ["", "Method 5, which has no libcrypto counterpart:", ""]
    lines += alone_table(on)
    lines += ["", "Calls per second on a 16-byte password, all threads together:", ""]
    lines += scaling_table(on)
    if args.logs:
        lines += ["", f"Peak resident size of the benchmark program, largest of all rounds: "
                      f"{peak(args.logs)}."]
    print("\n".join(lines))


if __name__ == "__main__":
    main()
