#!/usr/bin/env python3
"""Summarises bench/run's runs.csv: results.md, results.csv, throughput.svg;
with --windows, bench/run-windows's: results.md and results.csv.

Per size and tool: median wall time, median user+sys CPU, throughput from
the median wall time, and the peak resident memory. The ratio of om-host to
curl is taken run by run (each om-host run against the curl run right after
it) and then the median of those, so that a noisy machine does not tilt it.
Run 0 is a warm-up and is left out.

The Windows runs compare om-host.exe with the plain libcurl loop, each
round's pair against each other, and each program's start (its download of
500 bytes) is taken out of its median wall time for a second ratio, of the
downloads alone.
"""
import csv
import statistics
import sys
from collections import defaultdict


def main(raw, outdir):
    runs = defaultdict(dict)  # (size, tool) -> {run: row}
    reports = {}
    for row in csv.DictReader(open(raw)):
        if int(row["run"]) == 0:
            continue
        key = (int(row["size_mib"]), row["tool"])
        runs[key][int(row["run"])] = row
        if row["reports"]:
            reports[key[0]] = int(row["reports"])

    summary = []
    for (size, tool), rows in sorted(runs.items(), key=lambda kv: (kv[0][0], kv[0][1])):
        walls = [float(r["wall_s"]) for r in rows.values()]
        cpus = [float(r["user_s"]) + float(r["sys_s"]) for r in rows.values()]
        rss = max(int(r["max_rss_kb"]) for r in rows.values())
        wall = statistics.median(walls)
        summary.append({
            "size_mib": size, "tool": tool, "runs": len(rows),
            "median_wall_s": round(wall, 4),
            "median_cpu_s": round(statistics.median(cpus), 4),
            "throughput_mib_s": round(size / wall, 1) if wall > 0 else "",
            "peak_rss_kb": rss,
            "progress_reports": reports.get(size, "") if tool == "om-host" else "",
        })

    def paired(size, a, b, field):
        """Median of the run-by-run ratios a/b, with their smallest and largest."""
        ra, rb = runs.get((size, a), {}), runs.get((size, b), {})
        ratios = []
        for run in sorted(set(ra) & set(rb)):
            va, vb = (float(r[run]["wall_s"]) if field == "wall" else
                      float(r[run]["user_s"]) + float(r[run]["sys_s"]) for r in (ra, rb))
            if vb > 0:
                ratios.append(va / vb)
        if not ratios:
            return None
        return statistics.median(ratios), min(ratios), max(ratios)

    def spread(ratio):
        return "n/a" if ratio is None else f"{ratio[0]:.3f} ({ratio[1]:.3f}-{ratio[2]:.3f})"

    with open(f"{outdir}/results.csv", "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(summary[0]))
        writer.writeheader()
        writer.writerows(summary)

    sizes = sorted({s["size_mib"] for s in summary})
    lines = ["| size | tool | median wall (s) | median CPU (s) | MiB/s | peak RSS (KiB) | progress reports |",
             "|---:|---|---:|---:|---:|---:|---:|"]
    for s in summary:
        lines.append(f"| {s['size_mib']} MiB | {s['tool']} | {s['median_wall_s']} | "
                     f"{s['median_cpu_s']} | {s['throughput_mib_s']} | {s['peak_rss_kb']} | "
                     f"{s['progress_reports']} |")
    pairs = [(size, "om-host", "curl") for size in sizes]
    big, small = max(sizes), min(sizes)
    pairs += [(big, "om-host file://", "curl file://"), (big, "om-host file://", "cp")]
    lines += ["", "Paired ratios: median of the run-by-run ratios (smallest-largest).", "",
              "| size | ratio | wall | CPU |", "|---:|---|---:|---:|"]
    for size, a, b in pairs:
        if paired(size, a, b, "wall") is not None:
            lines.append(f"| {size} MiB | {a} / {b} | {spread(paired(size, a, b, 'wall'))} | "
                         f"{spread(paired(size, a, b, 'cpu'))} |")

    rss = {(s["size_mib"], s["tool"]): s["peak_rss_kb"] for s in summary}

    def goal(text, value, limit):
        met = value is not None and value[0] <= limit
        return f"- {text} <= {limit:.2f}: {'n/a' if value is None else f'{value[0]:.3f}'} " \
               f"({'met' if met else 'NOT met'})"

    if (big, "om-host") in rss and (big, "curl") in rss:
        lines += ["", "Goals:"]
        for size, limit in ((1024, 0.70), (64, 0.80)):
            if size in sizes:
                lines.append(goal(f"om-host/curl wall on {size} MiB",
                                  paired(size, "om-host", "curl", "wall"), limit))
                lines.append(goal(f"om-host/curl CPU on {size} MiB",
                                  paired(size, "om-host", "curl", "cpu"), limit))
        lines.append(goal(f"om-host file:// / cp wall on {big} MiB",
                          paired(big, "om-host file://", "cp", "wall"), 1.5))
        growth = rss[(big, "om-host")] - rss[(small, "om-host")]
        lines += [f"- peak RSS growth {small} MiB -> {big} MiB <= 1024 KiB: {growth} KiB "
                  f"({'met' if growth <= 1024 else 'NOT met'})",
                  f"- peak RSS below curl's on {big} MiB: {rss[(big, 'om-host')]} vs "
                  f"{rss[(big, 'curl')]} KiB "
                  f"({'met' if rss[(big, 'om-host')] < rss[(big, 'curl')] else 'NOT met'})"]
    open(f"{outdir}/results.md", "w").write("\n".join(lines) + "\n")
    print("\n".join(lines))
    write_svg(summary, sizes, f"{outdir}/throughput.svg")


def write_svg(summary, sizes, path):
    """Throughput against size (log scale) for the HTTP tools."""
    import math
    tools = ["om-host", "curl", "wget"]
    colours = {"om-host": "#d62728", "curl": "#1f77b4", "wget": "#2ca02c"}
    points = {t: [(s["size_mib"], s["throughput_mib_s"]) for s in summary
                  if s["tool"] == t and s["throughput_mib_s"] != ""] for t in tools}
    top = max([v for pts in points.values() for _, v in pts] + [1]) * 1.1
    w, h, left, bottom = 640, 400, 70, 50
    lo, hi = math.log2(min(sizes)), math.log2(max(sizes))
    span = hi - lo or 1

    def x(size):
        return left + (math.log2(size) - lo) / span * (w - left - 30)

    def y(value):
        return h - bottom - value / top * (h - bottom - 30)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" font-family="sans-serif" font-size="12">',
           f'<rect width="{w}" height="{h}" fill="white"/>',
           f'<line x1="{left}" y1="{h-bottom}" x2="{w-20}" y2="{h-bottom}" stroke="black"/>',
           f'<line x1="{left}" y1="{h-bottom}" x2="{left}" y2="20" stroke="black"/>',
           f'<text x="{w/2}" y="{h-10}" text-anchor="middle">download size (MiB, log scale)</text>',
           f'<text x="15" y="{h/2}" transform="rotate(-90 15 {h/2})" text-anchor="middle">throughput (MiB/s)</text>']
    for size in sizes:
        out.append(f'<text x="{x(size)}" y="{h-bottom+16}" text-anchor="middle">{size}</text>')
    for i in range(6):
        v = top * i / 5
        out.append(f'<text x="{left-6}" y="{y(v)+4}" text-anchor="end">{v:.0f}</text>')
    for n, tool in enumerate(tools):
        pts = sorted(points[tool])
        if not pts:
            continue
        path_points = " ".join(f"{x(s):.1f},{y(v):.1f}" for s, v in pts)
        out.append(f'<polyline points="{path_points}" fill="none" stroke="{colours[tool]}" stroke-width="2"/>')
        for s, v in pts:
            out.append(f'<circle cx="{x(s):.1f}" cy="{y(v):.1f}" r="3" fill="{colours[tool]}"/>')
        out.append(f'<text x="{w-120}" y="{30+16*n}" fill="{colours[tool]}">{tool}</text>')
    out.append("</svg>")
    open(path, "w").write("\n".join(out) + "\n")


