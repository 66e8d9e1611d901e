// P/Invoke declarations of TAVRELO.DLL for C#: the five functions with their
// calling convention, text encodings and buffer sizes, and a fetch helper.
using System;
using System.Runtime.InteropServices;

public static class Tavrelo
{
    // Units of every text buffer, terminating zero included.
    public const int TextCapacity = 260;

    public const int ResultOk = 0;
    public const int ResultNoFile = -1;
    public const int ResultBadFile = -2;
    public const int ResultWriteFailed = -3;
    public const int ResultBadIndex = -4;
    public const int ResultBadArgument = -5;
    public const int ResultOutOfMemory = -6;

    // On Windows the DLL itself; Mono elsewhere maps the name to
    // libtavrelo.so.1 by the dllmap in dllmap.config. StdCall is the 32-bit
    // Windows convention; x86-64 has only one, so it changes nothing there.
    // CharSet.Unicode passes strings as UTF-16 on every platform, as the
    // header's tavrelo_char16 is.
    private const string Library = "TAVRELO.DLL";

    // byteText is stored byte for byte: pass its bytes with a trailing zero.
    [DllImport(Library, CallingConvention = CallingConvention.StdCall,
               CharSet = CharSet.Unicode, ExactSpelling = true)]
    public static extern int BdcSetOvPrinter(
        string name, byte[] byteText, string extraText, string groupKey,
        int shared, string directory);

    // groupKey and includeShared hold the query on entry and the found
    // entry's values on success. directory is 8-bit text in the ANSI code
    // page: no best-fit look-alikes, an error instead.
    [DllImport(Library, CallingConvention = CallingConvention.StdCall,
               CharSet = CharSet.Unicode, ExactSpelling = true,
               BestFitMapping = false, ThrowOnUnmappableChar = true)]
    public static extern int BdcGetOvPrinter(
        int index, [Out] char[] name, [Out] byte[] byteText,
        [Out] char[] extraText, [In, Out] char[] groupKey,
        ref int includeShared,
        [MarshalAs(UnmanagedType.LPStr)] string directory);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall,
               CharSet = CharSet.Unicode, ExactSpelling = true)]
    public static extern int BdcDeleteOvPrinter(
        string name, string groupKey, string directory);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall,
               CharSet = CharSet.Unicode, ExactSpelling = true)]
    public static extern int BdcGetOvPrinterNum(
        string groupKey, int includeShared, string directory);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall,
               CharSet = CharSet.Unicode, ExactSpelling = true)]
    public static extern int BdcDeleteOvRTQFile(string directory);

    // A zero-terminated byte text for BdcSetOvPrinter.
    public static byte[] ByteText(byte[] bytes)
    {
        var terminated = new byte[bytes.Length + 1];
        Array.Copy(bytes, terminated, bytes.Length);
        return terminated;
    }

    // The entry at `index` among the matches of (groupKey, includeShared);
    // the result is BdcGetOvPrinter's (index + 1 on success), or
    // ResultBadArgument for a key of TextCapacity units or more. The out
    // values are null (shared false) unless the result is positive.
    public static int Fetch(int index, string groupKey, bool includeShared,
                            string directory, out string name,
                            out byte[] byteText, out string extraText,
                            out string foundGroupKey, out bool shared)
    {
        var nameBuffer = new char[TextCapacity];
        var byteBuffer = new byte[TextCapacity];
        var extraBuffer = new char[TextCapacity];
        var keyBuffer = new char[TextCapacity];
        name = extraText = foundGroupKey = null;
        byteText = null;
        shared = false;
        // The key and its terminating zero must fit the buffer, or the
        // library would read past it. No stored key is that long, so such a
        // query is refused without a call.
        if (groupKey == null || groupKey.Length >= TextCapacity)
            return ResultBadArgument;
        groupKey.CopyTo(0, keyBuffer, 0, groupKey.Length);
        int sharedFlag = includeShared ? 1 : 0;
        int result = BdcGetOvPrinter(index, nameBuffer, byteBuffer,
                                     extraBuffer, keyBuffer, ref sharedFlag,
                                     directory);
        if (result <= 0)
            return result; // nothing was written
        name = Text(nameBuffer);
        byteText = new byte[Array.IndexOf(byteBuffer, (byte)0)];
        Array.Copy(byteBuffer, byteText, byteText.Length);
        extraText = Text(extraBuffer);
        foundGroupKey = Text(keyBuffer);
        shared = sharedFlag == 1;
        return result;
    }

    private static string Text(char[] buffer) =>
        new string(buffer, 0, Array.IndexOf(buffer, '\0'));
}

// Usage:
//   Tavrelo.BdcSetOvPrinter("Office laser", Tavrelo.ByteText(new byte[] { 0x50 }),
//                           "2nd floor", "office", 0, @"C:\ProgramData\Printers");
//   int count = Tavrelo.BdcGetOvPrinterNum("office", 0, @"C:\ProgramData\Printers");
//   for (int i = 0; i < count; ++i)
//       Tavrelo.Fetch(i, "office", false, @"C:\ProgramData\Printers", out var name,
//                     out var bytes, out var extra, out var key, out var shared);
