#!/usr/bin/env python3
"""Generates a synthetic PCBoard board for the lstprune benchmark.

The board has a number of file areas. Each area has a listing (a CR LF text
file of entries, continuation lines and a header) and a directory that holds
the files of the entries that are still there, as empty files. A DIR.LST
names every area with DOS paths, C:\\PCB\\DIRn for the listing and D:\\AREAn
for the directory; the drives map to two host directories:

    OUT/c/pcb/dir.lst       the DIR.LST (96-byte records)
    OUT/c/pcb/dirN          the listing of area N
    OUT/d/areaN/            the files of area N (some names in lower case)
    OUT/board.env           facts about the board, as shell assignments,
                            LSTPRUNE_DRIVES among them

Standard library only; the same arguments always give the same board.
"""

import argparse
import hashlib
import os
import random
import sys

VOCABULARY = (
    "ansi bbs door game utility archive editor viewer terminal modem protocol "
    "zmodem ymodem shareware freeware registered version update patch fix fast "
    "small new old classic dos windows os/2 graphics sound music text adventure "
    "arcade puzzle strategy board card chess tetris clone disk backup compress "
    "virus scan check menu shell batch tools library source pascal basic c "
    "assembler tutorial guide faq list of for with and the a by from"
).split()
EXTENSIONS = ("ZIP", "ZIP", "ZIP", "ARJ", "LZH", "EXE", "TXT", "GIF", "ARC", "PAK")
HEADER = (
    "",
    "==========================================================================",
    "   Area {n}: {title}",
    "==========================================================================",
    "Filename     Size      Date    Description of File Contents",
    "------------ --------  --------  ----------------------------------------",
    "",
)
RECORD = 96
CONTINUATION_INDENT = " " * 31


def split_evenly(rng, total, parts, jitter):
    """Splits total into parts whole numbers near total/parts (+-jitter)."""
    if parts == 0:
        return []
    weights = [1.0 + rng.uniform(-jitter, jitter) for _ in range(parts)]
    scale = total / sum(weights)
    shares = [int(w * scale) for w in weights]
    for i in range(total - sum(shares)):
        shares[i % parts] += 1
    return shares


def description(rng, low, high):
    words = rng.choices(VOCABULARY, k=rng.randint(low, high))
    text = " ".join(words)
    return text[0].upper() + text[1:]


def continuation(rng):
    text = description(rng, 3, 7)
    kind = rng.random()
    if kind < 0.8:
        return CONTINUATION_INDENT + "| " + text
    if kind < 0.9:
        return "  " + text
    return "| " + text


def make_area(rng, out, n, lines, files, gone, lower, cleaned):
    """Writes area n's listing and directory, feeds the listing as lstprune
    should leave it to `cleaned`; returns (entries, kept lines, md5 of the
    cleaned listing)."""
    header = [h.format(n=n, title=description(rng, 2, 4)) for h in HEADER]
    # Entries whose file is there, and those whose file is gone.
    entries = max(1, round(files / (1.0 - gone))) if files > 0 else 0
    if files > entries:
        entries = files
    body = lines - len(header) - entries
    if body < 0:
        sys.exit(f"gen_board: area {n}: {lines} lines cannot hold {entries} entries")
    present = [True] * files + [False] * (entries - files)
    rng.shuffle(present)
    # Continuation lines, each given to a random entry.
    follow = [0] * entries
    for i in rng.choices(range(entries), k=body) if entries else []:
        follow[i] += 1
    if entries == 0:
        header += [""] * body

    area_dir = os.path.join(out, "d", f"area{n}")
    os.makedirs(area_dir)
    listing = []
    listing.extend(header)
    kept = len(header)
    keep = [True] * len(header)
    prefix = "".join(rng.choices("ABCDEFGHIJKLMNOPQRSTUVWXYZ", k=3))
    for i in range(entries):
        name = f"{prefix}{i:05d}.{rng.choice(EXTENSIONS)}"
        size = rng.randint(1000, 2_000_000)
        date = f"{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}-{rng.randint(88, 99):02d}"
        listing.append(f"{name:<12} {size:>8}  {date}  {description(rng, 3, 7)}")
        listing.extend(continuation(rng) for _ in range(follow[i]))
        keep.extend([present[i]] * (1 + follow[i]))
        if present[i]:
            kept += 1 + follow[i]
            on_disk = name.lower() if rng.random() < lower else name
            with open(os.path.join(area_dir, on_disk), "wb"):
                pass
    with open(os.path.join(out, "c", "pcb", f"dir{n}"), "wb") as f:
        f.write(("\r\n".join(listing) + "\r\n").encode("ascii"))
    cleaned_text = "".join(line + "\r\n" for line, k in zip(listing, keep) if k).encode("ascii")
    cleaned.update(cleaned_text)
    return entries, kept, hashlib.md5(cleaned_text).hexdigest()


