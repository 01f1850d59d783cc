#!/usr/bin/env python3
"""Text of a converter and of a reference tool compared as bags of words.

The same folding on both sides, so that where a reference joins or breaks words (a PDF's text
glued across a line, "linkSlide" for "Slide link") the result does not depend on it: words are
runs of letters and digits, split again where the case turns from lower to upper ("linkSlide")
or from a run of capitals into a capitalised word ("HTMLParser"), and between letters and
digits; each CJK character is a word of its own; then they are lower-cased (a reference may
draw capitals for an all-caps style).

  words.py count FILE            the number of words in FILE
  words.py diff REF OURS [KNOWN] the words only in REF ("< w") and only in OURS ("> w"), one
                                 line joined by "|", sorted; with KNOWN (a known-differences
                                 row) exit 0 when the difference is the known one, 1 otherwise

In KNOWN, "< #*" ("> #*") stands for any numbers on that side: a field that the reference
fills in when it renders (today's date, the time) never matches a fixed list; "< *" for any
words at all (a date written out in the reference's language). A first element
"~CODEPAGE" says that the reference read the file's 8-bit text as Western (Latin-1): its text
is read back as CODEPAGE (cp1251, gbk, ...) before the words are compared.
"""
import re
import sys
import unicodedata
from collections import Counter

_CJK = re.compile(
    "[\u1100-\u11ff\u3040-\u30ff\u3130-\u318f\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af"
    "\uf900-\ufaff\U00020000-\U0003ffff]"
)
_RUN = re.compile(r"[^\W_]+")
_NUMBER = re.compile(r"^[0-9]+$")


def _kind(c):
    if _CJK.match(c):
        return "cjk"
    if unicodedata.category(c).startswith("M"):
        return "mark"
    if c.isdigit():
        return "digit"
    if c.isupper():
        return "upper"
    if c.islower():
        return "lower"
    return "letter"


def _split(run):
    out, cur, kinds = [], "", []
    for c in run:
        k = _kind(c)
        if cur and k != "mark":
            prev = next((p for p in reversed(kinds) if p != "mark"), None)
            if k == "cjk" or prev == "cjk" or (k == "digit") != (prev == "digit"):
                out.append(cur)
                cur, kinds = "", []
            elif prev == "lower" and k == "upper":
                out.append(cur)
                cur, kinds = "", []
            elif prev == "upper" and k == "lower" and len(kinds) >= 2 and kinds[-2] == "upper":
                out.append(cur[:-1])
                cur, kinds = cur[-1], kinds[-1:]
        cur += c
        kinds.append(k)
    if cur:
        out.append(cur)
    return out


def words(text):
    text = unicodedata.normalize("NFKC", text)
    return [w.lower() for run in _RUN.findall(text) for w in _split(run)]


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def difference(ref, ours):
    a, b = Counter(words(ref)), Counter(words(ours))
    only_ref = sorted((a - b).elements())
    only_ours = sorted((b - a).elements())
    return ["< " + w for w in only_ref] + ["> " + w for w in only_ours]


def recoded(text, codepage):
    """Text that was decoded as Latin-1 (or Windows-1252), decoded as `codepage` instead."""
    raw = bytearray()
    for c in text:
        if ord(c) < 0x100:
            raw.append(ord(c))
        else:
            try:
                raw += c.encode("cp1252")
            except UnicodeEncodeError:
                raw += c.encode("utf-8")
    return bytes(raw).decode(codepage, "replace")


def matches(ref, ours, known):
    expected = known.split("|") if known else []
    if expected and expected[0].startswith("~"):
        ref = recoded(ref, expected[0][1:])
        expected = expected[1:]
    diff = difference(ref, ours)
    for side in ("<", ">"):
        if side + " *" in expected:
            expected = [e for e in expected if e != side + " *"]
            diff = [d for d in diff if not d.startswith(side)]
        if side + " #*" in expected:
            expected = [e for e in expected if e != side + " #*"]
            diff = [d for d in diff if not (d.startswith(side) and _NUMBER.match(d[2:]))]
    return diff == expected


def main(argv):
    if len(argv) == 3 and argv[1] == "count":
        print(len(words(read(argv[2]))))
        return 0
    if len(argv) in (4, 5) and argv[1] == "diff":
        ref, ours = read(argv[2]), read(argv[3])
        print("|".join(difference(ref, ours)))
        if len(argv) == 5:
            return 0 if matches(ref, ours, argv[4]) else 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
