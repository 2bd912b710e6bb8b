#!/usr/bin/env python3
"""scripts/enum-names on small trees written for each case: what it lists,
what it renames and what it leaves alone, and that the renamed tree still
compiles."""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # the test writes below its temporary directory only
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "enum-names")

loader = importlib.machinery.SourceFileLoader("enum_names", SCRIPT)
spec = importlib.util.spec_from_loader("enum_names", loader)
enum_names = importlib.util.module_from_spec(spec)
loader.exec_module(enum_names)

CXX = shutil.which("c++") or shutil.which("g++")


class Fixture:
    def __init__(self, files, allow=None):
        self.dir = tempfile.mkdtemp(prefix="enum-names-")
        self.files = {name: textwrap.dedent(text).lstrip("\n") for name, text in files.items()}
        for name, text in self.files.items():
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        if allow is not None:
            os.makedirs(os.path.join(self.dir, "scripts"), exist_ok=True)
            with open(os.path.join(self.dir, "scripts", "enum-names.allow"), "w") as f:
                f.write(allow)

    def run(self, mode):
        return subprocess.run([sys.executable, SCRIPT, mode, "--root", self.dir],
                              capture_output=True, text=True)

    def read(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    def compile(self, main):
        return subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-I", self.dir,
                               os.path.join(self.dir, main)], capture_output=True, text=True)

    def remove(self):
        shutil.rmtree(self.dir)


class NewName(unittest.TestCase):
    def test_each_style_becomes_kcamel(self):
        rows = [
            ("RESULT_OK", "kResultOk"),
            ("MARK_BOOTINFO_REQUEST", "kMarkBootinfoRequest"),
            ("C_IMM8", "kCImm8"),
            ("E_FAR2", "kEFar2"),
            ("STX", "kStx"),
            ("TimersAndPen", "kTimersAndPen"),
            ("Ok", "kOk"),
            ("PinGroup0", "kPinGroup0"),
            ("bkMemRead", "kBkMemRead"),
            ("rAX", "kRAX"),
            ("countCL", "kCountCL"),
            ("red", "kRed"),
            ("Key_Up", "kKeyUp"),
        ]
        for old, new in rows:
            with self.subTest(old=old):
                self.assertEqual(enum_names.kcamel(old), new)
                self.assertRegex(new, enum_names.KCAMEL)

    def test_kcamel_is_told_from_the_rest(self):
        for name, ok in [("kReady", True), ("kPort02", True), ("k1", True), ("kAddinProgramS", True),
                         ("k_Ready", False), ("kready", False), ("Ready", False), ("K_READY", False)]:
            with self.subTest(name=name):
                self.assertEqual(bool(enum_names.KCAMEL.match(name)), ok)


class Check(unittest.TestCase):
    def test_lists_each_enumerator_not_in_style_and_fails(self):
        f = Fixture({"a.h": """
            enum Mode { MODE_FAST, kSlow };
            enum class Colour : unsigned char { Red, kGreen };
            struct S {
              enum { bkOne = 1 } kind;
            };
            """})
        try:
            r = f.run("--check")
            self.assertEqual(r.returncode, 1)
            self.assertIn("a.h:1: Mode::MODE_FAST is not kCamel (kModeFast)", r.stdout)
            self.assertIn("a.h:2: Colour::Red is not kCamel (kRed)", r.stdout)
            self.assertIn("a.h:4: S::(unnamed)::bkOne is not kCamel (kBkOne)", r.stdout)
            self.assertNotIn("kSlow", r.stdout)
            self.assertNotIn("kGreen", r.stdout)
        finally:
            f.remove()

    def test_allow_list_and_names_in_strings_comments_and_macros_pass(self):
        f = Fixture({"a.cpp": """
            // enum Old { OLD_NAME };
            const char* text = "enum Old { OLD_NAME };";
            const char* raw = R"x(enum Raw { RAW_NAME };)x";
            #define GEN(name) k##name,
            enum Made { GEN(One) GEN(Two) };
            enum Serial { Parity_None, kParityOdd };
            """}, allow="# names kept\nParity_None the serial port's parity\n")
        try:
            r = f.run("--check")
            self.assertEqual((r.returncode, r.stdout), (0, ""), r.stderr)
        finally:
            f.remove()

    def test_allow_entry_without_reason_is_refused(self):
        f = Fixture({"a.h": "enum E { Parity_None };\n"}, allow="Parity_None\n")
        try:
            r = f.run("--check")
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("Parity_None has no reason", r.stderr)
        finally:
            f.remove()


