#!/usr/bin/python3
# Times the python3-sabyenc package's decoder on an article file, called as a
# black box through its public function, and prints its best rate in MB/s
# of encoded input.  The article is handed over whole and in 16 KiB chunks
# (the way its own caller receives data); both rates are printed, in that
# order, on one line.
# Usage: sabyenc_driver.py ARTICLE [ROUNDS]
import sys
import time

import sabyenc3

path = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 50
with open(path, "rb") as f:
    article = f.read()
feeds = [[article], [article[i:i + 16384] for i in range(0, len(article), 16384)]]
rates = []
for chunks in feeds:
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        data, name, crc_ok = sabyenc3.decode_usenet_chunks(chunks)
        elapsed = time.perf_counter() - start
        if not crc_ok:
            sys.exit("sabyenc3 reports a CRC mismatch")
        best = elapsed if best is None or elapsed < best else best
    rates.append(len(article) / best / 1e6)
# The whole article, then 16 KiB chunks.
print("%.1f %.1f" % (rates[0], rates[1]))
print("sabyenc3 %s, SIMD %s" % (sabyenc3.__version__ if hasattr(sabyenc3, "__version__") else "?", sabyenc3.simd),
      file=sys.stderr)
