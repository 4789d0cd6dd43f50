"""The IDE help of the package: the guides, docs/reference.md and the
examples as HTML.

index.html holds the reference's opening and contents, each guide of docs/
(getting started, coming from JSONItem) is a page, every "## " section of the
reference becomes a page of its own (one per class, one per topic), and
examples.html shows the files of examples/. Every heading gets an id of its
page; links between the documents (`#anchor`, `reference.md#anchor`,
`migration.md`) point at the page that now holds their target. A subclass's page lists what it inherits, each linked to its entry.
One stylesheet, no script, nothing remote.
"""

import html
import os
import re
import unicodedata

import markdown

CLASSES = ("JSONPrimitive", "JSONArray", "JSONObject", "JSONObjectIterator", "JSONParseResult")
# The classes whose members other classes inherit: {subclass: superclass}.
SUPERCLASS = {"JSONArray": "JSONPrimitive", "JSONObject": "JSONPrimitive"}
# Members a subclass does not inherit as the superclass documents them.
NOT_INHERITED = ("Constructor()",)
# The guides of docs/, in the order of the navigation, each a page.
GUIDES = ("getting-started.md", "migration.md")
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


def relink(lines, targets, page, documents=None):
    """The lines with links to reference anchors pointing at their pages, and
    links to the documents ({file name as linked: page}) at theirs."""
    documents = documents or {}

    def target(m):
        document, anchor = m.group(1), m.group(2)
        if document and document not in documents:
            raise ValueError("%s links to %s, which the help does not hold" % (page, document))
        if document and not anchor:
            return "](%s)" % documents[document]
        if anchor not in targets:
            raise ValueError("%s links to #%s, which no heading has" % (page, anchor))
        href = targets[anchor]
        if href.startswith(page + "#"):
            href = href[len(page):]
        return "](%s)" % href

    return [
        re.sub(r"\]\(([\w.-]*?\.md|)(?:#([^)]*))?\)", target, line)
        for line in lines
    ]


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


def member_list(members, page=""):
    return (
        ['<ul class="members">']
        + [
            '<li><a href="%s#%s"><code>%s</code></a></li>'
            % (page, anchor, html.escape(text.strip("`")))
            for text, anchor in members
        ]
        + ["</ul>", ""]
    )


def members_of(s):
    """(heading text, id) of each member (level-3 heading) of a section."""
    return [(text, s.ids[i]) for i, level, text in headings(s.lines) if level == 3]


def section_page(s, targets, documents, by_title):
    lines = relink(s.lines, targets, s.page, documents)
    for i, level, text in headings(lines):
        lines[i] = "%s %s {#%s}" % ("#" * (level - 1), text, s.ids[i])
    top = ["# %s {#%s}" % (s.title, s.anchor), ""]
    members = members_of(s)
    if members:
        top += member_list(members)
    parent = by_title.get(SUPERCLASS.get(s.title))
    if parent:
        own = {text.strip("`") for text, _ in members}
        inherited = [
            (text, anchor)
            for text, anchor in members_of(parent)
            if text.strip("`") not in own and text.strip("`") not in NOT_INHERITED
        ]
        top += [
            '<p class="inherited">Inherited from <a href="%s">%s</a>, and documented there:</p>'
            % (parent.page, parent.title),
            "",
        ] + member_list(inherited, parent.page)
    return to_html(top + lines)


def guide_page(lines, targets, page_name, documents):
    """A guide of docs/: its headings anchored, its links pointing into the help."""
    lines = relink(lines, targets, page_name, documents)
    ids = Unique()
    for i, level, text in list(headings(lines)):
        lines[i] = "%s %s {#%s}" % ("#" * level, text, ids(slug(text)))
    return to_html(lines)


def examples_page(examples_dir):
    lines = ["# Examples {#examples}", ""]
    lines += [
        "The examples of jsonbridge. Each one says in its first lines where each "
        "of its parts goes: into a method, as a property of a module, or as a "
        "method of a module. Each one also runs as a test of the plug-in.",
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


def index_page(title, opening, targets, version, folders, guides, documents):
    lines = relink(opening, targets, "index.html", documents)
    while lines and not lines[-1].strip():
        lines.pop()
    lines = ["# %s {#%s}" % (title, slug(title)), ""] + lines
    lines += ["- [%s](%s)" % (g[1], g[0]) for g in guides]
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


def read_text(*path):
    with open(os.path.join(*path), encoding="utf-8") as f:
        return f.read()


def help_files(source_dir, version, folders):
    """{file name: bytes} of the Help folder."""
    docs = os.path.join(source_dir, "docs")
    title, opening, sections = split_reference(read_text(docs, "reference.md"))
    targets = link_targets(title, sections)
    guides = []  # (page, title, lines)
    for name in GUIDES:
        lines = read_text(docs, name).split("\n")
        if not lines[0].startswith("# "):
            raise ValueError("docs/%s does not start with its title" % name)
        guides.append((slug(lines[0][2:]) + ".html", lines[0][2:], lines))
    documents = {"reference.md": "index.html"}
    documents.update({name: g[0] for name, g in zip(GUIDES, guides)})
    nav = [("index.html", "Contents")] + [(g[0], g[1]) for g in guides]
    nav += [(s.page, s.title) for s in sections]
    nav.append((EXAMPLES_PAGE, "Examples"))

    files = {
        "index.html": page(
            "Contents", nav, "index.html",
            index_page(title, opening, targets, version, folders, guides, documents), version,
        ),
        EXAMPLES_PAGE: page(
            "Examples", nav, EXAMPLES_PAGE,
            examples_page(os.path.join(source_dir, "examples")), version,
        ),
    }
    for name, title_, lines in guides:
        files[name] = page(
            title_, nav, name, guide_page(lines, targets, name, documents), version
        )
    by_title = {s.title: s for s in sections}
    for s in sections:
        files[s.page] = page(
            s.title, nav, s.page, section_page(s, targets, documents, by_title), version
        )
    files = {name: text.encode("utf-8") for name, text in files.items()}
    with open(os.path.join(os.path.dirname(__file__), STYLESHEET), "rb") as f:
        files[STYLESHEET] = f.read()
    return files
