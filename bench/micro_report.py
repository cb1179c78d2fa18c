#!/usr/bin/env python3
"""Turns the micro-benchmark's JSON (run with repetitions) into markdown tables of medians.

    bench/micro_report.py RESULTS.json

Fixed shapes: median ns per definition and per input token, the floor (records to a token
stream) in the same run, and the ratio derive/floor. Scaling families: median ns per size,
ns per unit, and the marginal ns per unit between consecutive sizes; a marginal cost that
keeps rising with the size means the cost grows faster than linearly.
"""

import json
import re
import sys
from collections import OrderedDict


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = OrderedDict()
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        out[name] = {"ns": b["real_time"] * scale, "tokens": b.get("tokens", 0),
                     "reps": b.get("repetitions", 0)}
    return data["context"], out


def main():
    context, rows = medians(sys.argv[1])
    print(f"{context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz, "
          f"{context.get('library_build_type')} benchmark library; medians of "
          f"{max((r['reps'] for r in rows.values()), default=0)} repetitions, interleaved.\n")
    print("| definition | tokens | ns per definition | ns per token | floor (ns) | "
          "derive / floor |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    # Registration order of the fixed shapes, smallest first; interleaving shuffles the JSON.
    order = ["unit_struct", "named_struct_6_fields_3_placeholders",
             "generic_struct_3_params_where", "enum_20_variants_mixed", "enum_200_variants"]
    fixed = [n for n in rows if n.startswith("derive/") and n.count("/") == 1]
    fixed.sort(key=lambda n: order.index(n[7:]) if n[7:] in order else len(order))
    for name in fixed:
        r = rows[name]
        shape = name.split("/", 1)[1]
        floor = rows.get("floor/" + shape)
        tokens = r["tokens"]
        per_token = r["ns"] / tokens if tokens else 0
        floor_ns = floor["ns"] if floor else float("nan")
        print(f"| {shape} | {tokens:.0f} | {r['ns']:.0f} | {per_token:.1f} | {floor_ns:.0f} | "
              f"{r['ns'] / floor_ns:.1f} |")
    families = OrderedDict()
    for name, r in rows.items():
        m = re.fullmatch(r"derive/(scale_\w+)/(\d+)", name)
        if m:
            families.setdefault(m.group(1), []).append((int(m.group(2)), r))
    print("\n| family | size | tokens | ns per definition | ns per unit | marginal ns per unit |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for family, sizes in sorted(families.items()):
        previous = None
        for n, r in sorted(sizes, key=lambda x: x[0]):
            marginal = "" if previous is None else \
                f"{(r['ns'] - previous[1]) / (n - previous[0]):.1f}"
            print(f"| {family} | {n} | {r['tokens']:.0f} | {r['ns']:.0f} | {r['ns'] / n:.1f} | "
                  f"{marginal} |")
            previous = (n, r["ns"])


if __name__ == "__main__":
    main()
