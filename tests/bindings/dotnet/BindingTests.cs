// The .NET binding against the built library, compiled into one program
// with bindings/dotnet/QXEncodeCli.cs (so that NativeMethods is reachable)
// and run by tests/bindings/bindings.bats:
//
//   BindingTests.exe replay CALLS      the golden calls through NativeMethods,
//                                      NativeMethodsStdcall and QX (lines for
//                                      tests/bindings/golden_replay.py)
//   BindingTests.exe helpers           the size helpers' table (tests/bindings/helpers.c)
//   BindingTests.exe guarantees CALLS  the guarantee table's binding rows through QX
//                                      (lines for tests/bindings/guarantee_calls.py)
//   BindingTests.exe case NAME [ARGS]  one behaviour; exit 0 when it holds
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using QXEncodeCli;

internal static class BindingTests
{
    private const byte Sentinel = 0xA5;
    private const int Guard = 8;

    private static int Main(string[] args)
    {
        try
        {
            if (args.Length == 2 && args[0] == "replay") return Replay(args[1]);
            if (args.Length == 1 && args[0] == "helpers") return Helpers();
            if (args.Length == 2 && args[0] == "guarantees") return Guarantees(args[1]);
            if (args.Length >= 2 && args[0] == "case" && Cases.ContainsKey(args[1]))
            {
                Cases[args[1]](args.Skip(2).ToArray());
                Console.WriteLine("ok " + args[1]);
                return 0;
            }
        }
        catch (Failure e)
        {
            Console.WriteLine("FAILED: " + e.Message);
            return 1;
        }
        Console.Error.WriteLine("usage: BindingTests.exe replay CALLS | helpers | case NAME " +
                                "(" + string.Join(", ", Cases.Keys) + ")");
        return 2;
    }

    private sealed class Failure : Exception
    {
        public Failure(string message) : base(message)
        {
        }
    }

    private static void Expect(bool condition, string what)
    {
        if (!condition) throw new Failure(what);
    }

    // Runs `call`, which must throw a T whose message contains `words`.
    private static T Throws<T>(string what, Action call, string words = "") where T : Exception
    {
        try
        {
            call();
        }
        catch (T e)
        {
            Expect(e.Message.Contains(words), what + ": message \"" + e.Message + "\" lacks \"" +
                   words + "\"");
            return e;
        }
        catch (Exception e)
        {
            throw new Failure(what + ": threw " + e.GetType().Name + " (" + e.Message + "), not " +
                              typeof(T).Name);
        }
        throw new Failure(what + ": threw nothing, expected " + typeof(T).Name);
    }

    private static byte[] Ascii(string s)
    {
        return Encoding.ASCII.GetBytes(s);
    }

    private static string Text(byte[] bytes)
    {
        return Encoding.ASCII.GetString(bytes);
    }

    private static string Hex(byte[] bytes, int count)
    {
        var s = new StringBuilder(":");
        for (int i = 0; i < count; ++i) s.Append(bytes[i].ToString("x2"));
        return s.ToString();
    }

    private static byte[] Field(string word)
    {
        if (word == "-") return null;
        var bytes = new byte[(word.Length - 1) / 2];
        for (int i = 0; i < bytes.Length; ++i)
            bytes[i] = Convert.ToByte(word.Substring(1 + 2 * i, 2), 16);
        return bytes;
    }

    // As the C hosts pass them: the bytes and a closing 0.
    private static byte[] WithNul(byte[] data)
    {
        if (data == null) return null;
        var copy = new byte[data.Length + 1];
        data.CopyTo(copy, 0);
        return copy;
    }

    private static int Length(byte[] data)
    {
        return data == null ? 0 : data.Length;
    }

    // ---- replay of the golden calls

    private sealed class Call
    {
        public string Export;
        public int Method, ToMethod, Capacity;
        public byte[] Input, Key, ToKey;
        public uint[] HsKey;
    }

    private static Call Parse(string line)
    {
        string[] w = line.Split(' ');
        var c = new Call
        {
            Export = w[0],
            Method = int.Parse(w[1]),
            ToMethod = w[2] == "-" ? 0 : int.Parse(w[2]),
            Capacity = int.Parse(w[3]),
            Input = Field(w[4]),
            Key = Field(w[5]),
            ToKey = Field(w[6]),
        };
        if (w[7] != "-") c.HsKey = w[7].Split(',').Select(uint.Parse).ToArray();
        return c;
    }

