"""TAVRELO's entry file from Python, through ctypes: one class over the five
functions of libtavrelo.so.1 (Linux) or TAVRELO.DLL (Windows).

    from tavrelo import Tavrelo, TavreloError
    printers = Tavrelo("/srv/printers", "/opt/tavrelo/lib/libtavrelo.so.1")
    printers.add("Office laser", "office", byte_text=b"PCL6")
    for index in range(printers.count("office", include_shared=True)):
        print(printers.fetch(index, "office", include_shared=True))

Every failure the library reports raises TavreloError, whose .code is the
library's result code (RESULT_NO_FILE, ...).
"""
import ctypes
import dataclasses
import os
import sys

__all__ = ["Tavrelo", "TavreloError", "PrinterEntry", "TEXT_CAPACITY",
           "RESULT_OK", "RESULT_NO_FILE", "RESULT_BAD_FILE",
           "RESULT_WRITE_FAILED", "RESULT_BAD_INDEX", "RESULT_BAD_ARGUMENT",
           "RESULT_OUT_OF_MEMORY"]

# Units of every text field and buffer, including the terminating zero.
TEXT_CAPACITY = 260

RESULT_OK = 0
RESULT_NO_FILE = -1
RESULT_BAD_FILE = -2
RESULT_WRITE_FAILED = -3
RESULT_BAD_INDEX = -4
RESULT_BAD_ARGUMENT = -5
RESULT_OUT_OF_MEMORY = -6

RESULT_NAMES = {
    RESULT_NO_FILE: "RESULT_NO_FILE",
    RESULT_BAD_FILE: "RESULT_BAD_FILE",
    RESULT_WRITE_FAILED: "RESULT_WRITE_FAILED",
    RESULT_BAD_INDEX: "RESULT_BAD_INDEX",
    RESULT_BAD_ARGUMENT: "RESULT_BAD_ARGUMENT",
    RESULT_OUT_OF_MEMORY: "RESULT_OUT_OF_MEMORY",
}

ON_WINDOWS = sys.platform == "win32"
# Elsewhere the soname, which every 1.x installs (libtavrelo.so is there
# for linkers only).
DEFAULT_LIBRARY = "TAVRELO.DLL" if ON_WINDOWS else "libtavrelo.so.1"

# UTF-16 texts are arrays of 16-bit units: ctypes.c_wchar is 4 bytes on
# Linux, so c_wchar_p would not match the header's tavrelo_char16 there.
Text16 = ctypes.POINTER(ctypes.c_uint16)
# The units in the machine's own byte order, as the library reads them.
UTF16 = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"

SIGNATURES = {
    "BdcSetOvPrinter": [Text16, ctypes.c_char_p, Text16, Text16,
                        ctypes.c_int32, Text16],
    "BdcGetOvPrinter": [ctypes.c_int32, Text16, ctypes.c_char_p, Text16,
                        Text16, ctypes.POINTER(ctypes.c_int32),
                        ctypes.c_char_p],
    "BdcDeleteOvPrinter": [Text16, Text16, Text16],
    "BdcGetOvPrinterNum": [Text16, ctypes.c_int32, Text16],
    "BdcDeleteOvRTQFile": [Text16],
}


class TavreloError(Exception):
    """A failure result of the library; .code is the negative result code,
    .function the exported function that returned it (or that a text made
    the client refuse before calling)."""

    def __init__(self, function, code):
        self.function = function
        self.code = code
        name = RESULT_NAMES.get(code, "an unknown result")
        super().__init__(f"{function}: {name} ({code})")


@dataclasses.dataclass(frozen=True)
class PrinterEntry:
    name: str
    byte_text: bytes
    extra_text: str
    group_key: str
    shared: bool


def load_library(path):
    """The library at `path` with the five functions typed. Windows: WinDLL,
    the __stdcall convention of the DLL's exports (WINFUNCTYPE); elsewhere
    the platform's C convention."""
    library = ctypes.WinDLL(path) if ON_WINDOWS else ctypes.CDLL(path)
    for name, arguments in SIGNATURES.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = ctypes.c_int32
    return library


def narrow_directory(directory):
    """BdcGetOvPrinter's 8-bit directory: the ANSI code page on Windows
    ("mbcs" refuses what has no exact form, as the library does for the
    UTF-16 directory of the other functions), UTF-8 elsewhere."""
    return directory.encode("mbcs" if ON_WINDOWS else "utf-8")