def windows(raw, outdir):
    runs = defaultdict(dict)  # (size in bytes, tool) -> {run: row}
    for row in csv.DictReader(open(raw)):
        if int(row["run"]) != 0:
            runs[(int(row["size_bytes"]), row["tool"])][int(row["run"])] = row
    sizes = sorted({size for size, _ in runs})
    start = sizes[0]  # the 500-byte file: a program's start
    tools = ["om-host.exe", "plain libcurl"]

    def walls(size, tool):
        return [float(r["wall_s"]) for r in runs[(size, tool)].values()]

    def label(size):
        return f"{size // 1048576} MiB" if size >= 1048576 else f"{size} B (start)"

    summary = []
    for size in sizes:
        for tool in tools:
            rows = runs[(size, tool)].values()
            wall = statistics.median(walls(size, tool))
            summary.append({
                "size_bytes": size, "tool": tool, "runs": len(rows),
                "median_wall_s": round(wall, 4),
                "min_wall_s": round(min(walls(size, tool)), 4),
                "max_wall_s": round(max(walls(size, tool)), 4),
                "median_cpu_s": round(statistics.median(
                    float(r["user_s"]) + float(r["sys_s"]) for r in rows), 4),
                "throughput_mib_s": round(size / 1048576 / wall, 1) if size != start else "",
                "peak_rss_kb": max(int(r["max_rss_kb"]) for r in rows),
            })
    with open(f"{outdir}/results.csv", "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(summary[0]))
        writer.writeheader()
        writer.writerows(summary)

    lines = ["| size | program | median wall (s) | wall range (s) | median CPU (s) | MiB/s | peak RSS (KiB) |",
             "|---:|---|---:|---:|---:|---:|---:|"]
    for s in summary:
        lines.append(f"| {label(s['size_bytes'])} | {s['tool']} | {s['median_wall_s']} | "
                     f"{s['min_wall_s']}-{s['max_wall_s']} | {s['median_cpu_s']} | "
                     f"{s['throughput_mib_s']} | {s['peak_rss_kb']} |")
    lines += ["", "om-host.exe / plain libcurl: the median of the round-by-round ratios "
              "(smallest-largest), and the ratio of the median wall times with each "
              "program's start taken out.", "",
              "| size | wall | CPU | wall less the start | verdict |", "|---:|---:|---:|---:|---|"]
    for size in sizes:
        ratios = {}
        for field in ("wall", "cpu"):
            a, b = (runs[(size, tool)] for tool in tools)
            ratios[field] = [
                (float(a[r]["wall_s"]) / float(b[r]["wall_s"])) if field == "wall" else
                ((float(a[r]["user_s"]) + float(a[r]["sys_s"])) /
                 (float(b[r]["user_s"]) + float(b[r]["sys_s"])))
                for r in sorted(set(a) & set(b))]
        spread = {f: f"{statistics.median(v):.3f} ({min(v):.3f}-{max(v):.3f})"
                  for f, v in ratios.items()}
        # A download that lasts no longer than its start varies by (its
        # start's range) is lost in that noise: no ratio for it.
        nets = [statistics.median(walls(size, tool)) - statistics.median(walls(start, tool))
                for tool in tools]
        noise = [max(walls(start, tool)) - min(walls(start, tool)) for tool in tools]
        net = ("" if size == start else
               "n/a: within the start's noise" if any(n <= z for n, z in zip(nets, noise)) else
               f"{nets[0] / nets[1]:.3f}")
        wall = ratios["wall"]
        verdict = ("" if size == start else
                   "not slower" if statistics.median(wall) <= 1 else
                   "slower, within the rounds' spread" if min(wall) <= 1 else
                   "slower in every round")
        lines.append(f"| {label(size)} | {spread['wall']} | {spread['cpu']} | {net} | {verdict} |")
    open(f"{outdir}/results.md", "w").write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    if sys.argv[1] == "--windows":
        windows(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1], sys.argv[2])
