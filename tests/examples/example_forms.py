#!/usr/bin/python3
"""example_forms.py EXAMPLES_DIR

Each Xojo example of examples/ in the form its own comments promise, so that
each part pastes as it stands:

- its "' Parts:" line names the kinds of part it holds, and each part starts
  with a "' == Kind ==" line of one of those kinds, every one of them used;
- a module property is a declaration the IDE's property editor takes
  ("name As Type", "name() As Type"), with no Private, Var or Dim;
- a module method is a Sub or Function line, its code and its End line,
  with nothing but comments between methods;
- a method body holds no Sub, Function or declaration of a property;
- every variable a part assigns is declared (Var, For, a parameter or a
  module property of the same file), and every Var has its type;
- no result that may be Nil is used unchecked: no member called on
  Parse(...).Root or FromVariant(...) directly, and a Root, CreateIterator
  or FromVariant result is tested (Is Nil, IsA) before its members are used;
- one example shows how Type is compared with -1.
"""

import os
import re
import sys
import unittest

KINDS = {"method body", "module property", "module method"}
PART = re.compile(r"' == (.+) ==$")
PROPERTY = re.compile(r"[A-Za-z]\w*(\(\))? As [\w.]+$")
METHOD = re.compile(r"(Sub|Function) (\w+)\(([^)]*)\)( As [\w.()]+)?$")
ASSIGNED = re.compile(r"\s*([A-Za-z]\w*)\s*=[^=]")
KEYWORDS = {"If", "ElseIf", "Return", "While", "Select", "Case", "Var", "For", "Next"}
EXAMPLES = sys.argv.pop(1) if len(sys.argv) > 1 else None


def code_of(line):
    """The line without its comment (quotes inside strings respected)."""
    out, quoted = [], False
    for c in line:
        if c == '"':
            quoted = not quoted
        elif c == "'" and not quoted:
            break
        out.append(c)
    return "".join(out).rstrip()


def parts_of(text):
    """(kinds named on the Parts line, [(kind, [(line number, code)])])."""
    named, parts = None, []
    for number, line in enumerate(text.split("\n"), 1):
        m = re.match(r"' Parts: (.*?)\.", line)
        if m and named is None:
            named = {k.strip() for k in m.group(1).split(",")}
        m = PART.match(line)
        if m:
            parts.append((m.group(1).lower(), []))
        elif code_of(line).strip():
            if not parts:
                raise AssertionError("line %d: code before the first part: %s" % (number, line))
            parts[-1][1].append((number, code_of(line)))
    return named, parts


def declared_in(lines):
    names = set()
    for _, code in lines:
        names.update(re.findall(r"\bVar (\w+)", code))
        names.update(re.findall(r"\bFor (\w+) As\b", code))
        m = METHOD.match(code)
        if m:
            names.update(re.findall(r"(\w+)(?:\(\))? As\b", m.group(3)))
    return names


def problems_of(text):
    named, parts = parts_of(text)
    problems = []
    used = {kind for kind, _ in parts}
    if named is None:
        return ["no \"' Parts:\" line"]
    if not named <= KINDS:
        problems.append("Parts names %s" % sorted(named - KINDS))
    if used != named:
        problems.append("Parts says %s, the markers hold %s" % (sorted(named), sorted(used)))

    properties = set()
    for kind, lines in parts:
        if kind == "module property":
            for number, code in lines:
                if not PROPERTY.match(code):
                    problems.append("line %d: not a property declaration: %s" % (number, code))
                properties.add(code.split("(")[0].split(" ")[0])

    for kind, lines in parts:
        if kind == "module method":
            blocks, current = [], None
            for number, code in lines:
                if current is None:
                    if not METHOD.match(code):
                        problems.append("line %d: outside a method: %s" % (number, code))
                        continue
                    current = [(number, code)]
                elif re.match(r"End (Sub|Function)$", code):
                    blocks.append(current)
                    current = None
                else:
                    current.append((number, code))
            if current is not None:
                problems.append("line %d: a method without its End" % current[0][0])
        elif kind == "method body":
            blocks = [lines]
            for number, code in lines:
                if re.match(r"(Private |Public |Protected )?(Sub|Function|Property|End Sub)\b",
                            code.strip()):
                    problems.append("line %d: not code of a method body: %s" % (number, code))
        else:
            continue
        for block in blocks:
            known = declared_in(block) | properties
            for number, code in block:
                m = ASSIGNED.match(code)
                if m and m.group(1) not in KEYWORDS and m.group(1) not in known:
                    problems.append("line %d: %s is not declared" % (number, m.group(1)))
                if re.search(r"\bVar \w+(\(\))?\s*=", code):
                    problems.append("line %d: a Var without its type" % number)
            problems += nil_problems(block)
    return problems


