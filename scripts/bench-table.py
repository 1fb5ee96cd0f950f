#!/usr/bin/env python3
"""bench-table.py RESULTS.json: prints the benchmark figures and their ratios
to the floors measured in the same run, from Google Benchmark's JSON output.

With repetitions the median of each benchmark is used, otherwise its one run.
Times are CPU time of the benchmark thread, except for benchmarks that time
themselves (manual time), which report wall time.
"""
import json
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# Paint at scale 2 is to cost no more, against its floor, than paint at scale 1
# did with the earlier 1200 x 829 picture (median of three runs on an 8-core
# machine; other machines measured 8.5 to 11).
OLD_PICTURE_RATIO = 8.4


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).replace("/manual_time", "")
        kind = b.get("run_type", "iteration")
        if kind == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if "error_occurred" in b and b["error_occurred"]:
            continue
        # A median, where there is one, wins over single runs.
        if kind == "iteration" and runs.get(name, {}).get("run_type") == "aggregate":
            continue
        runs[name] = b
    return data.get("context", {}), runs


def ns(run):
    key = "real_time" if run["name"].find("manual_time") >= 0 else "cpu_time"
    return run[key] * UNIT_NS[run["time_unit"]]


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt(value, digits=2):
    return "-" if value is None else f"{value:.{digits}f}"


def table(title, header, rows):
    print(f"\n{title}")
    widths = [max(len(str(c)) for c in col) for col in zip(header, *rows)]
    line = lambda cells: "  ".join(str(c).rjust(w) for c, w in zip(cells, widths))
    print(line(header))
    print(line(["-" * w for w in widths]))
    for row in rows:
        print(line(row))


def slope(points):
    """Least-squares slope of time over channel count."""
    n = len(points)
    if n < 2:
        return None
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else None


