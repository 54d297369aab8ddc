#!/usr/bin/env python3
"""Single-point mutants of source files, each judged by its area's tests.

Each mutant changes one place of one file (a comparison's boundary, a
negated condition, a loop bound off by one, a dropped statement, two
arguments swapped), rebuilds that unit and relinks the area's test binary
(src/<area>/... is judged by test_<area>, and by the binaries --also adds
for the area, where its tests live elsewhere), and runs them: a failing,
crashing or hanging run kills the mutant, a passing one lets it survive, a
mutant that does not compile is stillborn and not counted.

Mutants run side by side, one to a slot: a copy of the tree with a build
folder of its own under --work (in the worktree by default, so that the
compiler cache shares what the tree's other builds compiled). The copies
are refreshed from the tree at each start, so tests added since then judge
the next run. Results go to a JSON-lines file, one line a mutant; a run
given the same file again skips the mutants it already holds, and
--again reruns only the survivors it holds.

  tools/mutate.py [--slots 2] [--jobs 3] [--per-file 4] [--seed 1]
                  [--also AREA=TARGET]... [--results mutants.jsonl]
                  [--again] [--list] FILE[:COUNT]...
  tools/mutate.py --report mutants.jsonl [--first]

Examples:
  tools/mutate.py --per-file 3 src/measure/RegionSampling.cpp src/volume/SUVCalibration.cpp
  tools/mutate.py --also volume=test_measure $(cat tools/mutants-sample.txt)
  tools/mutate.py --again --also volume=test_measure $(cat tools/mutants-sample.txt)
  tools/mutate.py --report build-mutants/mutants.jsonl --first   (before tests were added)

The samples in tools/mutants-sample*.txt are the files and counts of the
runs behind the figures of the last pass over the writers and measures.
"""

import argparse
import collections
import json
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# ---- Finding the code of a line ------------------------------------------


def code_mask(lines):
    """Per line, the line with comments, strings and characters blanked
    (same length), or None for a preprocessor line or one inside a block
    comment at its start."""
    out = []
    in_block = False
    for line in lines:
        chars = list(line)
        i = 0
        n = len(line)
        starts_in_block = in_block
        in_string = None
        while i < n:
            c = line[i]
            if in_block:
                if line.startswith("*/", i):
                    chars[i] = chars[i + 1] = " "
                    in_block = False
                    i += 2
                    continue
                chars[i] = " "
                i += 1
                continue
            if in_string:
                if c == "\\" and i + 1 < n:
                    chars[i] = chars[i + 1] = " "
                    i += 2
                    continue
                if c == in_string:
                    in_string = None
                else:
                    chars[i] = " "
                i += 1
                continue
            if line.startswith("//", i):
                for k in range(i, n):
                    chars[k] = " "
                break
            if line.startswith("/*", i):
                in_block = True
                chars[i] = chars[i + 1] = " "
                i += 2
                continue
            if c == '"':
                # A raw string is left alone whole: its line is skipped.
                if i > 0 and line[i - 1] == "R":
                    chars = None
                    break
                in_string = c
            elif c == "'" and not (i > 0 and line[i - 1].isalnum()):
                in_string = c
            i += 1
        if chars is None or starts_in_block or line.lstrip().startswith("#"):
            out.append(None)
        else:
            out.append("".join(chars))
    return out


