#!/usr/bin/python3
"""Writes the face of a font collection whose full family name matches, as a font
file of its own (so that face 0 of the output is that face).

usage: extract_face.py COLLECTION "FAMILY NAME" OUTPUT
"""
import os
import sys

from fontTools.ttLib import TTCollection


def family_name(font):
    names = font["name"]
    # Typographic family (16) first: the collection's faces share their basic one.
    for name_id in (16, 1):
        record = names.getName(name_id, 3, 1, 0x409) or names.getName(name_id, 1, 0, 0)
        if record is not None:
            return record.toUnicode()
    return None


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    collection, wanted, output = argv[1:]
    found = []
    for font in TTCollection(collection, lazy=True).fonts:
        name = family_name(font)
        found.append(name)
        if name == wanted:
            temp = output + ".part"
            font.save(temp)
            os.replace(temp, output)
            return 0
    sys.stderr.write("%s: no face named \"%s\" (faces: %s)\n" % (collection, wanted, ", ".join(map(str, found))))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