def dos_field(text, width):
    if len(text) > width:
        sys.exit(f"gen_board: {text!r} does not fit a {width}-character field")
    return text.ljust(width).encode("ascii")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--out", required=True, help="directory to create the board in (must not exist)")
    p.add_argument("--areas", type=int, default=200, help="number of file areas (200)")
    p.add_argument("--lines", type=int, default=1_000_000, help="listing lines in all (1,000,000)")
    p.add_argument("--files", type=int, default=250_000, help="files on disk in all (250,000)")
    p.add_argument("--gone", type=float, default=0.2,
                   help="share of entries whose file is gone (0.2)")
    p.add_argument("--largest-share", type=float, default=0.1,
                   help="share of the lines and files that area 1, the largest, holds "
                   "(0.1; at least 1.5 times an average area's)")
    p.add_argument("--lower", type=float, default=0.5,
                   help="share of files whose name on disk is in lower case (0.5)")
    p.add_argument("--scale", type=float, default=1.0,
                   help="multiplies areas, lines and files (1.0)")
    p.add_argument("--seed", type=int, default=1, help="random seed (1)")
    p.add_argument("--drives-file", help="also write LSTPRUNE_DRIVES=... to this file")
    a = p.parse_args()

    areas = max(1, round(a.areas * a.scale))
    lines = round(a.lines * a.scale)
    files = round(a.files * a.scale)
    if not 0.0 <= a.gone < 1.0 or not 0.0 <= a.lower <= 1.0 or not 0.0 < a.largest_share <= 1.0:
        sys.exit("gen_board: --gone must be in [0,1), --lower in [0,1], --largest-share in (0,1]")

    rng = random.Random(a.seed)
    out = os.path.abspath(a.out)
    os.makedirs(os.path.join(out, "c", "pcb"))
    os.makedirs(os.path.join(out, "d"))

    if areas == 1:
        area_lines, area_files = [lines], [files]
    else:
        # Area 1 stays the largest whatever the number of areas.
        share = min(1.0, max(a.largest_share, 1.5 / areas))
        big_lines = round(lines * share)
        big_files = round(files * share)
        area_lines = [big_lines] + split_evenly(rng, lines - big_lines, areas - 1, 0.3)
        area_files = [big_files] + split_evenly(rng, files - big_files, areas - 1, 0.3)
        if max(area_lines[1:]) > big_lines:
            sys.exit("gen_board: --largest-share too small for area 1 to be the largest")

    total_entries = total_kept = 0
    cleaned = hashlib.md5()
    records = []
    for n in range(1, areas + 1):
        entries, kept, digest = make_area(rng, out, n, area_lines[n - 1], area_files[n - 1], a.gone,
                                  a.lower, cleaned)
        total_entries += entries
        total_kept += kept
        if n == 1:
            largest_digest = digest
        records.append(dos_field(f"C:\\PCB\\DIR{n}", 30) + dos_field(f"D:\\AREA{n}", 30) +
                       dos_field(f"Area {n}", 35) + b"0")
    assert all(len(r) == RECORD for r in records)
    with open(os.path.join(out, "c", "pcb", "dir.lst"), "wb") as f:
        f.write(b"".join(records))

    drives = f"C={out}/c;D={out}/d"
    facts = {
        "LSTPRUNE_DRIVES": drives,
        "BOARD_DIRLST": "C:\\PCB\\DIR.LST",
        "BOARD_AREAS": areas,
        "BOARD_LINES": sum(area_lines),
        "BOARD_ENTRIES": total_entries,
        "BOARD_FILES": sum(area_files),
        "BOARD_KEPT_LINES": total_kept,
        # md5 of the cleaned listings of areas 1, 2, ... one after the other
        "BOARD_CLEANED_MD5": cleaned.hexdigest(),
        "LARGEST_LISTING": "C:\\PCB\\DIR1",
        "LARGEST_AREA": "D:\\AREA1",
        "LARGEST_LISTING_PATH": f"{out}/c/pcb/dir1",
        "LARGEST_AREA_PATH": f"{out}/d/area1",
        "LARGEST_LINES": area_lines[0],
        "LARGEST_FILES": area_files[0],
        "LARGEST_CLEANED_MD5": largest_digest,
    }
    with open(os.path.join(out, "board.env"), "w") as f:
        for key, value in facts.items():
            f.write(f"{key}='{value}'\n")
    if a.drives_file:
        with open(a.drives_file, "w") as f:
            f.write(f"LSTPRUNE_DRIVES={drives}\n")
    print(f"LSTPRUNE_DRIVES={drives}")
    print(f"board: {areas} areas, {sum(area_lines)} listing lines, {total_entries} entries, "
          f"{sum(area_files)} files on disk; largest listing C:\\PCB\\DIR1 with "
          f"{area_lines[0]} lines; run: lstprune '!C:\\PCB\\DIR.LST'")


if __name__ == "__main__":
    main()