    private static int Replay(string path)
    {
        foreach (string line in File.ReadAllLines(path))
        {
            Call c = Parse(line);
            Console.WriteLine("cdecl " + Native(c, false));
            Console.WriteLine("stdcall " + Native(c, true));
            Console.WriteLine("wrapped " + Wrapped(c));
        }
        return 0;
    }

    private delegate int SingleExport(int method, byte[] input, int inputLength, byte[] output,
                                      int capacity, byte[] key, int keyLength);

    private static readonly Dictionary<string, SingleExport> CdeclExports =
        new Dictionary<string, SingleExport>
        {
            { "QXEncode", NativeMethods.QXEncode }, { "QXEncrypt", NativeMethods.QXEncrypt },
            { "QXDecrypt", NativeMethods.QXDecrypt },
            { "QXEncryptText", NativeMethods.QXEncryptText },
            { "QXDecryptText", NativeMethods.QXDecryptText },
        };

    private static readonly Dictionary<string, SingleExport> StdcallExports =
        new Dictionary<string, SingleExport>
        {
            { "QXEncode", NativeMethodsStdcall.QXEncode },
            { "QXEncrypt", NativeMethodsStdcall.QXEncrypt },
            { "QXDecrypt", NativeMethodsStdcall.QXDecrypt },
            { "QXEncryptText", NativeMethodsStdcall.QXEncryptText },
            { "QXDecryptText", NativeMethodsStdcall.QXDecryptText },
        };

    // One call through the declarations, as a C host makes it: the input and
    // keys with a closing 0, the output filled with the sentinel and guarded.
    private static string Native(Call c, bool stdcall)
    {
        byte[] input = WithNul(c.Input), key = WithNul(c.Key), toKey = WithNul(c.ToKey);
        int n = c.Input.Length, k = Length(c.Key), tk = Length(c.ToKey);
        var output = Enumerable.Repeat(Sentinel, c.Capacity + Guard).ToArray();
        int r, cap = c.Capacity, m = c.Method;
        SingleExport single;
        if ((stdcall ? StdcallExports : CdeclExports).TryGetValue(c.Export, out single))
            r = single(m, input, n, output, cap, key, k);
        else if (c.Export == "QXReEncode")
            r = stdcall
                ? NativeMethodsStdcall.QXReEncode(input, n, output, cap, m, key, k, c.ToMethod,
                                                  toKey, tk)
                : NativeMethods.QXReEncode(input, n, output, cap, m, key, k, c.ToMethod, toKey,
                                           tk);
        else if (c.Export == "QX2HsReEncode")
            r = stdcall ? NativeMethodsStdcall.QX2HsReEncode(input, n, output, cap, m, key, k)
                        : NativeMethods.QX2HsReEncode(input, n, output, cap, m, key, k);
        else if (c.Export == "QX2HsReEncodeExt")
            r = stdcall
                ? NativeMethodsStdcall.QX2HsReEncodeExt(input, n, output, cap, m, key, k, c.HsKey)
                : NativeMethods.QX2HsReEncodeExt(input, n, output, cap, m, key, k, c.HsKey);
        else
            throw new Failure("unknown export " + c.Export);
        bool intact = output.Skip(cap).All(b => b == Sentinel);
        return r + " " + Hex(output, cap) + " " + Hex(input, input.Length) + " " +
               (intact ? "intact" : "overrun");
    }

