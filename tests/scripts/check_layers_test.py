#!/usr/bin/env python3
"""Tests of scripts/check-layers.py on small source trees of its own."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "scripts", "check-layers.py")


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.folder.name, "src")
        self.known = os.path.join(self.folder.name, "known.txt")
        # A tree whose includes all go down: the store over the foundation,
        # the headers over the store, a window over the engine and the kit,
        # the shell over a window, and a header beside its source.
        self.write("foundation/LArray.h", "")
        self.write("platform/PlatformFolders.h", '#include "foundation/LArray.h"\n')
        self.write("store/CObject.h", '#include "foundation/LArray.h"\n#include <vector>\n')
        self.write("headers/CArticleHeader.h", '#include "store/CObject.h"\n')
        self.write("headers/CArticleHeader.cpp", '#include "CArticleHeader.h"\n')
        self.write("ui/kit/Table.h", '#include "platform/PlatformFolders.h"\n')
        self.write("ui/lists/ArticleList.h", '#include "ui/kit/Table.h"\n#include "headers/CArticleHeader.h"\n')
        self.write("ui/shell/websearch/Search.h", '#include "ui/lists/ArticleList.h"\n')
        self.write_known("")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, text):
        full = os.path.join(self.src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def write_known(self, text):
        with open(self.known, "w") as f:
            f.write("# known wrong-way includes\n" + text)

    def check(self):
        result = subprocess.run([sys.executable, CHECK, "--src", self.src, "--known", self.known],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return result.returncode, result.stdout

    def test_a_tree_whose_includes_go_down_passes(self):
        status, output = self.check()
        self.assertEqual(status, 0, output)

    def test_a_wrong_way_include_fails(self):
        cases = [
            ("store/CObject.cpp", '#include "headers/CArticleHeader.h"\n'),  # engine upwards
            ("foundation/LArray.cpp", '  #  include "store/CObject.h"\n'),  # foundation into the engine
            ("headers/Thread.h", '#include "ui/kit/Table.h"\n'),  # engine into the windows
            ("ui/kit/Menu.h", '#include "store/CObject.h"\n'),  # the kit into the engine
            ("ui/lists/Pane.h", '#include "ui/shell/websearch/Search.h"\n'),  # a window into the shell
        ]
        for path, text in cases:
            with self.subTest(path=path):
                self.write(path, text)
                status, output = self.check()
                self.assertNotEqual(status, 0, output)
                self.assertIn(f"src/{path}: includes", output)
                os.remove(os.path.join(self.src, path))

    def test_a_listed_wrong_way_include_passes(self):
        self.write("store/CObject.cpp", '#include "headers/CArticleHeader.h"\n')
        self.write_known("src/store/CObject.cpp -> src/headers/CArticleHeader.h\n")
        status, output = self.check()
        self.assertEqual(status, 0, output)

    def test_a_listed_include_that_is_gone_fails(self):
        self.write_known("src/store/CObject.cpp -> src/headers/CArticleHeader.h\n")
        status, output = self.check()
        self.assertNotEqual(status, 0, output)
        self.assertIn("no longer exists", output)

    def test_prune_deletes_only_the_lines_whose_include_is_gone(self):
        self.write("store/CObject.cpp", '#include "headers/CArticleHeader.h"\n')
        self.write_known("src/store/CObject.cpp -> src/headers/CArticleHeader.h\n"
                         "src/store/CGone.cpp -> src/headers/CArticleHeader.h\n")
        result = subprocess.run([sys.executable, CHECK, "--src", self.src, "--known", self.known, "--prune"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(self.known) as f:
            self.assertEqual(f.read(), "# known wrong-way includes\n"
                                       "src/store/CObject.cpp -> src/headers/CArticleHeader.h\n")

    def test_an_include_of_no_file_fails(self):
        self.write("store/CObject.cpp", '#include "store/Missing.h"\n')
        status, output = self.check()
        self.assertNotEqual(status, 0, output)
        self.assertIn("names no file", output)


if __name__ == "__main__":
    unittest.main()
