#!/usr/bin/env python3
"""Calls libtavrelo.so from Python with ctypes: adds entries, counts them,
fetches them into UTF-16 buffers, deletes one and removes the file.

usage: tavrelo_example.py [LIBRARY [DIRECTORY]]
(defaults: libtavrelo.so from the loader's search path, a temporary folder)
"""
import ctypes
import sys
import tempfile

TEXT_CAPACITY = 260
RESULT_OK = 0

# ctypes.c_wchar is 4 bytes on Linux: UTF-16 texts are arrays of 16-bit units.
Text16 = ctypes.POINTER(ctypes.c_uint16)


def text16(text):
    """A zero-terminated UTF-16 copy of a str."""
    data = (text + "\0").encode("utf-16-le")
    return (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)


def buffer16(text=""):
    """An output buffer of TEXT_CAPACITY units, holding `text` at first."""
    buffer = (ctypes.c_uint16 * TEXT_CAPACITY)()
    initial = text16(text)
    ctypes.memmove(buffer, initial, ctypes.sizeof(initial))
    return buffer


def str16(buffer):
    """The str in a zero-terminated UTF-16 buffer."""
    units = list(buffer)
    data = bytes(buffer)[: 2 * units.index(0)]
    return data.decode("utf-16-le", "surrogatepass")


def load(path):
    library = ctypes.CDLL(path)
    signatures = {
        "BdcSetOvPrinter": [Text16, ctypes.c_char_p, Text16, Text16,
                            ctypes.c_int32, Text16],
        "BdcGetOvPrinter": [ctypes.c_int32, Text16, ctypes.c_char_p, Text16,
                            Text16, ctypes.POINTER(ctypes.c_int32),
                            ctypes.c_char_p],
        "BdcDeleteOvPrinter": [Text16, Text16, Text16],
        "BdcGetOvPrinterNum": [Text16, ctypes.c_int32, Text16],
        "BdcDeleteOvRTQFile": [Text16],
    }
    for name, arguments in signatures.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = ctypes.c_int32
    return library


def expect(what, result, wanted):
    if result != wanted:
        sys.exit(f"{what} returned {result}, expected {wanted}")


def run(library, directory):
    wide_directory = text16(directory)
    # BdcGetOvPrinter alone takes the directory as 8-bit text: UTF-8 here.
    narrow_directory = directory.encode("utf-8")

    library.BdcDeleteOvRTQFile(wide_directory)  # start afresh
    entries = [
        ("Drucker B\u00fcro \u2603", b"caf\xe9", "2. Stock", "office", 0),
        ("Plotter", b"HPGL", "", "drawing", 1),
    ]
    for name, byte_text, extra_text, group_key, shared in entries:
        expect("BdcSetOvPrinter",
               library.BdcSetOvPrinter(text16(name), byte_text,
                                       text16(extra_text), text16(group_key),
                                       shared, wide_directory), RESULT_OK)

    count = library.BdcGetOvPrinterNum(text16("office"), 1, wide_directory)
    expect("BdcGetOvPrinterNum", count, 2)

    fetched = []
    for index in range(count):
        name, extra_text = buffer16(), buffer16()
        byte_text = ctypes.create_string_buffer(TEXT_CAPACITY)
        # The query's key and flag are overwritten with the found entry's.
        group_key = buffer16("office")
        shared = ctypes.c_int32(1)
        expect("BdcGetOvPrinter",
               library.BdcGetOvPrinter(index, name, byte_text, extra_text,
                                       group_key, ctypes.byref(shared),
                                       narrow_directory), index + 1)
        entry = (str16(name), byte_text.value, str16(extra_text),
                 str16(group_key), shared.value)
        print(f"{index}: {entry}")
        fetched.append(entry)
    expect("the fetched entries", fetched, entries)

    expect("BdcDeleteOvPrinter",
           library.BdcDeleteOvPrinter(text16("Plotter"), text16("drawing"),
                                      wide_directory), 1)
    expect("BdcDeleteOvRTQFile", library.BdcDeleteOvRTQFile(wide_directory),
           RESULT_OK)
    print("done")


def main():
    library = load(sys.argv[1] if len(sys.argv) > 1 else "libtavrelo.so")
    if len(sys.argv) > 2:
        run(library, sys.argv[2])
    else:
        with tempfile.TemporaryDirectory() as directory:
            run(library, directory)


if __name__ == "__main__":
    main()
