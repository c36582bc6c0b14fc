#!/usr/bin/env python3
"""Draws the emergency latency distribution as an SVG histogram.

    plot_latency.py SAMPLES SVG [TITLE]

SAMPLES holds one latency in milliseconds a line (bench_emergency --samples).
Only the standard library: the picture is plain SVG written by hand.
"""
import sys

WIDTH, HEIGHT = 720, 400
LEFT, RIGHT, TOP, BOTTOM = 60, 20, 50, 50
BIN_MS = 10


def main():
    samples_path, svg_path = sys.argv[1], sys.argv[2]
    title = sys.argv[3] if len(sys.argv) > 3 else "Emergency latency, module write to host onEvent"
    with open(samples_path) as f:
        samples = sorted(float(line) for line in f if line.strip())
    if not samples:
        sys.exit("plot_latency.py: no samples in " + samples_path)

    top_ms = max(250, BIN_MS * (int(samples[-1] // BIN_MS) + 1))
    bins = [0] * (top_ms // BIN_MS)
    for ms in samples:
        bins[min(len(bins) - 1, int(ms // BIN_MS))] += 1
    peak = max(bins)
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def x(ms):
        return LEFT + plot_w * ms / top_ms

    def y(n):
        return TOP + plot_h * (1 - n / peak)

    median = samples[min(len(samples) - 1, int(0.5 * len(samples)))]
    p99 = samples[min(len(samples) - 1, int(0.99 * len(samples)))]
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
        f'font-family="sans-serif" font-size="12">',
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
        f'<text x="{WIDTH / 2}" y="20" text-anchor="middle" font-size="14">{title}</text>',
        f'<text x="{WIDTH / 2}" y="38" text-anchor="middle">{len(samples)} emergencies, '
        f'median {median:.1f} ms, p99 {p99:.1f} ms, max {samples[-1]:.1f} ms</text>',
    ]
    for i, n in enumerate(bins):
        if n:
            out.append(f'<rect x="{x(i * BIN_MS):.1f}" y="{y(n):.1f}" width="{plot_w * BIN_MS / top_ms - 1:.1f}" '
                       f'height="{TOP + plot_h - y(n):.1f}" fill="#4a7ab0"/>')
    # The receive thread's pass: a line waits at most this long to be read.
    out.append(f'<line x1="{x(200):.1f}" y1="{TOP}" x2="{x(200):.1f}" y2="{TOP + plot_h}" '
               f'stroke="#c04040" stroke-dasharray="4 3"/>')
    out.append(f'<text x="{x(200) + 4:.1f}" y="{TOP + 12}" fill="#c04040">one pass, 200 ms</text>')
    out.append(f'<line x1="{LEFT}" y1="{TOP + plot_h}" x2="{LEFT + plot_w}" y2="{TOP + plot_h}" stroke="black"/>')
    out.append(f'<line x1="{LEFT}" y1="{TOP}" x2="{LEFT}" y2="{TOP + plot_h}" stroke="black"/>')
    for ms in range(0, top_ms + 1, 50):
        out.append(f'<text x="{x(ms):.1f}" y="{TOP + plot_h + 16}" text-anchor="middle">{ms}</text>')
    for n in sorted({0, peak // 2, peak}):
        out.append(f'<text x="{LEFT - 6}" y="{y(n) + 4:.1f}" text-anchor="end">{n}</text>')
    out.append(f'<text x="{LEFT + plot_w / 2}" y="{HEIGHT - 12}" text-anchor="middle">'
               f'latency, ms ({BIN_MS} ms bins)</text>')
    out.append(f'<text x="16" y="{TOP + plot_h / 2}" text-anchor="middle" '
               f'transform="rotate(-90 16 {TOP + plot_h / 2})">emergencies</text>')
    out.append('</svg>')
    with open(svg_path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