    // The same call through QX: its capacity from the ported helpers, then
    // what it gave, and whether the caller's arrays kept their bytes. An
    // empty key is QX.DefaultKey there.
    private static string Wrapped(Call c)
    {
        var m = (Method)c.Method;
        var to = (Method)c.ToMethod;
        byte[] key = c.Key != null && c.Key.Length == 0 ? QX.DefaultKey : c.Key;
        byte[] toKey = c.ToKey != null && c.ToKey.Length == 0 ? QX.DefaultKey : c.ToKey;
        byte[] input = (byte[])c.Input.Clone();
        byte[] keyBefore = c.Key == null ? null : (byte[])c.Key.Clone();
        long n = c.Method == (int)Method.LetterBlock && Array.IndexOf(c.Input, (byte)0) >= 0
            ? Array.IndexOf(c.Input, (byte)0) : c.Input.Length;
        // Per export: the helper that sizes the call, and the call.
        var calls = new Dictionary<string, KeyValuePair<long, Func<byte[]>>>
        {
            { "QXEncode", Pair(QX.EncodeCapacity(m, n), () => QX.Encode(m, input, key, false)) },
            { "QXEncrypt", Pair(QX.EncodeCapacity(m, n), () => QX.Encrypt(m, input, key, false)) },
            { "QXDecrypt", Pair(QX.DecodeCapacity(m, n), () => QX.Decrypt(m, input, key)) },
            { "QXEncryptText",
              Pair(QX.EncryptTextCapacity(m, n), () => QX.EncryptText(m, input, key, false)) },
            { "QXDecryptText",
              Pair(QX.DecryptTextCapacity(m, n), () => QX.DecryptText(m, input, key)) },
            { "QXReEncode",
              Pair(QX.ReEncodeCapacity(m, to, n),
                   () => QX.ReEncode(input, m, key, to, toKey, false)) },
            { "QX2HsReEncode",
              Pair(QX.HsCapacity(m, n), () => Ascii(QX.ToHs(input, m, key, null, false))) },
            { "QX2HsReEncodeExt",
              Pair(QX.HsCapacity(m, n), () => Ascii(QX.ToHs(input, m, key, c.HsKey, false))) },
        };
        long capacity = calls[c.Export].Key;
        Func<byte[]> call = calls[c.Export].Value;
        string outcome;
        try
        {
            byte[] produced = call();
            outcome = "ok " + Hex(produced, produced.Length);
        }
        catch (ArgumentOutOfRangeException)
        {
            return capacity + " range";
        }
        catch (QXException e)
        {
            outcome = "error " + e.Function + " " + e.ResultCode;
        }
        bool unchanged = input.SequenceEqual(c.Input) &&
                         (key == null || keyBefore == null || key.SequenceEqual(keyBefore));
        return capacity + " " + outcome + (unchanged ? " unchanged" : " changed");
    }

    private static KeyValuePair<long, Func<byte[]>> Pair(long capacity, Func<byte[]> call)
    {
        return new KeyValuePair<long, Func<byte[]>>(capacity, call);
    }

    // ---- the guarantee table: each value through QX as a host calls it (strict)

    private static int Guarantees(string path)
    {
        foreach (string line in File.ReadAllLines(path))
        {
            string[] w = line.Split(' ');
            Console.WriteLine(w[0] + " " + w[1] + " " + w[2] + " " + Guarantee(w));
        }
        return 0;
    }

    // w: ROW INDEX CALL METHOD TO-METHOD KEY TO-KEY STORED-METHOD STORED-KEY INPUT
    private static string Guarantee(string[] w)
    {
        var m = (Method)int.Parse(w[3]);
        var to = w[4] == "-" ? (Method)0 : (Method)int.Parse(w[4]);
        byte[] key = Field(w[5]), toKey = Field(w[6]), input = Field(w[9]);
        // The stored value is made outside the case: its failure is this program's.
        if (w[7] != "-") input = QX.Encode((Method)int.Parse(w[7]), input, Field(w[8]));
        var calls = new Dictionary<string, Func<byte[]>>
        {
            { "Encode", () => QX.Encode(m, input, key) },
            { "Encrypt", () => QX.Encrypt(m, input, key) },
            { "EncryptText", () => QX.EncryptText(m, input, key) },
            { "Decode", () => QX.Decode(m, input, key) },
            { "ReEncode", () => QX.ReEncode(input, m, key, to, toKey) },
            { "ToHs", () => Ascii(QX.ToHs(input, m, key)) },
        };
        try
        {
            byte[] produced = calls[w[2]]();
            return "ok " + Hex(produced, produced.Length);
        }
        catch (ArgumentException e)
        {
            return "refused ArgumentException " + OneLine(e.Message);
        }
        catch (QXException e)
        {
            return "refused QXException " + OneLine(e.Message);
        }
    }

    private static string OneLine(string message)
    {
        return message.Replace('\r', ' ').Replace('\n', ' ');
    }

