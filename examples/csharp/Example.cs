// Uses the declarations of Tavrelo.cs: adds two entries to the entry file of
// a directory (the first argument, or a new temporary one), counts and
// fetches them in shared mode, deletes one and removes the file. Exit status
// 0 when every call gives what it should.
using System;
using System.IO;

public static class Example
{
    public static int Main(string[] arguments)
    {
        bool temporary = arguments.Length == 0;
        string directory = temporary
            ? Path.Combine(Path.GetTempPath(),
                           "tavrelo-example-" + Guid.NewGuid().ToString("N"))
            : arguments[0];
        Directory.CreateDirectory(directory);
        try
        {
            return Run(directory);
        }
        finally
        {
            if (temporary)
                Directory.Delete(directory, true);
        }
    }

    static int Run(string directory)
    {
        Tavrelo.BdcDeleteOvRTQFile(directory); // start afresh: -1 when there is none

        byte[] pcl = { 0x50, 0x43, 0x4c };
        int result = Tavrelo.BdcSetOvPrinter("Drucker B\u00fcro", Tavrelo.ByteText(pcl),
                                             "2. Stock", "office", 0, directory);
        if (result != Tavrelo.ResultOk)
            return Failed("BdcSetOvPrinter", result);
        byte[] hpgl = { 0x48, 0x50, 0x47, 0x4c };
        result = Tavrelo.BdcSetOvPrinter("Plotter", Tavrelo.ByteText(hpgl), "", "drawing",
                                         1, directory);
        if (result != Tavrelo.ResultOk)
            return Failed("BdcSetOvPrinter", result);

        // Shared mode: the office's entries and every shared one.
        int count = Tavrelo.BdcGetOvPrinterNum("office", 1, directory);
        if (count != 2)
            return Failed("BdcGetOvPrinterNum", count);
        for (int index = 0; index < count; ++index)
        {
            result = Tavrelo.Fetch(index, "office", true, directory, out var name,
                                   out var bytes, out var extra, out var key,
                                   out var shared);
            if (result != index + 1)
                return Failed("BdcGetOvPrinter", result);
            Console.WriteLine(index + ": " + name + " [" + BitConverter.ToString(bytes) +
                              "] group " + key + (shared ? " (shared)" : ""));
        }

        result = Tavrelo.BdcDeleteOvPrinter("Plotter", "drawing", directory);
        if (result != 1)
            return Failed("BdcDeleteOvPrinter", result);
        result = Tavrelo.BdcDeleteOvRTQFile(directory);
        if (result != Tavrelo.ResultOk)
            return Failed("BdcDeleteOvRTQFile", result);
        Console.WriteLine("done");
        return 0;
    }

    static int Failed(string function, int result)
    {
        Console.Error.WriteLine(function + " returned " + result);
        return 1;
    }
}
