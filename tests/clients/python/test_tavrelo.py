"""The tavrelo Python module against the built library (TAVRELO_LIBRARY
names it; the module comes from PYTHONPATH). Results are checked against
what the header and README document, including the entry file's bytes."""
import os
import stat
import tempfile
import unittest

from tavrelo import (RESULT_BAD_ARGUMENT, RESULT_BAD_FILE, RESULT_BAD_INDEX,
                     RESULT_NO_FILE, RESULT_WRITE_FAILED, PrinterEntry,
                     Tavrelo, TavreloError)

LIBRARY = os.environ.get("TAVRELO_LIBRARY")
# Two-, three- and four-byte UTF-8 forms; the last is a surrogate pair.
NON_ASCII_NAME = "Drucker B\u00fcro \u2603 \U0001D11E"
# Every byte the byte text may hold: all but zero, line feed and 0x1A.
EVERY_BYTE = bytes(b for b in range(1, 256) if b not in (0x0A, 0x1A))


def entry_file_bytes(*entries):
    """The documented file form: five CR LF lines an entry, texts in UTF-8,
    the byte text as it is."""
    lines = []
    for name, byte_text, extra_text, group_key, shared in entries:
        lines += [name.encode(), byte_text, extra_text.encode(),
                  group_key.encode(), b"1" if shared == 1 else b"0"]
    return b"".join(line + b"\r\n" for line in lines)


class ScratchCase(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="tavrelo-py-\u00e9\u20ac-")
        self.addCleanup(scratch.cleanup)
        self.directory = scratch.name
        self.entry_file = os.path.join(self.directory, "mlovrtq.dat")
        self.printers = Tavrelo(self.directory, LIBRARY)

    def assertFails(self, code, call, *arguments, **keywords):
        with self.assertRaises(TavreloError) as raised:
            call(*arguments, **keywords)
        self.assertEqual(raised.exception.code, code)
        return raised.exception

    def read_entry_file(self):
        with open(self.entry_file, "rb") as file:
            return file.read()

    def write_entry_file(self, data):
        with open(self.entry_file, "wb") as file:
            file.write(data)