    // ---- the size helpers, in the table that tests/bindings/helpers.c prints

    private static readonly long[] Lengths =
        Enumerable.Range(0, 71).Select(i => (long)i)
            .Concat(new[] { 1000L, 2147483647L, 4294967296L, 1099511627776L, -1L, -1099511627776L })
            .ToArray();

    private static int Helpers()
    {
        var table = new StringBuilder();
        var single = new Dictionary<string, Func<Method, long, long>>
        {
            { "EncodeCapacity", QX.EncodeCapacity },
            { "DecodedMax", QX.DecodedMax },
            { "DecodeCapacity", QX.DecodeCapacity },
            { "EncryptTextCapacity", QX.EncryptTextCapacity },
            { "DecryptTextCapacity", QX.DecryptTextCapacity },
            { "HsCapacity", QX.HsCapacity },
        };
        foreach (long n in Lengths)
            table.Append("Base64TextBytes " + n + " " + QX.Base64TextBytes(n) + "\n");
        foreach (var helper in single)
            for (int m = -1; m <= 8; ++m)
                foreach (long n in Lengths)
                    table.Append(helper.Key + " " + m + " " + n + " " +
                                 helper.Value((Method)m, n) + "\n");
        for (int from = -1; from <= 8; ++from)
            for (int to = -1; to <= 8; ++to)
                foreach (long n in Lengths)
                    table.Append("ReEncodeCapacity " + from + " " + to + " " + n + " " +
                                 QX.ReEncodeCapacity((Method)from, (Method)to, n) + "\n");
        table.Append("DigestBytes " + QX.DigestBytes + "\nHsFormBytes " + QX.HsFormBytes + "\n");
        Console.Out.Write(table.ToString());
        return 0;
    }

    // ---- behaviours

    private static readonly Dictionary<string, Action<string[]>> Cases =
        new Dictionary<string, Action<string[]>>
        {
            { "keys", a => Keys() },
            { "strict", a => Strict() },
            { "decode", a => Decode() },
            { "encodings", a => Encodings() },
            { "use-stdcall", a => UseStdcall() },
            { "convention", Convention },
        };

    private static void Keys()
    {
        byte[] value = Ascii("Passw0rd42");
        // The golden file's method-5 form under the empty key.
        Expect(QX.Encode(Method.LetterBlock, value, QX.DefaultKey).SequenceEqual(
                   Ascii("IAGAJFBLJMADAKBIFMDG")),
               "QX.DefaultKey gives the built-in key's form");
        Throws<ArgumentNullException>("a keyed method without a key",
            () => QX.Encode(Method.Des, value, null), "QX.DefaultKey");
        Throws<ArgumentException>("an empty key that is not QX.DefaultKey",
            () => QX.Encode(Method.Aes, value, new byte[0]), "QX.DefaultKey");
        Throws<ArgumentException>("a key for method 4, which takes none",
            () => QX.Encode(Method.Base64, value, Ascii("k")), "takes no key");
        Throws<ArgumentException>("a method-5 key with a 0 byte",
            () => QX.Encode(Method.LetterBlock, value, Ascii("ke\0y")), "0 byte");
        Throws<ArgumentException>("a method-6 key under 32 bytes with a 0 byte",
            () => QX.Encode(Method.KeyedCbc, value, Ascii("pa\0ss")), "0 byte");
        // From 32 bytes on, method 6 takes its key as bytes: a 0 byte counts.
        byte[] longKey = Ascii("abcdefghijklmnopqrstuvwxyz012345");
        byte[] zeroed = (byte[])longKey.Clone();
        zeroed[5] = 0;
        Expect(!QX.Encode(Method.KeyedCbc, value, zeroed).SequenceEqual(
                   QX.Encode(Method.KeyedCbc, value, longKey)),
               "a 32-byte method-6 key with a 0 byte is used whole");
        Throws<ArgumentOutOfRangeException>("method 0", () => QX.Encode((Method)0, value, null));
        Throws<ArgumentOutOfRangeException>("method 7", () => QX.ToHs(value, (Method)7, null));
        Throws<ArgumentException>("an Hs key of three words",
            () => QX.ToHs(Ascii("UA=="), Method.Base64, null, new uint[3]), "pair");
    }