def matching_paren(code, start):
    """The index of the parenthesis closing the one at `start`, on the same line."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return None


def split_arguments(code, open_index, close_index):
    """The top-level argument spans of a call's parentheses (brackets of
    templates are not told apart; only plain arguments are swapped)."""
    spans = []
    depth = 0
    begin = open_index + 1
    for i in range(open_index + 1, close_index):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            spans.append((begin, i))
            begin = i + 1
    spans.append((begin, close_index))
    return spans


SIMPLE_ARGUMENT = re.compile(r"^\s*[A-Za-z_][\w.]*(\(\))?\s*$|^\s*-?\d+(\.\d*)?f?\s*$")
STATEMENT = re.compile(r"^\s*(?!(if|while|for|switch|return|else|do|case|throw|delete|co_\w+)\b)(\+\+|--)?[A-Za-z_][\w:]*((\.|->)[A-Za-z_]\w*|\[[^\]]*\]|\(\))*\s*(\(|=[^=]|\+=|-=|\*=|/=|\|=|&=|\+\+|--)")

# ---- The mutations --------------------------------------------------------


def mutations(path):
    """Every mutant of a file: (line index, operator, new line, description)."""
    lines = path.read_text().split("\n")
    masks = code_mask(lines)
    found = []
    for index, (line, code) in enumerate(zip(lines, masks)):
        if code is None or not code.strip():
            continue
        stripped = code.strip()
        if stripped.startswith(("static_assert", "Q_", "namespace", "template", "using ", "#")):
            continue

        # A comparison's boundary: spaced binary operators only, so that
        # template brackets and shifts are left alone.
        for m in re.finditer(r"(?<=\s)(<=|>=|<|>)(?=\s)", code):
            op = m.group(1)
            other = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}[op]
            new = line[: m.start()] + other + line[m.end() :]
            found.append((index, "boundary", new, f"{op} → {other}"))

        # A negated condition: an if's or a while's whole condition, and
        # an equality turned round.
        for m in re.finditer(r"\b(if|while)\s*\(", code):
            open_index = m.end() - 1
            close_index = matching_paren(code, open_index)
            if close_index is None:
                continue
            condition = line[open_index + 1 : close_index]
            if ";" in code[open_index:close_index]:
                continue  # a condition with its own declaration
            new = line[: open_index + 1] + "!(" + condition + ")" + line[close_index:]
            found.append((index, "negate", new, f"{m.group(1)} (…) → {m.group(1)} (!(…))"))
        for m in re.finditer(r"(?<=\s)(==|!=)(?=\s)", code):
            other = "!=" if m.group(1) == "==" else "=="
            new = line[: m.start()] + other + line[m.end() :]
            found.append((index, "negate", new, f"{m.group(1)} → {other}"))

        # A loop's bound off by one: one fewer round, or one from the start.
        m = re.search(r"\bfor\s*\(", code)
        if m:
            open_index = m.end() - 1
            close_index = matching_paren(code, open_index)
            if close_index is not None and code.count(";", open_index, close_index) == 2:
                first = code.index(";", open_index)
                second = code.index(";", first + 1)
                condition = code[first + 1 : second]
                c = re.search(r"\s(<|<=|>|>=|!=)\s(.+)$", condition)
                if c and c.group(2).strip():
                    bound_start = first + 1 + c.start(2)
                    bound = line[bound_start:second].strip()
                    new = line[:bound_start] + "(" + bound + ") - 1" + line[second:]
                    found.append((index, "loop", new, f"bound {bound} → ({bound}) - 1"))
                init = re.search(r"=\s*0\s*$", code[open_index + 1 : first])
                if init:
                    at = open_index + 1 + init.start()
                    new = line[:at] + "= 1" + line[first:]
                    found.append((index, "loop", new, "start 0 → 1"))

        # A dropped statement: a whole assignment or call on its own line,
        # which follows a finished statement or an opening brace.
        if (stripped.endswith(";") and STATEMENT.match(code) and not stripped.startswith(("return", "break", "continue"))
                and not stripped.endswith(("= delete;", "= default;"))):
            previous = index - 1
            while previous >= 0 and (masks[previous] is None or not masks[previous].strip()):
                previous -= 1
            before = masks[previous].rstrip() if previous >= 0 and masks[previous] else ""
            if before.endswith((";", "{", "}")) and code.count("(") == code.count(")"):
                indent = line[: len(line) - len(line.lstrip())]
                found.append((index, "drop", indent + ";", "statement dropped"))

        # Two arguments swapped: a call of exactly two plain arguments.
        for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", code):
            if m.group(1) in ("if", "while", "for", "switch", "return", "sizeof", "catch", "static_cast",
                              "decltype", "alignof"):
                continue
            open_index = m.end() - 1
            close_index = matching_paren(code, open_index)
            if close_index is None:
                continue
            spans = split_arguments(code, open_index, close_index)
            if len(spans) != 2:
                continue
            a = line[spans[0][0] : spans[0][1]]
            b = line[spans[1][0] : spans[1][1]]
            if not (SIMPLE_ARGUMENT.match(a) and SIMPLE_ARGUMENT.match(b)) or a.strip() == b.strip():
                continue
            new = (line[: spans[0][0]] + a.replace(a.strip(), b.strip()) + "," + b.replace(b.strip(), a.strip()) +
                   line[spans[1][1] :])
            found.append((index, "swap", new, f"{m.group(1)}({a.strip()}, {b.strip()}) → ({b.strip()}, {a.strip()})"))
    return lines, found


def area_of(relative):
    parts = Path(relative).parts
    if len(parts) < 2 or parts[0] != "src":
        raise SystemExit(f"{relative}: not a file of src/<area>/")
    return parts[1]


# ---- Slots: a copy of the tree and its build folder --------------------------


class Slot:
    def __init__(self, number, work, jobs, log):
        self.number = number
        self.tree = work / f"slot{number}"
        self.build = self.tree / "build"
        self.jobs = jobs
        self.log = log
        self.built = set()

    def refresh(self):
        # Whole files copied with their times, so that an unchanged file
        # is not rebuilt; build folders and the repository stay behind.
        sync_tree(ROOT, self.tree, skip={"build", ".git", ".cache"})

    def configure(self):
        if not (self.build / "build.ninja").exists():
            self.run(["cmake", "-S", str(self.tree), "-B", str(self.build), "-G", "Ninja",
                      "-DCMAKE_BUILD_TYPE=Release"], check=True)

    def run(self, command, check=False, timeout=None):
        with open(self.log, "a") as log:
            log.write(f"$ {' '.join(command)}\n")
            log.flush()
            try:
                result = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, timeout=timeout,
                                        cwd=self.build if self.build.exists() else None)
            except subprocess.TimeoutExpired:
                log.write("(timed out)\n")
                return None
        if check and result.returncode != 0:
            raise SystemExit(f"slot {self.number}: {' '.join(command)} failed, see {self.log}")
        return result.returncode

    def compile(self, target):
        return self.run(["ninja", "-C", str(self.build), f"-j{self.jobs}", target]) == 0

    def test(self, target, timeout):
        binary = self.build / "tests" / target
        env_command = ["env", "QT_QPA_PLATFORM=offscreen", str(binary), "--gtest_fail_fast",
                       "--gtest_brief=1"]
        start = time.monotonic()
        code = self.run(env_command, timeout=timeout)
        return code, time.monotonic() - start


def sync_tree(source, target, skip):
    """Makes `target` hold what `source` holds, top-level names in `skip`
    (and names starting "build") left out on both sides."""
    def left_out(name):
        return name in skip or name.startswith("build")

    target.mkdir(parents=True, exist_ok=True)
    for folder, folders, files in os.walk(source):
        here = Path(folder)
        relative = here.relative_to(source)
        if relative == Path("."):
            folders[:] = [f for f in folders if not left_out(f)]
            files = [f for f in files if not left_out(f)]
        there = target / relative
        there.mkdir(exist_ok=True)
        for name in files:
            a, b = here / name, there / name
            sa = a.stat()
            if not b.exists() or b.stat().st_size != sa.st_size or int(b.stat().st_mtime) != int(sa.st_mtime):
                shutil.copy2(a, b)
        wanted = set(folders) | set(files)
        for name in os.listdir(there):
            if name in wanted or (relative == Path(".") and left_out(name)):
                continue
            gone = there / name
            shutil.rmtree(gone) if gone.is_dir() and not gone.is_symlink() else gone.unlink()


def environment():
    # The slots lie in the tree, so paths relative to it match its builds'.
    os.environ.setdefault("CCACHE_BASEDIR", str(ROOT))
    os.environ.setdefault("CCACHE_SLOPPINESS", "pch_defines,time_macros,include_file_mtime,include_file_ctime")


def touch_later(path):
    # Newer than the object built from it, whatever the clock's grain.
    later = time.time() + 1
    os.utime(path, (later, later))


# ---- The run ----------------------------------------------------------------


def report(results_path, first=False):
    """Made, killed and survived per area: each mutant as its last run
    judged it, or its first run with `first` (the figures before tests
    were added)."""
    rows = [json.loads(line) for line in open(results_path) if line.strip()]
    latest = {}
    for row in rows:
        if not (first and row["id"] in latest):
            latest[row["id"]] = row
    table = collections.OrderedDict()
    for row in latest.values():
        counts = table.setdefault(row["area"], collections.Counter())
        counts[row["status"]] += 1
    print(f"{'area':<14}{'made':>6}{'killed':>8}{'survived':>10}{'stillborn':>11}")
    totals = collections.Counter()
    for area, counts in table.items():
        made = counts["killed"] + counts["survived"]
        print(f"{area:<14}{made:>6}{counts['killed']:>8}{counts['survived']:>10}{counts['stillborn']:>11}")
        totals.update(counts)
    made = totals["killed"] + totals["survived"]
    print(f"{'all':<14}{made:>6}{totals['killed']:>8}{totals['survived']:>10}{totals['stillborn']:>11}")
    print("\nsurvivors:")
    for row in latest.values():
        if row["status"] == "survived":
            print(f"  {row['file']}:{row['line']} {row['operator']}: {row['description']}")
            print(f"      {row['mutant'].strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", help="sources, each with the number of its mutants (FILE:COUNT)")
    parser.add_argument("--slots", type=int, default=2, help="mutants side by side (2)")
    parser.add_argument("--jobs", type=int, default=3, help="compile jobs of each slot (3)")
    parser.add_argument("--per-file", type=int, default=4, help="mutants drawn from each file (4; 0: all)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default=str(ROOT / "build-mutants"))
    parser.add_argument("--results", default=None, help="JSON lines (WORK/mutants.jsonl)")
    parser.add_argument("--again", action="store_true", help="run again only the survivors held in --results")
    parser.add_argument("--list", action="store_true", help="list the mutants drawn, run none")
    parser.add_argument("--timeout", type=float, default=4.0, help="times the unmutated run before a hang kills")
    parser.add_argument("--report", metavar="RESULTS", help="summarise a results file")
    parser.add_argument("--first", action="store_true", help="with --report: each mutant's first run")
    parser.add_argument("--also", action="append", default=[], metavar="AREA=TARGET",
                        help="another test binary that judges an area's mutants (volume=test_measure)")
    args = parser.parse_args()

    if args.report:
        report(args.report, args.first)
        return
    environment()
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    results_path = Path(args.results) if args.results else work / "mutants.jsonl"

    held = {}
    if results_path.exists():
        for line in open(results_path):
            if line.strip():
                row = json.loads(line)
                held[row["id"]] = row

    # The sample: a fixed draw from each file's mutants.
    chosen = []
    for name in args.files:
        count = args.per_file
        if ":" in name:
            name, count = name.rsplit(":", 1)
            count = int(count)
        path = (ROOT / name).resolve()
        relative = path.relative_to(ROOT).as_posix()
        lines, found = mutations(path)
        rng = random.Random(f"{args.seed}:{relative}")
        draw = found if count == 0 or len(found) <= count else rng.sample(found, count)
        draw.sort(key=lambda m: m[0])
        for index, operator, new, description in draw:
            mutant_id = f"{relative}:{index + 1}:{operator}:{new.strip()}"
            chosen.append({"id": mutant_id, "file": relative, "area": area_of(relative), "line": index + 1,
                           "operator": operator, "description": description, "mutant": new,
                           "original": lines[index]})
    unique = {}
    for m in chosen:
        unique.setdefault(m["id"], m)
    chosen = list(unique.values())
    if args.again:
        chosen = [m for m in chosen if held.get(m["id"], {}).get("status") == "survived"]
    else:
        chosen = [m for m in chosen if m["id"] not in held]
    if args.list:
        for m in chosen:
            print(f"{m['file']}:{m['line']} {m['operator']}: {m['description']}\n    {m['mutant'].strip()}")
        return
    if not chosen:
        print("nothing to run")
        return

    slots = [Slot(n + 1, work, args.jobs, work / f"slot{n + 1}.log") for n in range(args.slots)]
    for slot in slots:
        slot.refresh()
        slot.configure()

    # The test binaries of each area: its own, and those given with --also.
    judges = collections.defaultdict(list)
    for m in chosen:
        judges[m["area"]] = [f"test_{m['area']}"]
    for given in args.also:
        area, target = given.split("=", 1)
        if area in judges:
            judges[area].append(target)

    # The unmutated tests pass in every slot, and set the time a run may take.
    baseline = {}
    targets = sorted({t for ts in judges.values() for t in ts})

    def prepare(slot):
        for target in targets:
            if not slot.compile(target):
                raise SystemExit(f"slot {slot.number}: {target} does not build, see {slot.log}")
            if slot.number == 1:
                code, seconds = slot.test(target, None)
                if code != 0:
                    raise SystemExit(f"{target} fails unmutated, see {slot.log}")
                baseline[target] = seconds

    threads = [threading.Thread(target=prepare, args=(slot,)) for slot in slots]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    queue = list(chosen)
    lock = threading.Lock()
    out = open(results_path, "a")

    def worker(slot):
        while True:
            with lock:
                if not queue:
                    return
                mutant = queue.pop(0)
            source = slot.tree / mutant["file"]
            original = source.read_text()
            lines = original.split("\n")
            assert lines[mutant["line"] - 1] == mutant["original"], mutant["id"]
            lines[mutant["line"] - 1] = mutant["mutant"]
            source.write_text("\n".join(lines))
            touch_later(source)
            try:
                status, failed = "survived", None
                for target in judges[mutant["area"]]:
                    if not slot.compile(target):
                        status, failed = "stillborn", None
                        break
                    code, seconds = slot.test(target, max(60.0, args.timeout * baseline[target]))
                    if code != 0:
                        status, failed = "killed", f"{target}: {'timeout' if code is None else code}"
                        break
            finally:
                source.write_text(original)
                touch_later(source)
            row = dict(mutant, status=status, exit=failed, judges=judges[mutant["area"]], slot=slot.number,
                       time=time.strftime("%H:%M:%S"))
            with lock:
                out.write(json.dumps(row, ensure_ascii=False) + "\n")
                out.flush()
                print(f"[{row['time']}] {status:<9} {mutant['file']}:{mutant['line']} {mutant['operator']}: "
                      f"{mutant['description']}", flush=True)

    threads = [threading.Thread(target=worker, args=(slot,)) for slot in slots]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Each slot built again from its unmutated sources.
    for slot in slots:
        for target in targets:
            slot.compile(target)
    out.close()
    report(results_path)


if __name__ == "__main__":
    main()
