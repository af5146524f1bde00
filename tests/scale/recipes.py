"""The recipes of docs/batch.md that the scale tests run, read out of the page.

A recipe is the fenced block right after a line "<!-- scale-test: NAME -->" in
the page's source, so that what the page shows is what the tests run.
"""

import re
import shlex

MARKER = "<!-- scale-test: "
BLOCK = re.compile(r"^<!-- scale-test: ([a-z0-9-]+) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)


class Recipes:
    def __init__(self, page):
        text = open(page, encoding="utf-8").read()
        self.page = page
        self.blocks = {}
        for match in BLOCK.finditer(text):
            name = match.group(1)
            if name in self.blocks:
                raise ValueError(f"{page}: two blocks are marked scale-test: {name}")
            self.blocks[name] = match.group(2)
        if text.count(MARKER) != len(self.blocks):
            raise ValueError(f"{page}: a '{MARKER}NAME -->' line is not right above a fenced block")

    def __getitem__(self, name):
        if name not in self.blocks:
            raise KeyError(f"{self.page} has no block marked '{MARKER}{name} -->'")
        return self.blocks[name]

    def for_day(self, name, day):
        """The shell recipe with its one DAY= line naming `day` instead of the
        page's example folder."""
        text, count = re.subn(r"^DAY=.*$", lambda _: "DAY=" + shlex.quote(day), self[name], flags=re.M)
        if count != 1:
            raise ValueError(f"{self.page}: recipe {name} has {count} DAY= lines, not one")
        return text