    private static void Strict()
    {
        byte[] dashed = Ascii("ab-cd12345XYZ");
        Throws<ArgumentException>("method 5 with a character it drops",
            () => QX.Encode(Method.LetterBlock, dashed, Ascii("key")), "letters and digits");
        Throws<ArgumentException>("QXEncryptText's method 5 likewise",
            () => QX.EncryptText(Method.LetterBlock, dashed, Ascii("key")), "letters and digits");
        // The golden file's form of that value, which strict: false still gives.
        Expect(Text(QX.Encrypt(Method.LetterBlock, dashed, Ascii("key"), false)) ==
                   "ICMDMCCPEMAHIJAKLBKNIGEDNMDJEDADEPEDABOE",
               "strict: false encodes the legacy value");
        Throws<ArgumentException>("method 6 with a 0 byte",
            () => QX.Encode(Method.KeyedCbc, Ascii("ab\0c"), Ascii("pass")), "0 byte");
        byte[] cut = QX.Encode(Method.Base64, Ascii("ab\0cdefg"), null);
        Throws<ArgumentException>("an Hs password with a 0 byte among its first 8",
            () => QX.ToHs(cut, Method.Base64, null), "shorter one");
        Expect(QX.ToHs(cut, Method.Base64, null, null, false) ==
                   QX.ToHs(QX.Encode(Method.Base64, Ascii("ab"), null), Method.Base64, null),
               "strict: false gives the form of the password up to its 0 byte");
        byte[] late = QX.Encode(Method.Base64, Ascii("abcdefgh\0"), null);
        Expect(QX.ToHs(late, Method.Base64, null).Length == 24,
               "a 0 byte after the 8th is accepted");
    }

    private static void Decode()
    {
        byte[] value = Ascii("Passw0rd42Xy");
        var keys = new Dictionary<Method, byte[]>
        {
            { Method.Des, Ascii("k3y") }, { Method.Aes, Ascii("secret") }, { Method.Base64, null },
            { Method.LetterBlock, Ascii("key") }, { Method.KeyedCbc, Ascii("pass") },
        };
        foreach (var k in keys)
        {
            byte[] stored = QX.Encode(k.Key, value, k.Value);
            byte[] kept = (byte[])stored.Clone();
            Expect(QX.Decode(k.Key, stored, k.Value).SequenceEqual(value),
                   "Decode gives back " + k.Key);
            Expect(stored.SequenceEqual(kept), "Decode leaves the stored form of " + k.Key);
        }
        Expect(QX.Decode(Method.Base64, new byte[0], null).Length == 0,
               "Decode of the empty Base64 text is the empty value");
        Expect(QX.Decode(Method.KeyedCbc, QX.Encode(Method.KeyedCbc, new byte[0], Ascii("pass")),
                         Ascii("pass")).Length == 0,
               "method 6 gives back the empty value");
        var digest = Throws<QXException>("Decode of method 2",
            () => QX.Decode(Method.Digest, QX.Encode(Method.Digest, value, null), null),
            "ResultIrreversible");
        Expect(digest.ResultCode == QX.ResultIrreversible && digest.Function == "QXReEncode" &&
                   digest.Method == Method.Digest && digest.ToMethod == Method.Base64,
               "method 2's refusal names QXReEncode, Digest to Base64 and ResultIrreversible");
        var bad = Throws<QXException>("QXDecrypt of a 3-character Base64 text",
            () => QX.Decrypt(Method.Base64, Ascii("abc"), null), "QXDecrypt with method Base64");
        Expect(bad.ResultCode == QX.ResultError && bad.ToMethod == null,
               "ResultError, no to-method");
        // The text pair of methods 1 and 3: the caller's text stays as it was.
        byte[] cipher = QX.EncryptText(Method.Aes, value, Ascii("secret"));
        byte[] copy = (byte[])cipher.Clone();
        Expect(QX.DecryptText(Method.Aes, cipher, Ascii("secret")).SequenceEqual(value) &&
                   cipher.SequenceEqual(copy),
               "DecryptText decrypts a copy of the caller's text");
    }