class Tavrelo:
    """The entry file mlovrtq.dat of one directory. library_path: the
    library to load, by default TAVRELO.DLL or libtavrelo.so.1 from the
    loader's search path; on Windows give the DLL's full path, since Python
    3.8 looks for a bare name neither in the current directory nor on PATH."""

    def __init__(self, directory, library_path=None):
        directory = os.fspath(directory)
        if isinstance(directory, bytes):
            directory = os.fsdecode(directory)
        self.directory = directory
        self.library = load_library(library_path or DEFAULT_LIBRARY)

    def add(self, name, group_key, byte_text=b"", extra_text="",
            shared=False):
        """Appends an entry, creating the file if there is none. Only
        shared=True (or 1) makes a shared entry."""
        if not isinstance(byte_text, (bytes, bytearray)):
            raise TypeError("byte_text must be bytes")
        function = "BdcSetOvPrinter"
        self.check(function, self.library.BdcSetOvPrinter(
            self.text16(function, name), self.bytes8(function, byte_text),
            self.text16(function, extra_text),
            self.text16(function, group_key), int(shared),
            self.text16(function, self.directory)))

    def fetch(self, index, group_key, include_shared=False):
        """The entry at `index` among the matches of the query, or None when
        nothing matches. A position outside the matches raises
        RESULT_BAD_INDEX."""
        function = "BdcGetOvPrinter"
        # The query key and its terminating zero must fit the key buffer.
        query = self.text16(function, group_key)
        if len(query) > TEXT_CAPACITY:
            raise TavreloError(function, RESULT_BAD_ARGUMENT)
        try:
            directory = narrow_directory(self.directory)
        except UnicodeEncodeError:
            raise TavreloError(function, RESULT_NO_FILE) from None
        name, extra_text, found_key = (buffer16() for _ in range(3))
        ctypes.memmove(found_key, query, ctypes.sizeof(query))
        byte_text = ctypes.create_string_buffer(TEXT_CAPACITY)
        shared = ctypes.c_int32(1 if include_shared else 0)
        result = self.check(function, self.library.BdcGetOvPrinter(
            index, name, byte_text, extra_text, found_key,
            ctypes.byref(shared), self.bytes8(function, directory)))
        if result == 0:
            return None
        return PrinterEntry(str16(name), byte_text.value, str16(extra_text),
                            str16(found_key), shared.value == 1)

    def count(self, group_key, include_shared=False):
        """How many entries match the query."""
        function = "BdcGetOvPrinterNum"
        return self.check(function, self.library.BdcGetOvPrinterNum(
            self.text16(function, group_key), 1 if include_shared else 0,
            self.text16(function, self.directory)))

    def delete(self, name, group_key):
        """Removes every entry with this name and group key; how many."""
        function = "BdcDeleteOvPrinter"
        return self.check(function, self.library.BdcDeleteOvPrinter(
            self.text16(function, name), self.text16(function, group_key),
            self.text16(function, self.directory)))

    def remove_file(self):
        """Removes the entry file; RESULT_NO_FILE when none was removed."""
        function = "BdcDeleteOvRTQFile"
        self.check(function, self.library.BdcDeleteOvRTQFile(
            self.text16(function, self.directory)))

    @staticmethod
    def check(function, result):
        if result < 0:
            raise TavreloError(function, result)
        return result

    @staticmethod
    def text16(function, text):
        """A zero-terminated UTF-16 copy of a str. Unpaired surrogates go
        through for the library to refuse; a zero inside would cut the text
        short, so it is refused here as the library refuses other texts it
        cannot store."""
        if "\0" in text:
            raise TavreloError(function, RESULT_BAD_ARGUMENT)
        data = (text + "\0").encode(UTF16, "surrogatepass")
        return (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)

    @staticmethod
    def bytes8(function, data):
        if b"\0" in data:
            raise TavreloError(function, RESULT_BAD_ARGUMENT)
        return bytes(data)


def buffer16():
    """An output buffer of TEXT_CAPACITY units, zeroed."""
    return (ctypes.c_uint16 * TEXT_CAPACITY)()


def str16(buffer):
    """The str in a zero-terminated UTF-16 buffer."""
    length = list(buffer).index(0)
    return bytes(buffer)[: 2 * length].decode(UTF16, "surrogatepass")