class EveryFunctionRefuses(ScratchCase):
    def calls(self, printers):
        return {
            "add": lambda: printers.add("a", "office"),
            "fetch": lambda: printers.fetch(0, "office"),
            "count": lambda: printers.count("office"),
            "delete": lambda: printers.delete("a", "office"),
            "remove_file": printers.remove_file,
        }

    def test_without_an_entry_file(self):
        for name, call in self.calls(self.printers).items():
            if name != "add":
                with self.subTest(name):
                    self.assertFails(RESULT_NO_FILE, call)
        self.assertFalse(os.path.exists(self.entry_file))

    def test_directories_that_name_no_file(self):
        # Empty, only separators, and a lone surrogate, which has no form in
        # UTF-8: the client's 8-bit conversion for fetching and the
        # library's own for the rest agree.
        for directory in ["", "/", "//", self.directory + "/\ud800"]:
            for name, call in self.calls(Tavrelo(directory, LIBRARY)).items():
                with self.subTest(directory=directory, call=name):
                    self.assertFails(RESULT_NO_FILE, call)

    def test_a_missing_directory(self):
        missing = os.path.join(self.directory, "missing")
        printers = Tavrelo(missing, LIBRARY)
        error = self.assertFails(RESULT_WRITE_FAILED, printers.add, "a", "k")
        self.assertEqual(error.function, "BdcSetOvPrinter")
        self.assertIn("RESULT_WRITE_FAILED (-3)", str(error))
        self.assertFails(RESULT_NO_FILE, printers.delete, "a", "k")
        self.assertFalse(os.path.exists(missing))

    def test_a_file_that_ends_inside_an_entry(self):
        damaged = entry_file_bytes(("a", b"", "", "office", 0)) + b"b\r\nx\r\n"
        self.write_entry_file(damaged)
        for name, call in self.calls(self.printers).items():
            if name != "remove_file":
                with self.subTest(name):
                    self.assertFails(RESULT_BAD_FILE, call)
        self.assertEqual(self.read_entry_file(), damaged)

    def test_a_read_only_file_is_never_replaced(self):
        self.printers.add("a", "office")
        before = self.read_entry_file()
        os.chmod(self.entry_file, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.assertFails(RESULT_WRITE_FAILED, self.printers.add, "b", "office")
        self.assertFails(RESULT_WRITE_FAILED, self.printers.delete, "a",
                         "office")
        self.assertEqual(self.read_entry_file(), before)


class AddingAndFetching(ScratchCase):
    def test_the_file_holds_the_documented_bytes(self):
        self.printers.add(NON_ASCII_NAME, "gr\u00fcn", byte_text=EVERY_BYTE,
                          extra_text="\u00e9tage \u4e09")
        self.printers.add("", "", shared=True)
        self.printers.add("five", "k", shared=5)  # only 1 is shared
        self.assertEqual(self.read_entry_file(), entry_file_bytes(
            (NON_ASCII_NAME, EVERY_BYTE, "\u00e9tage \u4e09", "gr\u00fcn", 0),
            ("", b"", "", "", 1),
            ("five", b"", "", "k", 5)))

    def test_every_field_comes_back(self):
        self.printers.add(NON_ASCII_NAME, "gr\u00fcn", byte_text=EVERY_BYTE,
                          extra_text="\u00e9tage \u4e09", shared=True)
        self.assertEqual(self.printers.fetch(0, "gr\u00fcn"), PrinterEntry(
            NON_ASCII_NAME, EVERY_BYTE, "\u00e9tage \u4e09", "gr\u00fcn", True))

    def test_a_bytearray_byte_text(self):
        self.printers.add("a", "k", byte_text=bytearray(b"\xff\x80"))
        self.assertEqual(self.printers.fetch(0, "k").byte_text, b"\xff\x80")

    def test_a_str_byte_text_is_a_type_error(self):
        with self.assertRaises(TypeError):
            self.printers.add("a", "k", byte_text="caf\u00e9")
        self.assertFalse(os.path.exists(self.entry_file))


class TextCapacity(ScratchCase):
    """Texts of 259 units, UTF-8 forms and byte texts of 259 bytes fit the
    260-unit fields with their terminating zero; one more is refused."""

    def test_full_fields_come_back_whole(self):
        longest = "n" * 259
        self.printers.add(longest, longest, byte_text=b"\xe9" * 259,
                          extra_text="\u20ac" * 86)
        self.assertEqual(self.printers.fetch(0, longest), PrinterEntry(
            longest, b"\xe9" * 259, "\u20ac" * 86, longest, False))

    def test_texts_that_cannot_be_stored(self):
        refused = {
            "260-unit name": dict(name="n" * 260),
            "260-unit group key": dict(group_key="k" * 260),
            "87 euro signs, 261 bytes": dict(extra_text="\u20ac" * 87),
            "130 surrogate pairs, 260 units": dict(name="\U0001D11E" * 130),
            "260-byte byte text": dict(byte_text=b"a" * 260),
            "line feed": dict(name="a\nb"),
            "0x1A byte": dict(byte_text=b"a\x1a"),
            "unpaired surrogate": dict(extra_text="a\udc00"),
            # A zero would cut the text short: the client refuses it.
            "zero in a name": dict(name="a\0b"),
            "zero in the byte text": dict(byte_text=b"a\0b"),
        }
        for label, arguments in refused.items():
            with self.subTest(label):
                full = dict(name="n", group_key="k") | arguments
                self.assertFails(RESULT_BAD_ARGUMENT, self.printers.add,
                                 full.pop("name"), full.pop("group_key"),
                                 **full)
        self.assertFalse(os.path.exists(self.entry_file))

    def test_a_query_key_too_long_for_the_key_buffer(self):
        self.printers.add("a", "k" * 259)
        self.assertEqual(self.printers.fetch(0, "k" * 259).name, "a")
        error = self.assertFails(RESULT_BAD_ARGUMENT, self.printers.fetch, 0,
                                 "k" * 260)
        self.assertEqual(error.function, "BdcGetOvPrinter")


class Queries(ScratchCase):
    def setUp(self):
        super().setUp()
        for name, group_key, shared in [("first", "K1", 0), ("shared", "K2", 1),
                                        ("third", "K1", 0), ("five", "K3", 5)]:
            self.printers.add(name, group_key, shared=shared)

    def test_counts(self):
        cases = [("K1", False, 2), ("K1", True, 3), ("k1", False, 0),
                 ("K3", False, 1), ("K9", True, 1), ("", False, 0)]
        for group_key, include_shared, expected in cases:
            with self.subTest(group_key=group_key, shared=include_shared):
                self.assertEqual(
                    self.printers.count(group_key, include_shared), expected)

    def test_positions_among_the_matches(self):
        cases = [("K1", False, ["first", "third"]),
                 ("K1", True, ["first", "shared", "third"]),
                 ("K9", True, ["shared"])]
        for group_key, include_shared, names in cases:
            with self.subTest(group_key=group_key, shared=include_shared):
                fetched = [self.printers.fetch(i, group_key, include_shared)
                           for i in range(len(names))]
                self.assertEqual([entry.name for entry in fetched], names)
                for position in [len(names), -1]:
                    self.assertFails(RESULT_BAD_INDEX, self.printers.fetch,
                                     position, group_key, include_shared)

    def test_a_shared_match_reports_its_own_key_and_flag(self):
        self.assertEqual(self.printers.fetch(1, "K1", include_shared=True),
                         PrinterEntry("shared", b"", "", "K2", True))
        # The library overwrote the query; the next fetch starts afresh.
        self.assertEqual(self.printers.fetch(2, "K1", True).name, "third")

    def test_nothing_matches_at_any_position(self):
        for position in [0, 5, -1]:
            with self.subTest(position=position):
                self.assertIsNone(self.printers.fetch(position, "none"))

    def test_an_empty_file_matches_nothing(self):
        self.write_entry_file(b"")
        self.assertEqual(self.printers.count("K1", True), 0)
        self.assertIsNone(self.printers.fetch(0, "K1"))


class DeletingAndRemoving(ScratchCase):
    def test_delete_removes_every_entry_with_name_and_key(self):
        for name, group_key in [(NON_ASCII_NAME, "office"),
                                (NON_ASCII_NAME, "office"),
                                (NON_ASCII_NAME, "home"), ("other", "office")]:
            self.printers.add(name, group_key)
        self.assertEqual(self.printers.delete(NON_ASCII_NAME.upper(), "office"), 0)
        self.assertEqual(self.printers.delete(NON_ASCII_NAME, "office"), 2)
        self.assertEqual(self.printers.delete(NON_ASCII_NAME, "office"), 0)
        self.assertEqual(self.read_entry_file(), entry_file_bytes(
            (NON_ASCII_NAME, b"", "", "home", 0), ("other", b"", "", "office", 0)))

    def test_deleting_the_last_entry_leaves_an_empty_file(self):
        self.printers.add("a", "office")
        self.assertEqual(self.printers.delete("a", "office"), 1)
        self.assertEqual(self.read_entry_file(), b"")
        self.assertEqual(self.printers.count("office"), 0)

    def test_remove_file(self):
        self.printers.add("a", "office")
        Tavrelo(self.directory + "//", LIBRARY).remove_file()
        self.assertFalse(os.path.exists(self.entry_file))
        self.assertTrue(os.path.isdir(self.directory))
        self.assertFails(RESULT_NO_FILE, self.printers.count, "office")
        error = self.assertFails(RESULT_NO_FILE, self.printers.remove_file)
        self.assertEqual(error.function, "BdcDeleteOvRTQFile")

    def test_a_path_like_directory(self):
        import pathlib
        Tavrelo(pathlib.Path(self.directory), LIBRARY).add("a", "office")
        self.assertEqual(self.printers.count("office"), 1)


if __name__ == "__main__":
    unittest.main()