    private static void Encodings()
    {
        Expect(Text(QX.Encode(Method.Base64, "s3cret", null, Encoding.UTF8)) ==
                   "czNjcmV0",
               "UTF-8 text gives the Base64 of its bytes");
        // UTF-16 is another value: its Base64 is that of the code units.
        Expect(Text(QX.Encode(Method.Base64, "s3cret", null, Encoding.Unicode)) ==
                   "cwAzAGMAcgBlAHQA",
               "UTF-16 text gives the Base64 of its code units");
        const string password = "p\u00e4ssw\u00f6rd \u20ac";
        byte[] stored = QX.Encode(Method.KeyedCbc, password, "cl\u00e9", Encoding.UTF8);
        Expect(stored.SequenceEqual(QX.Encode(Method.KeyedCbc, Encoding.UTF8.GetBytes(password),
                                              Encoding.UTF8.GetBytes("cl\u00e9"))),
               "the string overload is the byte[] call on the encoded text");
        Expect(QX.Decode(Method.KeyedCbc, stored, "cl\u00e9", Encoding.UTF8) == password,
               "Decode gives the text back in its encoding");
        byte[] des =
            QX.ReEncode(stored, Method.KeyedCbc, "cl\u00e9", Method.Des, "k3y", Encoding.UTF8);
        Expect(QX.Decrypt(Method.Des, des, "k3y", Encoding.UTF8) == password,
               "ReEncode's string overload");
        Expect(QX.ToHs(des, Method.Des, "k3y", Encoding.UTF8) ==
                   QX.ToHs(QX.Encode(Method.Base64, password, null, Encoding.UTF8),
                           Method.Base64, null),
               "ToHs's string overload");
        Throws<ArgumentNullException>("no Encoding",
            () => QX.Encode(Method.Base64, "x", null, null), "encoding");
        Throws<ArgumentException>("an empty text key",
            () => QX.Encode(Method.Des, "x", "", Encoding.UTF8), "QX.DefaultKey");
    }

    // The convention on a system with one: stdcall is refused with a message
    // at the first call, then cdecl is chosen once for good.
    private static void UseStdcall()
    {
        byte[] value = Ascii("s3cret");
        QX.UseStdcall = true;
        Throws<InvalidOperationException>("UseStdcall on the shared library",
            () => QX.Encode(Method.Base64, value, null), "C calling convention");
        QX.UseStdcall = false;
        Expect(Text(QX.Encode(Method.Base64, value, null)) == "czNjcmV0",
               "calls once the convention is the library's");
        Throws<InvalidOperationException>("a change after the first call",
            () => QX.UseStdcall = true, "cannot change");
        Expect(!QX.UseStdcall, "UseStdcall reads the convention in use");
    }

    // args: the cdecl DLL and the stdcall DLL. The record in each build's
    // version resource decides; a request against it is refused with a
    // message naming both; a file without a record takes the request only.
    private static void Convention(string[] args)
    {
        if (args.Length != 2) throw new Failure("convention needs the cdecl and the stdcall DLL");
        string cdecl = args[0], stdcall = args[1];
        Expect(QX.RecordedStdcall(cdecl) == false && QX.RecordedStdcall(stdcall) == true,
               "each build records its convention");
        Expect(!QX.ChooseFor(null, cdecl) && QX.ChooseFor(null, stdcall),
               "unrequested, the record decides");
        Expect(!QX.ChooseFor(false, cdecl) && QX.ChooseFor(true, stdcall),
               "a request that matches the record");
        Throws<InvalidOperationException>("stdcall requested of the cdecl build",
            () => QX.ChooseFor(true, cdecl),
            "is the cdecl build, but QX.UseStdcall asks for stdcall");
        Throws<InvalidOperationException>("cdecl requested of the stdcall build",
            () => QX.ChooseFor(false, stdcall),
            "is the stdcall build, but QX.UseStdcall asks for cdecl");
        // This program is a PE file too, with a version resource of its own.
        string unrecorded = typeof(BindingTests).Assembly.Location;
        Expect(QX.RecordedStdcall(unrecorded) == null, "a file without the record");
        Throws<InvalidOperationException>("no record and no request",
            () => QX.ChooseFor(null, unrecorded), "set QX.UseStdcall");
        Expect(QX.ChooseFor(true, unrecorded) && !QX.ChooseFor(false, unrecorded),
               "no record: the request decides");
    }
}