def size_label(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 and size % (1 << 20) == 0 else f"{size >> 10} KiB"


def state_restore_table(runs):
    """Restore through the module's setState by block shape and size, each
    beside the floor of the same size (a block holding one binary value):
    'first' is the first restore in a fresh process (time and the peak resident
    memory it adds), as when a project loads; 'again' restores the same block
    repeatedly in the benchmark. 'per byte' is the first restore's time per byte
    over that at the previous size: 1 where the cost is linear, the size step
    (4) where it is quadratic. Sizes above the limit are refused unread."""
    prefix = "BM_Vst3SetState/"
    sizes = sorted({int(name.split("/")[2]) for name in runs if name.startswith(prefix)})
    if not sizes:
        return
    shapes = ((0, "distinct property names"), (1, "distinct child types"), (2, "empty children"),
              (3, "announced, absent children"), (4, "binary value (floor)"))
    first = lambda run: run.get("first_us", -1) if run else -1
    rows = []
    for i, size in enumerate(sizes):
        floor = runs.get(f"{prefix}4/{size}")
        for shape, label in shapes:
            run = runs.get(f"{prefix}{shape}/{size}")
            if run is None:
                continue
            read = run.get("accepted", 0) >= 0.5
            beside = shape != 4 and read and floor is not None
            t1, again, mem = first(run), ns(run), run.get("peak_added_kb", -1)
            prev = runs.get(f"{prefix}{shape}/{sizes[i - 1]}") if i > 0 else None
            growth = None
            if read and prev is not None and prev.get("accepted", 0) >= 0.5 and t1 > 0 and first(prev) > 0:
                growth = (t1 / size) / (first(prev) / sizes[i - 1])
            rows.append([size_label(size), label, "read" if read else "refused",
                         fmt(t1, 1) if t1 >= 0 else "-",
                         fmt(ratio(t1, first(floor)), 1) if beside and t1 >= 0 else "",
                         fmt(growth),
                         fmt(again / 1e3, 1),
                         fmt(ratio(again, ns(floor)), 1) if beside else "",
                         fmt(mem / 1024, 1) if mem >= 0 else "-",
                         fmt(ratio(mem, floor.get("peak_added_kb")), 1) if beside and mem >= 0 else ""])
    table("State restore through the module's setState (times in us, memory in MB)",
          ["size", "block", "", "first", "/ floor", "per byte", "again", "/ floor", "peak added", "/ floor"], rows)


def main():
    context, runs = load(sys.argv[1])
    get = lambda name: runs.get(name)
    time = lambda name: ns(runs[name]) if name in runs else None
    per_sample = lambda name: time(name) / runs[name]["samples"] if name in runs else None

    print(f"host: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs, "
          f"load average {context.get('load_avg', '?')}")

    rows = []
    for block in (32, 512, 4096):
        mine = per_sample(f"BM_ProcessBlock/{block}")
        floor = per_sample(f"BM_ReferenceKernel/{block}")
        goal = "<= 1.5" if block == 32 else "<= 1.15"
        rows.append([block, fmt(mine, 3), fmt(floor, 3), fmt(ratio(mine, floor)), goal])
    table("processBlock, stereo (ns per channel sample)",
          ["block", "processBlock", "reference", "ratio", "goal"], rows)

    rows = []
    for block in (32, 512, 4096):
        floor = time(f"BM_ReferenceKernel/{block}")
        for label, active, bypassed in (("static", 0, 2), ("automated", 1, 3)):
            on = time(f"BM_Vst3Process/{block}/{active}")
            off = time(f"BM_Vst3Process/{block}/{bypassed}")
            extra = on - off if on is not None and off is not None else None
            rows.append([block, label, fmt(on, 0), fmt(off, 0), fmt(extra, 0), fmt(floor, 0),
                         fmt(ratio(extra, floor)), "<= 1.2"])
    if any(r[2] != "-" for r in rows):
        table("VST3 process call, stereo (ns per block); extra = active - bypassed",
              ["block", "parameters", "active", "bypassed", "extra", "reference", "extra/ref", "goal"], rows)

    rows = []
    for scale, goal in ((1, "<= 3"), (2, f"<= {OLD_PICTURE_RATIO}")):
        paint, floor = time(f"BM_EditorPaint/scale:{scale}"), time(f"BM_EditorPaintFloor/scale:{scale}")
        rows.append([scale, f"{600 * scale} x {400 * scale}", fmt(paint and paint / 1e6, 3),
                     fmt(floor and floor / 1e6, 3), fmt(ratio(paint, floor)), goal])
    table("Editor paint into a software image, controls included (ms); floor = black fill + unscaled "
          "blit of an image of the target's size",
          ["scale", "pixels", "paint", "floor", "ratio", "goal"], rows)

    first, cached = time("BM_EditorConstructFirst"), time("BM_EditorConstructCached")
    picture = get("BM_EditorConstructFirst")
    size = f"{picture['pictureWidth']:.0f} x {picture['pictureHeight']:.0f}" if picture else "?"
    table(f"Editor construction, built-in picture {size} (ms)",
          ["first (decodes)", "again (cached)", "first/again"],
          [[fmt(first and first / 1e6, 3), fmt(cached and cached / 1e6, 3), fmt(ratio(first, cached), 1)]])

    copy = time("BM_StateCopyFloor")
    size = int(get("BM_StateCopyFloor")["bytes"]) if get("BM_StateCopyFloor") else "?"
    rows = [[label, fmt(t and t / 1e3, 3), fmt(copy and copy / 1e3, 3), fmt(ratio(t, copy), 1)]
            for label, t in (("getStateInformation", time("BM_GetState")),
                             ("setStateInformation", time("BM_SetState")))]
    table(f"State of a fresh processor, {size} bytes (us)", ["call", "time", "MemoryBlock copy", "ratio"], rows)

    state_restore_table(runs)

    channels = (1, 2, 8, 32)
    mine = [(c, time(f"BM_ProcessBlockChannels/{c}")) for c in channels]
    floor = [(c, time(f"BM_ReferenceKernelChannels/{c}")) for c in channels]
    rows = [[c, fmt(m, 0), fmt(f, 0), fmt(ratio(m, f))] for (c, m), (_, f) in zip(mine, floor)]
    table("processBlock at 512 samples by channel count (ns per block)",
          ["channels", "processBlock", "reference", "ratio"], rows)
    s_mine = slope([p for p in mine if p[1] is not None])
    s_floor = slope([p for p in floor if p[1] is not None])
    print(f"per-channel slope: processBlock {fmt(s_mine, 1)} ns, reference {fmt(s_floor, 1)} ns, "
          f"ratio {fmt(ratio(s_mine, s_floor))}")


if __name__ == "__main__":
    main()
