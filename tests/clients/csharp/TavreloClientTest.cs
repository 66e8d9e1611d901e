// Drives the five functions through the P/Invoke declarations of
// examples/csharp against the built library, and checks each result against
// what the header and README document. Exit status 0 when every check holds.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;

public static class TavreloClientTest
{
    const string Office = "office";
    // Two-, three- and four-byte UTF-8 forms; the last is a surrogate pair.
    const string NonAsciiName = "Drucker B\u00fcro \u2603 \U0001D11E";
    static readonly byte[] NonAsciiBytes = { 0x63, 0x61, 0x66, 0xE9, 0x80, 0xFF };

    static readonly List<string> failures = new List<string>();
    static string scratchRoot;

    public static int Main()
    {
        // A non-ASCII folder name: every call must carry it intact, the
        // UTF-16 ones and BdcGetOvPrinter's 8-bit (UTF-8 here) one alike.
        scratchRoot = Path.Combine(Path.GetTempPath(),
                                   "tavrelo-cs-\u00e9\u20ac-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(scratchRoot);
        Action[] cases =
        {
            NoEntryFileGivesNoFileEverywhere, EmptyOrMissingDirectoriesAreRefused,
            AddWritesTheDocumentedFileBytes, FetchRoundTripsEveryField,
            FetchPositionsAndQueryRewriting, TextCapacityBoundaries,
            NullTextsAreBadArguments, DeleteCountsAndKeepsTheRest,
            RemoveFileThenNoFile,
        };
        try
        {
            // A case that throws fails alone; the others still run.
            foreach (var testCase in cases)
            {
                try
                {
                    testCase();
                }
                catch (Exception exception)
                {
                    failures.Add(testCase.Method.Name + " threw " + exception);
                }
            }
        }
        finally
        {
            Directory.Delete(scratchRoot, true);
        }
        foreach (var failure in failures)
            Console.Error.WriteLine("FAILED: " + failure);
        Console.WriteLine(failures.Count == 0 ? "all checks passed"
                                              : failures.Count + " checks failed");
        return failures.Count == 0 ? 0 : 1;
    }

    static void Check<T>(string what, T actual, T expected)
    {
        if (!EqualityComparer<T>.Default.Equals(actual, expected))
            failures.Add(what + ": got " + actual + ", expected " + expected);
    }

    static void CheckBytes(string what, byte[] actual, byte[] expected)
    {
        if (actual == null || !actual.SequenceEqual(expected))
            failures.Add(what + ": got " + Hex(actual) + ", expected " + Hex(expected));
    }

    static string Hex(byte[] bytes) =>
        bytes == null ? "null" : BitConverter.ToString(bytes);

    static int scratchCount;

    // A fresh, empty directory of its own for each case.
    static string NewDirectory()
    {
        string directory = Path.Combine(scratchRoot, "d" + scratchCount++ + "-\u00fc");
        Directory.CreateDirectory(directory);
        return directory;
    }

    static int Add(string name, byte[] bytes, string extra, string key, int shared,
                   string directory) =>
        Tavrelo.BdcSetOvPrinter(name, Tavrelo.ByteText(bytes), extra, key, shared,
                                directory);

    static void NoEntryFileGivesNoFileEverywhere()
    {
        string directory = NewDirectory();
        Check("count without a file", Tavrelo.BdcGetOvPrinterNum(Office, 0, directory),
              Tavrelo.ResultNoFile);
        string name, extra, key;
        byte[] bytes;
        bool shared;
        Check("fetch without a file",
              Tavrelo.Fetch(0, Office, false, directory, out name, out bytes, out extra,
                            out key, out shared),
              Tavrelo.ResultNoFile);
        Check("delete without a file", Tavrelo.BdcDeleteOvPrinter("a", Office, directory),
              Tavrelo.ResultNoFile);
        Check("remove without a file", Tavrelo.BdcDeleteOvRTQFile(directory),
              Tavrelo.ResultNoFile);
        Check("no file is created", File.Exists(Path.Combine(directory, "mlovrtq.dat")),
              false);
    }

    static void EmptyOrMissingDirectoriesAreRefused()
    {
        string missing = Path.Combine(scratchRoot, "does-not-exist");
        Check("add in a missing directory", Add("a", new byte[0], "", Office, 0, missing),
              Tavrelo.ResultWriteFailed);
        Check("the missing directory stays missing", Directory.Exists(missing), false);
        Check("delete in a missing directory",
              Tavrelo.BdcDeleteOvPrinter("a", Office, missing), Tavrelo.ResultNoFile);

        foreach (var directory in new[] { "", "/", "//" })
        {
            string label = " with directory \"" + directory + "\"";
            Check("add" + label, Add("a", new byte[0], "", Office, 0, directory),
                  Tavrelo.ResultNoFile);
            Check("count" + label, Tavrelo.BdcGetOvPrinterNum(Office, 0, directory),
                  Tavrelo.ResultNoFile);
            Check("remove" + label, Tavrelo.BdcDeleteOvRTQFile(directory),
                  Tavrelo.ResultNoFile);
            string name, extra, key;
            byte[] bytes;
            bool shared;
            Check("fetch" + label,
                  Tavrelo.Fetch(0, Office, false, directory, out name, out bytes,
                                out extra, out key, out shared),
                  Tavrelo.ResultNoFile);
        }
    }

    // The file holds name, byte text, extra text, group key and flag, each
    // line ending in CR LF: UTF-8 for the texts, the bytes unchanged. This
    // checks what crossed the interface without the client's own decoding.
    static void AddWritesTheDocumentedFileBytes()
    {
        string directory = NewDirectory();
        Check("add", Add(NonAsciiName, NonAsciiBytes, "2. Stock \u00e4", Office, 0,
                         directory), Tavrelo.ResultOk);
        var expected = new List<byte>();
        foreach (var line in new[] { NonAsciiName, null, "2. Stock \u00e4", Office, "0" })
        {
            expected.AddRange(line == null ? NonAsciiBytes : Encoding.UTF8.GetBytes(line));
            expected.Add(0x0D);
            expected.Add(0x0A);
        }
        CheckBytes("entry file bytes",
                   File.ReadAllBytes(Path.Combine(directory, "mlovrtq.dat")),
                   expected.ToArray());
    }

    static void FetchRoundTripsEveryField()
    {
        string directory = NewDirectory();
        Check("add", Add(NonAsciiName, NonAsciiBytes, "\u00e9tage \u4e09", "gr\u00fcn", 1,
                         directory), Tavrelo.ResultOk);
        string name, extra, key;
        byte[] bytes;
        bool shared;
        Check("fetch by the non-ASCII key",
              Tavrelo.Fetch(0, "gr\u00fcn", false, directory, out name, out bytes,
                            out extra, out key, out shared), 1);
        Check("name", name, NonAsciiName);
        CheckBytes("byte text", bytes, NonAsciiBytes);
        Check("extra text", extra, "\u00e9tage \u4e09");
        Check("group key", key, "gr\u00fcn");
        Check("shared", shared, true);
    }

    static void FetchPositionsAndQueryRewriting()
    {
        string directory = NewDirectory();
        Check("add K1 first", Add("first", new byte[] { 0x31 }, "", "K1", 0, directory), 0);
        Check("add K2 shared", Add("shared", new byte[] { 0x32 }, "", "K2", 1, directory), 0);
        Check("add K1 third", Add("third", new byte[] { 0x33 }, "", "K1", 0, directory), 0);
        Check("add flag 5", Add("five", new byte[0], "", "K3", 5, directory), 0);

        Check("count K1", Tavrelo.BdcGetOvPrinterNum("K1", 0, directory), 2);
        Check("count K1 shared mode", Tavrelo.BdcGetOvPrinterNum("K1", 1, directory), 3);
        Check("count k1 (case differs)", Tavrelo.BdcGetOvPrinterNum("k1", 0, directory), 0);
        // 5 is stored as not shared: it matches only by its own key.
        Check("count K9 shared mode", Tavrelo.BdcGetOvPrinterNum("K9", 1, directory), 1);
        Check("count K3", Tavrelo.BdcGetOvPrinterNum("K3", 0, directory), 1);
        Check("count with includeShared 2",
              Tavrelo.BdcGetOvPrinterNum("K1", 2, directory), 2);

        string name, extra, key;
        byte[] bytes;
        bool shared;
        Check("fetch K1 at 1", Tavrelo.Fetch(1, "K1", false, directory, out name,
                                              out bytes, out extra, out key, out shared), 2);
        Check("K1 at 1 is the third entry", name, "third");

        // Raw call: the buffer and flag come back as the found entry's.
        var nameBuffer = new char[Tavrelo.TextCapacity];
        var byteBuffer = new byte[Tavrelo.TextCapacity];
        var extraBuffer = new char[Tavrelo.TextCapacity];
        var keyBuffer = new char[Tavrelo.TextCapacity];
        "K1".CopyTo(0, keyBuffer, 0, 2);
        int includeShared = 1;
        Check("raw fetch K1 shared mode at 1",
              Tavrelo.BdcGetOvPrinter(1, nameBuffer, byteBuffer, extraBuffer, keyBuffer,
                                      ref includeShared, directory), 2);
        Check("group key buffer now holds the found key",
              new string(keyBuffer, 0, Array.IndexOf(keyBuffer, '\0')), "K2");
        Check("includeShared now holds the found flag", includeShared, 1);
        Check("byte buffer", byteBuffer[0] == 0x32 && byteBuffer[1] == 0, true);

        foreach (var index in new[] { 3, -1, int.MaxValue })
            Check("fetch K1 shared mode at " + index,
                  Tavrelo.Fetch(index, "K1", true, directory, out name, out bytes,
                                out extra, out key, out shared),
                  Tavrelo.ResultBadIndex);

        // Nothing matches: 0 whatever the position, and no buffer written.
        var untouched = Enumerable.Repeat('#', Tavrelo.TextCapacity).ToArray();
        var untouchedBytes = Enumerable.Repeat((byte)'#', Tavrelo.TextCapacity).ToArray();
        var key0 = new char[Tavrelo.TextCapacity];
        "none".CopyTo(0, key0, 0, 4);
        int flag0 = 0;
        Check("raw fetch of no match at 5",
              Tavrelo.BdcGetOvPrinter(5, untouched, untouchedBytes, untouched, key0,
                                      ref flag0, directory), 0);
        Check("text buffers not written", untouched.All(c => c == '#'), true);
        Check("byte buffer not written", untouchedBytes.All(b => b == '#'), true);
        Check("flag not written", flag0, 0);
    }

    // Every text holds at most 259 units, its UTF-8 form at most 259 bytes,
    // the byte text at most 259 bytes: one more is refused, and a full
    // field comes back whole in the 260-unit buffers.
    static void TextCapacityBoundaries()
    {
        string directory = NewDirectory();
        string longest = new string('n', 259);
        string threeByteLongest = new string('\u20ac', 86);
        byte[] longestBytes = Enumerable.Repeat((byte)0xE9, 259).ToArray();
        Check("259-unit name, key and extra",
              Add(longest, longestBytes, threeByteLongest, longest, 0, directory), 0);

        var refused = new[]
        {
            Tuple.Create("260-unit name", new string('n', 260), new byte[0], "", Office),
            Tuple.Create("260-byte byte text", "n",
                         Enumerable.Repeat((byte)0x41, 260).ToArray(), "", Office),
            Tuple.Create("87 euro signs (261 bytes)", "n", new byte[0],
                         new string('\u20ac', 87), Office),
            Tuple.Create("260-unit key", "n", new byte[0], "", new string('k', 260)),
            Tuple.Create("line feed in a name", "a\nb", new byte[0], "", Office),
            Tuple.Create("unpaired surrogate", "a\ud800", new byte[0], "", Office),
            Tuple.Create("0x1A byte", "n", new byte[] { 0x1A }, "", Office),
        };
        foreach (var text in refused)
            Check(text.Item1,
                  Add(text.Item2, text.Item3, text.Item4, text.Item5, 0, directory),
                  Tavrelo.ResultBadArgument);
        Check("only the fitting entry was stored",
              Tavrelo.BdcGetOvPrinterNum(longest, 1, directory), 1);

        string name, extra, key;
        byte[] bytes;
        bool shared;
        Check("fetch by the 259-unit key", Tavrelo.Fetch(0, longest, false, directory,
              out name, out bytes, out extra, out key, out shared), 1);
        Check("259-unit name back", name, longest);
        Check("86 euro signs back", extra, threeByteLongest);
        CheckBytes("259 bytes back", bytes, longestBytes);
        // A query key that leaves no room for the terminating zero.
        Check("fetch by a 260-unit key", Tavrelo.Fetch(0, longest + "n", false, directory,
              out name, out bytes, out extra, out key, out shared),
              Tavrelo.ResultBadArgument);
    }

    static void NullTextsAreBadArguments()
    {
        string directory = NewDirectory();
        Check("null name", Tavrelo.BdcSetOvPrinter(null, Tavrelo.ByteText(new byte[0]),
              "", Office, 0, directory), Tavrelo.ResultBadArgument);
        Check("null byte text", Tavrelo.BdcSetOvPrinter("a", null, "", Office, 0,
              directory), Tavrelo.ResultBadArgument);
        Check("null directory", Tavrelo.BdcGetOvPrinterNum(Office, 0, null),
              Tavrelo.ResultBadArgument);
        Check("nothing was created",
              File.Exists(Path.Combine(directory, "mlovrtq.dat")), false);
    }

    static void DeleteCountsAndKeepsTheRest()
    {
        string directory = NewDirectory();
        foreach (var entry in new[] { Tuple.Create(NonAsciiName, Office),
                                      Tuple.Create(NonAsciiName, Office),
                                      Tuple.Create(NonAsciiName, "home"),
                                      Tuple.Create("other", Office) })
            Check("add " + entry, Add(entry.Item1, new byte[0], "", entry.Item2, 0,
                                      directory), 0);
        Check("delete with the name in other case",
              Tavrelo.BdcDeleteOvPrinter(NonAsciiName.ToUpperInvariant(), Office,
                                         directory), 0);
        Check("delete both identical entries",
              Tavrelo.BdcDeleteOvPrinter(NonAsciiName, Office, directory), 2);
        Check("delete again", Tavrelo.BdcDeleteOvPrinter(NonAsciiName, Office, directory),
              0);
        Check("office keeps the other name", Tavrelo.BdcGetOvPrinterNum(Office, 0,
              directory), 1);
        Check("home keeps the same name", Tavrelo.BdcGetOvPrinterNum("home", 0,
              directory), 1);
        Check("delete the rest", Tavrelo.BdcDeleteOvPrinter("other", Office, directory)
              + Tavrelo.BdcDeleteOvPrinter(NonAsciiName, "home", directory), 2);
        Check("an emptied file stays, with 0 entries",
              Tavrelo.BdcGetOvPrinterNum(Office, 1, directory), 0);
        Check("and 0 bytes",
              new FileInfo(Path.Combine(directory, "mlovrtq.dat")).Length, 0L);
    }

    static void RemoveFileThenNoFile()
    {
        string directory = NewDirectory();
        Check("add", Add("a", new byte[0], "", Office, 0, directory), 0);
        // Trailing separators name the same directory.
        Check("remove", Tavrelo.BdcDeleteOvRTQFile(directory + "//"), Tavrelo.ResultOk);
        Check("the file is gone", File.Exists(Path.Combine(directory, "mlovrtq.dat")),
              false);
        Check("the directory stays", Directory.Exists(directory), true);
        Check("count after removal", Tavrelo.BdcGetOvPrinterNum(Office, 0, directory),
              Tavrelo.ResultNoFile);
        Check("remove again", Tavrelo.BdcDeleteOvRTQFile(directory), Tavrelo.ResultNoFile);
    }
}
