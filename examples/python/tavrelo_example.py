#!/usr/bin/env python3
"""Uses the tavrelo module beside this script: adds entries, counts and
fetches them, deletes one and removes the file.

usage: tavrelo_example.py [LIBRARY [DIRECTORY]]
(defaults: libtavrelo.so.1, or TAVRELO.DLL on Windows, from the loader's
search path; a temporary folder)
"""
import sys
import tempfile

from tavrelo import RESULT_NO_FILE, PrinterEntry, Tavrelo, TavreloError


def run(printers):
    try:
        printers.remove_file()  # start afresh
    except TavreloError as error:
        if error.code != RESULT_NO_FILE:
            raise
    printers.add("Drucker B\u00fcro \u2603", "office", byte_text=b"caf\xe9",
                 extra_text="2. Stock")
    printers.add("Plotter", "drawing", byte_text=b"HPGL", shared=True)

    # Shared mode: the office's entries and every shared one.
    count = printers.count("office", include_shared=True)
    fetched = [printers.fetch(index, "office", include_shared=True)
               for index in range(count)]
    for index, entry in enumerate(fetched):
        print(f"{index}: {entry}")
    expected = [
        PrinterEntry("Drucker B\u00fcro \u2603", b"caf\xe9", "2. Stock",
                     "office", False),
        PrinterEntry("Plotter", b"HPGL", "", "drawing", True),
    ]
    if fetched != expected:
        sys.exit(f"fetched {fetched}, expected {expected}")

    removed = printers.delete("Plotter", "drawing")
    if removed != 1:
        sys.exit(f"delete removed {removed} entries, expected 1")
    printers.remove_file()
    print("done")


def main():
    library = sys.argv[1] if len(sys.argv) > 1 else None
    if len(sys.argv) > 2:
        run(Tavrelo(sys.argv[2], library))
    else:
        with tempfile.TemporaryDirectory() as directory:
            run(Tavrelo(directory, library))


if __name__ == "__main__":
    main()