TREE = {
    "lib/modes.h": """
        #pragma once
        enum Mode { MODE_FAST = 1, MODE_SLOW = 2 };
        enum class Colour { Red, Green, Blue = Green + 1 };
        struct Box {
          enum Shape { Square, Round } shape = Square;
          int Green = 0;  // a field of the same name as Colour::Green
        };
        namespace ns {
        enum Level : unsigned { LEVEL_LOW, LEVEL_HIGH };
        }
        """,
    "lib/uses.cpp": """
        #include "modes.h"
        #define TEXT(x) #x
        int Red(int x);  // a function of the same name as Colour::Red
        // LEVEL_HIGH is the default; Red and Square stay words here, and so
        // does MODE_FAST, which other.cpp uses for a name of its own.
        const char* kNames[] = {"MODE_FAST", "Red", TEXT(Round)};
        int Red(int x) { return x + 1; }
        int Use(Box& b, Colour c) {
          int n = Red(2) + b.Green;
          if (c == Colour::Red) n += MODE_FAST;
          if (c == Colour::Blue && b.shape == Box::Square) n += ::MODE_SLOW;
          switch (ns::LEVEL_HIGH) {
            case ns::Level::LEVEL_LOW: break;
            default: n += Mode::MODE_SLOW;
          }
          return n;
        }
        """,
    "lib/other.cpp": """
        // Sees no modes.h: its MODE_FAST is a name of its own.
        static int MODE_FAST = 3;
        int Other() { return MODE_FAST; }
        """,
    "lib/local.cpp": """
        #include "modes.h"
        int Local() {
          enum Step { STEP_ONE, STEP_TWO };
          Step s = STEP_TWO;
          return s == STEP_ONE ? MODE_FAST : 0;
        }
        int Elsewhere() {
          int STEP_ONE = 4;  // another function's local of that name
          return STEP_ONE;
        }
        """,
    "lib/using.cpp": """
        #include "modes.h"
        namespace table {
        using enum Colour;
        constexpr Colour kFirst = Red, kLast = Blue;
        }  // namespace table
        """,
}


class Apply(unittest.TestCase):
    def setUp(self):
        self.f = Fixture(TREE)

    def tearDown(self):
        self.f.remove()

    def test_renames_the_enumerators_and_their_uses_only(self):
        r = self.f.run("--apply")
        self.assertEqual(r.returncode, 1)  # Box::Round is refused (below)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        h = self.f.read("lib/modes.h")
        self.assertIn("enum Mode { kModeFast = 1, kModeSlow = 2 };", h)
        self.assertIn("enum class Colour { kRed, kGreen, kBlue = kGreen + 1 };", h)
        self.assertIn("enum Shape { kSquare, Round } shape = kSquare;", h)
        self.assertIn("int Green = 0;", h)
        self.assertIn("enum Level : unsigned { kLevelLow, kLevelHigh };", h)
        u = self.f.read("lib/uses.cpp")
        self.assertIn("// kLevelHigh is the default; Red and Square stay words here, and so\n"
                      "// does MODE_FAST, which", u)
        self.assertIn('{"MODE_FAST", "Red", TEXT(Round)}', u)
        self.assertIn("int Red(int x);", u)
        self.assertIn("int Red(int x) { return x + 1; }", u)
        self.assertIn("int n = Red(2) + b.Green;", u)
        self.assertIn("if (c == Colour::kRed) n += kModeFast;", u)
        self.assertIn("if (c == Colour::kBlue && b.shape == Box::kSquare) n += ::kModeSlow;", u)
        self.assertIn("switch (ns::kLevelHigh)", u)
        self.assertIn("case ns::Level::kLevelLow: break;", u)
        self.assertIn("default: n += Mode::kModeSlow;", u)
        self.assertEqual(self.f.read("lib/other.cpp"), self.f.files["lib/other.cpp"])
        loc = self.f.read("lib/local.cpp")
        self.assertIn("enum Step { kStepOne, kStepTwo };", loc)
        self.assertIn("Step s = kStepTwo;", loc)
        self.assertIn("return s == kStepOne ? kModeFast : 0;", loc)
        self.assertIn("int STEP_ONE = 4;", loc)
        self.assertIn("return STEP_ONE;", loc)
        self.assertIn("constexpr Colour kFirst = kRed, kLast = kBlue;", self.f.read("lib/using.cpp"))

    def test_a_name_turned_into_text_is_refused(self):
        r = self.f.run("--apply")
        self.assertIn("Box::Shape::Round not renamed: lib/uses.cpp:6: TEXT turns Round into text",
                      r.stderr)
        self.assertIn("enum Shape { kSquare, Round }", self.f.read("lib/modes.h"))

    @unittest.skipUnless(CXX, "needs a C++ compiler")
    def test_the_renamed_tree_compiles(self):
        for name in sorted(TREE):
            if name.endswith(".cpp"):
                self.assertEqual(self.f.compile(name).returncode, 0, name)
        self.f.run("--apply")
        for name in sorted(TREE):
            if name.endswith(".cpp"):
                r = self.f.compile(name)
                self.assertEqual(r.returncode, 0, name + "\n" + r.stderr)

    def test_a_second_run_changes_nothing(self):
        self.f.run("--apply")
        once = {name: self.f.read(name) for name in TREE}
        r = self.f.run("--apply")
        self.assertEqual({name: self.f.read(name) for name in TREE}, once)
        self.assertEqual(r.stdout, "")
        c = self.f.run("--check")
        self.assertEqual(c.stdout.splitlines(), ["lib/modes.h:5: Box::Shape::Round is not kCamel (kRound)"])


