"""The IDE help of the package: docs/reference.md and the examples as HTML.

index.html holds the reference's opening and contents, every "## " section of
the reference becomes a page of its own (one per class, one per topic), and
examples.html shows the files of examples/. Every "### " heading (a member)
gets an id of its page; links between sections of the reference point at the
page that now holds their target. One stylesheet, no script, nothing remote.
"""

import html
import os
import re
import unicodedata

import markdown

CLASSES = ("JSONPrimitive", "JSONArray", "JSONObject", "JSONObjectIterator", "JSONParseResult")
STYLESHEET = "help.css"
EXAMPLES_PAGE = "examples.html"


def slug(text):
    """The anchor a heading gets where the reference is read as Markdown:
    lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", text).strip().lower()
    kept = "".join(
        c for c in text if c in " -_" or unicodedata.category(c)[0] in "LN"
    )
    return kept.replace(" ", "-")


class Unique:
    """Ids made unique the Markdown way: a repeat gets -1, -2, ..."""

    def __init__(self):
        self.seen = {}

    def __call__(self, base):
        n = self.seen.get(base)
        self.seen[base] = 0 if n is None else n + 1
        return base if n is None else "%s-%d" % (base, n + 1)


class Section:
    def __init__(self, title, lines):
        self.title = title
        self.lines = lines
        self.page = (title if title in CLASSES else slug(title)) + ".html"
        self.anchor = slug(title)


def split_reference(text):
    """(title, opening lines, sections) of the reference."""
    lines = text.split("\n")
    if not lines[0].startswith("# "):
        raise ValueError("docs/reference.md does not start with its title")
    title, opening, sections = lines[0][2:], [], []
    fence = False
    for line in lines[1:]:
        if line.startswith("```"):
            fence = not fence
        if not fence and line.startswith("## "):
            sections.append(Section(line[3:], []))
        elif sections:
            sections[-1].lines.append(line)
        else:
            opening.append(line)
    return title, opening, sections


def headings(lines):
    """(index, level, text) of every heading outside code blocks."""
    fence = False
    for i, line in enumerate(lines):
        if line.startswith("```"):
            fence = not fence
        m = None if fence else re.match(r"(#{1,6}) (.*)$", line)
        if m:
            yield i, len(m.group(1)), m.group(2)


def link_targets(title, sections):
    """Where each anchor of the reference read whole now is: {anchor: href},
    and each section's headings with their ids on its page."""
    whole = Unique()
    targets = {whole(slug(title)): "index.html"}
    for s in sections:
        targets[whole(s.anchor)] = s.page
        on_page = Unique()
        on_page(s.anchor)  # the page's own heading
        s.ids = {}
        for i, _, text in headings(s.lines):
            s.ids[i] = on_page(slug(text))
            targets[whole(slug(text))] = s.page + "#" + s.ids[i]
    return targets


def relink(lines, targets, page):
    """The lines with links to reference anchors pointing at their pages."""

    def target(m):
        anchor = m.group(1)
        if anchor not in targets:
            raise ValueError("docs/reference.md links to #%s, which no heading has" % anchor)
        href = targets[anchor]
        if href.startswith(page + "#"):
            href = href[len(page):]
        return "](%s)" % href

    return [re.sub(r"\]\(#([^)]*)\)", target, line) for line in lines]


def to_html(lines):
    return markdown.markdown(
        "\n".join(lines), extensions=["tables", "fenced_code", "attr_list", "sane_lists"]
    )


def page(title, nav, current, body, version):
    links = []
    for href, text in nav:
        mark = ' aria-current="page"' if href == current else ""
        links.append('<a href="%s"%s>%s</a>' % (href, mark, html.escape(text)))
    return (
        "<!DOCTYPE html>\n"
        '<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        "<title>%s</title>\n"
        '<link rel="stylesheet" href="%s">\n'
        "</head>\n<body>\n"
        "<nav>%s</nav>\n<main>\n%s\n</main>\n"
        "<footer>jsonbridge %s</footer>\n"
        "</body>\n</html>\n"
    ) % (
        html.escape(title + " \u2014 BrindlexJSON"),
        STYLESHEET,
        "\n".join(links),
        body,
        html.escape(version),
    )


def section_page(s, targets):
    lines = relink(s.lines, targets, s.page)
    for i, level, text in headings(lines):
        lines[i] = "%s %s {#%s}" % ("#" * (level - 1), text, s.ids[i])
    members = [(text, s.ids[i]) for i, level, text in headings(s.lines) if level == 3]
    top = ["# %s {#%s}" % (s.title, s.anchor), ""]
    if members:
        top += ['<ul class="members">']
        top += [
            '<li><a href="#%s"><code>%s</code></a></li>'
            % (anchor, html.escape(text.strip("`")))
            for text, anchor in members
        ]
        top += ["</ul>", ""]
    return to_html(top + lines)


def examples_page(examples_dir):
    lines = ["# Examples {#examples}", ""]
    lines += [
        "The examples of `examples/`, each to be pasted as its first lines say. "
        "Each one also runs as a test of the plug-in.",
        "",
    ]
    for name in sorted(os.listdir(examples_dir)):
        if not name.endswith((".xojo", ".json")):
            continue
        with open(os.path.join(examples_dir, name), encoding="utf-8") as f:
            code = f.read().rstrip("\n")
        lines += ["## `%s` {#%s}" % (name, slug(name)), ""]
        lines += ["```" + ("xojo" if name.endswith(".xojo") else "json"), code, "```", ""]
    return to_html(lines)


def index_page(title, opening, targets, version, folders):
    lines = relink(opening, targets, "index.html")
    while lines and not lines[-1].strip():
        lines.pop()
    lines = ["# %s {#%s}" % (title, slug(title)), ""] + lines
    lines += [
        "- [Examples](%s): Xojo code to paste, each also run as a test" % EXAMPLES_PAGE,
        "",
        "## This package {#this-package}",
        "",
        "jsonbridge %s, with the plug-in for: %s. " % (version, ", ".join(folders))
        + "Its folder `Licenses` holds, for each of them, the licence notices of "
        "everything linked into the plug-in.",
        "",
    ]
    return to_html(lines)


def help_files(source_dir, version, folders):
    """{file name: bytes} of the Help folder."""
    with open(os.path.join(source_dir, "docs", "reference.md"), encoding="utf-8") as f:
        title, opening, sections = split_reference(f.read())
    targets = link_targets(title, sections)
    nav = [("index.html", "Contents")] + [(s.page, s.title) for s in sections]
    nav.append((EXAMPLES_PAGE, "Examples"))

    files = {
        "index.html": page(
            "Contents", nav, "index.html",
            index_page(title, opening, targets, version, folders), version,
        ),
        EXAMPLES_PAGE: page(
            "Examples", nav, EXAMPLES_PAGE,
            examples_page(os.path.join(source_dir, "examples")), version,
        ),
    }
    for s in sections:
        files[s.page] = page(s.title, nav, s.page, section_page(s, targets), version)
    files = {name: text.encode("utf-8") for name, text in files.items()}
    with open(os.path.join(os.path.dirname(__file__), STYLESHEET), "rb") as f:
        files[STYLESHEET] = f.read()
    return files
