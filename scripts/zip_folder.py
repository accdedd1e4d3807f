#!/usr/bin/python3
"""Zips a folder the same way every time: its entries in sorted order under
the folder's own name, each with the time of SOURCE_DATE_EPOCH and fixed
modes (0755 for folders, 0644 for files), whatever the umask or the clock.

    scripts/zip_folder.py <folder> <zip file>
"""

import os
import sys
import time
import zipfile


def main():
    folder, target = sys.argv[1:]
    folder = os.path.normpath(folder)
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    # Zip times start in 1980.
    stamp = max(stamp, (1980, 1, 1, 0, 0, 0))
    base = os.path.dirname(folder)
    paths = []
    for root, dirs, files in os.walk(folder):
        paths.append(root)
        paths.extend(os.path.join(root, name) for name in files)
    with zipfile.ZipFile(target, "w") as archive:
        for path in sorted(paths, key=lambda p: os.path.relpath(p, base)):
            name = os.path.relpath(path, base)
            is_folder = os.path.isdir(path)
            entry = zipfile.ZipInfo(name + "/" if is_folder else name, stamp)
            entry.create_system = 3  # Unix, so the modes below count
            entry.external_attr = ((0o40755 if is_folder else 0o100644) << 16) | (0x10 if is_folder else 0)
            if is_folder:
                archive.writestr(entry, b"")
            else:
                entry.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as source:
                    archive.writestr(entry, source.read(), compresslevel=9)


main()
