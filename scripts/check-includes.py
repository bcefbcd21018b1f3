#!/usr/bin/env python3
"""Checks that every source and header compiles on its own.

Unity batches and precompiled headers let a file use a declaration that it
never includes, because another file of its batch (or the precompiled
header) brought it in.  This check compiles each .cpp of src/, tests/ and
bench/ alone, and each .h alone, with -fsyntax-only and without precompiled
headers, so that such a file fails here.

    python3 scripts/check-includes.py [-j N] [PATH-PREFIX ...]

It configures build/includes (Release, tests and benchmarks on, no
precompiled headers) for the compile flags and reports each file that does
not compile, with the compiler's first error.  Exits non-zero when any fails.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "includes")


def configure():
    subprocess.run(
        ["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DVARNHOLT_TESTS=ON", "-DVARNHOLT_BENCH=ON", "-DVARNHOLT_PCH=OFF", "-DVARNHOLT_UNITY=OFF"],
        check=True, stdout=subprocess.DEVNULL)


def syntax_command(entry, source):
    """The entry's compile command, turned into a syntax check of source."""
    words = shlex.split(entry["command"])
    out = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-MD", "-MMD") or word == entry["file"]:
            continue
        out.append(word)
    if source.endswith(".h"):
        out += ["-x", "c++"]
    out += ["-fsyntax-only", "-Wno-pragma-once-outside-header", source]
    return out


def check(args):
    command, source = args
    result = subprocess.run(command, cwd=BUILD, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode == 0:
        return None
    first = next((line for line in result.stdout.splitlines() if "error" in line), result.stdout[:400])
    return source, first


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("prefixes", nargs="*", default=["src/", "tests/", "bench/"])
    options = parser.parse_args()

    configure()
    with open(os.path.join(BUILD, "compile_commands.json")) as f:
        entries = json.load(f)

    # The flags of each folder: a header borrows those of a source beside it
    # (or of the nearest folder above that has one).
    by_folder = {}
    jobs = []
    seen = set()
    for entry in entries:
        source = os.path.relpath(entry["file"], ROOT)
        if source.startswith("build") or source in seen:
            continue
        seen.add(source)
        by_folder.setdefault(os.path.dirname(source), entry)
        if source.startswith(tuple(options.prefixes)):
            jobs.append((syntax_command(entry, entry["file"]), source))

    for top in ("src", "tests", "bench"):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in sorted(files):
                if not name.endswith(".h"):
                    continue
                header = os.path.relpath(os.path.join(folder, name), ROOT)
                if not header.startswith(tuple(options.prefixes)):
                    continue
                place = os.path.dirname(header)
                while place and place not in by_folder:
                    place = os.path.dirname(place)
                entry = by_folder.get(place)
                if entry is None:
                    continue
                jobs.append((syntax_command(entry, os.path.join(ROOT, header)), header))

    failures = []
    with concurrent.futures.ThreadPoolExecutor(options.j) as pool:
        for outcome in pool.map(check, jobs):
            if outcome:
                failures.append(outcome)
                print(f"{outcome[0]}: {outcome[1]}", flush=True)
    print(f"{len(jobs)} files checked, {len(failures)} do not compile on their own")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
