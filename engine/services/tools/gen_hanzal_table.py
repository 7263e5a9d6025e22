#!/usr/bin/env python3
"""Builds resources/Hanzal.txt, the syllable table of the pinyin index keys.

Input: pinyin_dict.go of Debian's golang-github-mozillazg-go-pinyin-dev (Unihan-derived readings,
MIT licence), e.g.
  apt-get download golang-github-mozillazg-go-pinyin-dev && dpkg -x *.deb x
  gen_hanzal_table.py x/usr/share/gocode/src/github.com/mozillazg/go-pinyin/pinyin_dict.go > resources/Hanzal.txt

Output: one row per toneless syllable (capitalised, "v" for u-umlaut), in alphabetical order, then a
tab and every character read with it. Only characters whose GB 18030 lead byte lies in 0xB0..0xF7 are
kept: the keys look no others up.
"""
import re
import sys
import unicodedata


def toneless(syllable):
    syllable = syllable.replace("ü", "v").replace("ǖ", "v").replace("ǘ", "v").replace("ǚ", "v").replace("ǜ", "v")
    decomposed = unicodedata.normalize("NFD", syllable)
    plain = "".join(c for c in decomposed if not unicodedata.combining(c))
    return plain.lower()


def in_hanzi_rows(ch):
    try:
        encoded = ch.encode("gb18030")
    except UnicodeEncodeError:
        return False
    return len(encoded) == 2 and 0xB0 <= encoded[0] <= 0xF7


def main(path):
    rows = {}
    pattern = re.compile(r"0x([0-9A-Fa-f]+):\s*\"([^\"]*)\"")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = pattern.search(line)
            if not m:
                continue
            ch = chr(int(m.group(1), 16))
            if not in_hanzi_rows(ch):
                continue
            for reading in m.group(2).split(","):
                s = toneless(reading.strip())
                if not s or not s.isascii() or not s.isalpha():
                    continue
                row = rows.setdefault(s, [])
                if ch not in row:
                    row.append(ch)
    for s in sorted(rows):
        print(s.capitalize() + "\t" + "".join(rows[s]))


if __name__ == "__main__":
    main(sys.argv[1])