class Refuse(unittest.TestCase):
    """A rename that could change what a name means is reported, not made."""

    CASES = [
        ("a variable of that name where the enumerator is in sight", {
            "e.h": "enum Run { Stop, Go };\n",
            "a.cpp": '#include "e.h"\nint Stop = 1;\nint F() { return Stop; }\n',
        }, "Run::Stop", "may also mean a declared name at a.cpp:2"),
        ("a macro of that name", {
            "e.h": "enum Run { Stop, Go };\n",
            "a.cpp": '#include "e.h"\n#define Stop 7\nint F() { return Stop; }\n',
        }, "Run::Stop", "may also mean a macro at a.cpp:2"),
        ("the new name taken", {
            "e.h": "enum Run { Stop, Go };\nconst int kStop = 3;\n",
            "a.cpp": '#include "e.h"\nint F() { return Stop + kStop; }\n',
        }, "Run::Stop", "kStop is already a name in"),
        ("two enumerators that become one", {
            "e.h": "enum class Run { STOP_NOW, StopNow };\n",
        }, "Run::STOP_NOW", "kStopNow already names another enumerator of Run"),
        ("a using enum that meets a name of the file", {
            "e.h": "enum class Run { Stop, Go };\n",
            "a.cpp": '#include "e.h"\nconst int kStop = 3;\nusing enum Run;\nint F() { return Go == Stop; }\n',
        }, "Run::Stop", "kStop is already a name in a.cpp, where a using enum brings in Run"),
        ("a pasted name", {
            "e.h": "enum Run { Stop, Go };\n#define PASTE(x) x##Count\n",
            "a.cpp": '#include "e.h"\nint StopCount = 0;\nint F() { return PASTE(Stop); }\n',
        }, "Run::Stop", "PASTE turns Stop into text or another name"),
    ]

    def test_each_case_is_refused_and_left_as_it_was(self):
        for title, files, enumerator, reason in self.CASES:
            with self.subTest(title):
                f = Fixture(files)
                try:
                    r = f.run("--apply")
                    self.assertEqual(r.returncode, 1)
                    line = [x for x in r.stderr.splitlines() if enumerator + " not renamed" in x]
                    self.assertTrue(line, r.stderr)
                    self.assertIn(reason, line[0])
                    old = enumerator.split("::")[-1]
                    new = enum_names.kcamel(old)
                    for name, text in f.files.items():
                        after = f.read(name)
                        self.assertEqual(after.count(old), text.count(old), name)
                        self.assertEqual(after.count(new), text.count(new), name)
                finally:
                    f.remove()


class Layout(unittest.TestCase):
    def test_hand_aligned_columns_stay_aligned(self):
        f = Fixture({"t.h": """
            enum class Op { Latch, Set };
            // clang-format off
            struct Row { int port; Op op; int mask; };
            inline constexpr Row kRows[] = {
              {1, Op::Latch,  0x0F},
              {2, Op::Set,    0xF0},
            };
            // clang-format on
            """})
        try:
            self.assertEqual(f.run("--apply").returncode, 0)
            t = f.read("t.h")
            self.assertIn("  {1, Op::kLatch, 0x0F},\n  {2, Op::kSet,   0xF0},\n", t)
        finally:
            f.remove()


if __name__ == "__main__":
    unittest.main()