def nil_problems(block):
    """Members used on results that may be Nil, without a test first."""
    problems, checked = [], set()
    may_be_nil = {}  # variable: what it holds
    for number, code in block:
        if re.search(r"(Parse|FromVariant)\([^']*?\)\.\w", code):
            problems.append("line %d: a member of a result that may be Nil: %s" % (number, code))
        m = re.search(r"\bVar (\w+) As [\w.]+ = .*\b(FromVariant|CreateIterator)\b", code)
        if m:
            may_be_nil[m.group(1)] = m.group(2)
        for name in re.findall(r"\b(\w+(?:\.Root)?) Is Nil\b|\b(\w+(?:\.Root)?) IsA\b", code):
            checked.update(n for n in name if n)
        for name in re.findall(r"\b(\w+)\.Root\.\w", code):
            if name + ".Root" not in checked:
                problems.append("line %d: %s.Root used before it is tested" % (number, name))
        for name, what in may_be_nil.items():
            if re.search(r"\b%s\.\w" % name, code) and name not in checked:
                problems.append("line %d: %s (%s) used before it is tested" % (number, name, what))
    return problems


class ExampleForms(unittest.TestCase):
    def examples(self):
        names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".xojo"))
        self.assertTrue(names)
        for name in names:
            with open(os.path.join(EXAMPLES, name), encoding="utf-8") as f:
                yield name, f.read()

    def test_each_part_in_the_form_its_comments_name(self):
        for name, text in self.examples():
            with self.subTest(name):
                self.assertEqual(problems_of(text), [])

    def test_a_type_compared_with_minus_one(self):
        shown = [n for n, t in self.examples() if re.search(r"Integer\(\w+\.Type\) = -1", t)]
        self.assertTrue(shown)

    def test_the_checks_find_what_they_look_for(self):
        cases = [
            ("' Parts: method body.\n' == Method body ==\nx = 1\n", "x is not declared"),
            ("' Parts: method body.\n' == Method body ==\nVar x = 1\n", "a Var without its type"),
            ("' Parts: method body.\n' == Module property ==\nmX As Integer\n",
             "the markers hold"),
            ("' Parts: module property.\n' == Module property ==\nPrivate mX As Integer\n",
             "not a property declaration"),
            ("' Parts: module method.\n' == Module method ==\nSub A()\nEnd Sub\nx = 1\n",
             "outside a method"),
            ("' Parts: method body.\n' == Method body ==\nSub A()\n", "not code of a method body"),
            ("' Parts: method body.\n' == Method body ==\n"
             "Var d As Dictionary = JSONPrimitive.Parse(t).Root.ToVariant\n",
             "a member of a result that may be Nil"),
            ("' Parts: method body.\n' == Method body ==\n"
             "Var r As JSONParseResult = JSONPrimitive.Parse(t)\nVar v As Variant = r.Root.ToVariant\n",
             "r.Root used before it is tested"),
            ("' Parts: method body.\n' == Method body ==\n"
             "Var it As JSONObjectIterator = o.CreateIterator\nWhile it.HasValue\n",
             "it (CreateIterator) used before it is tested"),
        ]
        for text, problem in cases:
            with self.subTest(problem):
                self.assertTrue(any(problem in p for p in problems_of(text)), problems_of(text))


if __name__ == "__main__":
    unittest.main()
