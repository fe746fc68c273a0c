// QXEncodeCli for .NET: the library's eight functions as the header declares
// them (NativeMethods, NativeMethodsStdcall) and the calls a host uses (QX).
//
// One file in C# 7: compile it into the host (mcs from mono, or any .NET
// SDK). On Windows the library is QXEncodeCli.dll, a 32-bit DLL: only a
// 32-bit process can load it, so build the host for x86 (PlatformTarget x86,
// not AnyCPU or x64). Elsewhere the shared library of the same name is
// loaded (libQXEncodeCli.so; with mono a dllmap can name the file).
//
// The DLL comes in two builds, cdecl (the default) and stdcall, which differ
// only in their calling convention, and records which in its version
// resource (Comments: "calling convention: cdecl" or "calling convention:
// stdcall"). Before its first call on Windows, QX reads that record and calls
// through the matching declarations; QX.UseStdcall, set before then, states
// what the host expects, and a DLL that records the other convention is
// refused with a message instead of being called.
using System;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace QXEncodeCli
{
    /// <summary>The library's method codes.</summary>
    public enum Method
    {
        /// <summary>DES over the whole buffer; raw bytes as long as the input.</summary>
        Des = 1,
        /// <summary>One-way 16-byte digest, raw bytes; cannot be decoded.</summary>
        Digest = 2,
        /// <summary>AES over the whole buffer; raw bytes as long as the input.</summary>
        Aes = 3,
        /// <summary>Base64 text.</summary>
        Base64 = 4,
        /// <summary>20 capital letters per 10 characters of an alphanumeric text.</summary>
        LetterBlock = 5,
        /// <summary>Stretched key, digest, AES-256-CBC, Base64 text.</summary>
        KeyedCbc = 6,
    }

    // The eight exports in the C convention (the default DLL and every other
    // system's shared library), exactly as the header declares them: int32_t
    // as int, char buffers as byte[] (pinned for the call, not copied), the Hs
    // key pair as uint[]. The library reads some inputs and keys as text up to
    // a NUL, which a byte[] does not carry: QX appends it.
    internal static class NativeMethods
    {
        private const string Library = "QXEncodeCli";
        private const CallingConvention Convention = CallingConvention.Cdecl;

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXEncode(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXEncrypt(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXDecrypt(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXEncryptText(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        // Methods 1 and 3 decode the Base64 text in `input` in place.
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXDecryptText(int method, [In, Out] byte[] input,
            int inputLength, [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXReEncode(byte[] input, int inputLength, [Out] byte[] output,
            int capacity, int fromMethod, byte[] fromKey, int fromKeyLength, int toMethod,
            byte[] toKey, int toKeyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QX2HsReEncode(byte[] input, int inputLength,
            [Out] byte[] output, int capacity, int method, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QX2HsReEncodeExt(byte[] input, int inputLength,
            [Out] byte[] output, int capacity, int method, byte[] key, int keyLength,
            uint[] hsKey);
    }

    // The same eight for the DLL built with QXENCODE_STDCALL.
    internal static class NativeMethodsStdcall
    {
        private const string Library = "QXEncodeCli";
        private const CallingConvention Convention = CallingConvention.StdCall;

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXEncode(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXEncrypt(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXDecrypt(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXEncryptText(int method, byte[] input, int inputLength,
            [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXDecryptText(int method, [In, Out] byte[] input,
            int inputLength, [Out] byte[] output, int capacity, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QXReEncode(byte[] input, int inputLength, [Out] byte[] output,
            int capacity, int fromMethod, byte[] fromKey, int fromKeyLength, int toMethod,
            byte[] toKey, int toKeyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QX2HsReEncode(byte[] input, int inputLength,
            [Out] byte[] output, int capacity, int method, byte[] key, int keyLength);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int QX2HsReEncodeExt(byte[] input, int inputLength,
            [Out] byte[] output, int capacity, int method, byte[] key, int keyLength,
            uint[] hsKey);
    }

    // What finds the DLL that the imports above bind to (Windows only).
    internal static class Kernel32
    {
        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true,
            ExactSpelling = true)]
        internal static extern IntPtr LoadLibraryW(string fileName);

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true,
            ExactSpelling = true)]
        internal static extern uint GetModuleFileNameW(IntPtr module, [Out] char[] fileName,
            uint size);
    }

    /// <summary>
    /// The library refused a call: <see cref="ResultCode"/> is its negative
    /// result (<see cref="QX.ResultError"/>, or <see cref="QX.ResultIrreversible"/>
    /// when decoding was asked for the one-way method 2).
    /// </summary>
    public class QXException : Exception
    {
        public QXException(string function, Method method, int resultCode)
            : this(function, method, resultCode, null)
        {
        }

        /// <param name="toMethod">For a re-encoding, the method encoded to.</param>
        public QXException(string function, Method method, int resultCode, Method? toMethod)
            : base(Describe(function, method, resultCode, toMethod))
        {
            Function = function;
            Method = method;
            ResultCode = resultCode;
            ToMethod = toMethod;
        }

        /// <summary>The export that refused, e.g. "QXDecrypt".</summary>
        public string Function { get; }

        /// <summary>The method of the call; for a re-encoding, the one decoded from.</summary>
        public Method Method { get; }

        /// <summary>For a re-encoding, the method encoded to.</summary>
        public Method? ToMethod { get; }

        /// <summary>The library's result.</summary>
        public int ResultCode { get; }

        private static string Describe(string function, Method method, int code, Method? to)
        {
            string name = code == QX.ResultError ? "ResultError"
                : code == QX.ResultIrreversible ? "ResultIrreversible" : "result";
            string what = to.HasValue
                ? function + " from " + method + " to " + to.Value
                : function + " with method " + method;
            return what + " failed with " + name + " (" + code + ")";
        }
    }

    /// <summary>
    /// The library's operations for a host: every output sized by the header's
    /// rules, exactly the counted bytes given back (no closing NUL), the
    /// caller's arrays never changed, and a refusal thrown as
    /// <see cref="QXException"/>. Stored forms are byte[]; the text forms
    /// (methods 4, 5, 6 and the text pair) are ASCII. The string overloads take
    /// values and keys as text in the Encoding given.
    /// </summary>
    public static class QX
    {
        public const int ResultError = -1;
        public const int ResultIrreversible = -10000;
        /// <summary>Method 2's digest.</summary>
        public const int DigestBytes = 16;
        /// <summary>The Hs form: 24 digits and a NUL.</summary>
        public const int HsFormBytes = 25;

        /// <summary>
        /// Chooses the built-in key of a keyed method (methods 1, 3, 5, 6). Any
        /// other empty key is refused, so that it is only ever chosen on purpose.
        /// </summary>
        public static readonly byte[] DefaultKey = new byte[0];

        private const int HsDigits = 24;
        // Method 6 reads a key shorter than this as text up to its NUL.
        private const int CbcByteKey = 32;
        private const string DllFileName = "QXEncodeCli.dll";
        private const string ConventionRecord = "calling convention: ";

        // ---- size helpers: the header's, in 64 bits. n is the input length,
        // and for method 5 the length of its text up to the NUL.

        /// <summary>A length below 0 counts as 0 and one above int.MaxValue as
        /// int.MaxValue, as in the header, so that no helper overflows.</summary>
        public static long ClampLength(long n)
        {
            return n < 0 ? 0 : n > int.MaxValue ? int.MaxValue : n;
        }

        public static long Base64TextBytes(long n)
        {
            n = ClampLength(n);
            return 4 * ((n + 2) / 3) + 1;
        }

        /// <summary>QXEncode and QXEncrypt.</summary>
        public static long EncodeCapacity(Method method, long n)
        {
            n = ClampLength(n);
            switch (method)
            {
                case Method.Des:
                case Method.Aes:
                    return n;
                case Method.Digest:
                    return DigestBytes;
                case Method.Base64:
                    return Base64TextBytes(n);
                case Method.LetterBlock:
                    return n > 0 ? 20 * ((n + 9) / 10) + 1 : 20;
                case Method.KeyedCbc:
                    return Base64TextBytes(n > 16 ? n : 16);
                default:
                    return 0;
            }
        }

        /// <summary>The most bytes that decoding n input bytes can give, no NUL counted.</summary>
        public static long DecodedMax(Method method, long n)
        {
            n = ClampLength(n);
            switch (method)
            {
                case Method.Des:
                case Method.Aes:
                    return n;
                case Method.Base64:
                case Method.KeyedCbc:
                    return 3 * n / 4;
                case Method.LetterBlock:
                    return 10 * ((n + 19) / 20);
                default:
                    return 0;
            }
        }

        /// <summary>QXDecrypt, and the decoding step of QXReEncode and the Hs forms.</summary>
        public static long DecodeCapacity(Method method, long n)
        {
            n = ClampLength(n);
            switch (method)
            {
                case Method.Des:
                case Method.Aes:
                    return n;
                case Method.Base64:
                case Method.KeyedCbc:
                    return DecodedMax(method, n) + 1;
                case Method.LetterBlock:
                    return n > 0 ? DecodedMax(method, n) + 1 : 10;
                default:
                    return 0;
            }
        }

        /// <summary>QXEncryptText.</summary>
        public static long EncryptTextCapacity(Method method, long n)
        {
            if (method == Method.Des || method == Method.Aes) return Base64TextBytes(n);
            if (method == Method.Base64 || method == Method.LetterBlock)
                return EncodeCapacity(method, n);
            return 0;
        }

        /// <summary>QXDecryptText; the empty text needs 1.</summary>
        public static long DecryptTextCapacity(Method method, long n)
        {
            n = ClampLength(n);
            if (method == Method.Des || method == Method.Aes) return n > 0 ? 3 * n / 4 : 1;
            if (method == Method.Base64) return n > 0 ? DecodeCapacity(method, n) : 1;
            if (method == Method.LetterBlock) return DecodeCapacity(method, n);
            return 0;
        }

        /// <summary>QXReEncode: one buffer holds the decoded value, then its new form.</summary>
        public static long ReEncodeCapacity(Method fromMethod, Method toMethod, long n)
        {
            long decode = DecodeCapacity(fromMethod, n);
            long encode = EncodeCapacity(toMethod, DecodedMax(fromMethod, n));
            return decode > encode ? decode : encode;
        }

        /// <summary>QX2HsReEncode and QX2HsReEncodeExt: the decoded value, then the form.</summary>
        public static long HsCapacity(Method method, long n)
        {
            long decode = DecodeCapacity(method, n);
            return decode > HsFormBytes ? decode : HsFormBytes;
        }

        // ---- the calling convention, chosen once

        private const int NotChosen = 0, CdeclChosen = 1, StdcallChosen = 2;
        private static readonly object Gate = new object();
        private static bool? requested;
        private static volatile int chosen;

        /// <summary>
        /// The convention of the DLL: set it before the first call to state what
        /// the host expects. On Windows the DLL's own record decides, and a DLL
        /// that records the other convention is refused; a DLL without a record
        /// is called as set here, and refused when nothing is. Elsewhere there is
        /// one convention and only false is accepted. After the first call it reads the convention in use
        /// and cannot change.
        /// </summary>
        public static bool UseStdcall
        {
            get
            {
                lock (Gate)
                {
                    return chosen != NotChosen ? chosen == StdcallChosen : requested == true;
                }
            }
            set
            {
                lock (Gate)
                {
                    if (chosen != NotChosen && (chosen == StdcallChosen) != value)
                        throw new InvalidOperationException(
                            "the calling convention was chosen at the first call (" +
                            Name(chosen == StdcallChosen) + ") and cannot change");
                    requested = value;
                }
            }
        }

        private static bool Stdcall()
        {
            int c = chosen;
            if (c != NotChosen) return c == StdcallChosen;
            lock (Gate)
            {
                // A refusal leaves it unchosen: the host may set UseStdcall and try again.
                if (chosen == NotChosen) chosen = Choose(requested) ? StdcallChosen : CdeclChosen;
                return chosen == StdcallChosen;
            }
        }

        private static string Name(bool stdcall)
        {
            return stdcall ? "stdcall" : "cdecl";
        }

        private static bool Choose(bool? wanted)
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT)
            {
                if (wanted == true)
                    throw new InvalidOperationException(
                        "QX.UseStdcall applies to the 32-bit Windows DLL only: the shared " +
                        "library of this system has the C calling convention");
                return false;
            }
            if (IntPtr.Size != 4)
                throw new BadImageFormatException(
                    DllFileName + " is a 32-bit DLL, which a 64-bit process cannot load: " +
                    "build the host for x86");
            return ChooseFor(wanted, LoadedDllPath());
        }

        // The convention to call the DLL at `path` with: the one its version
        // resource records, which must be the one requested where the host set
        // one; without a record, the one requested.
        internal static bool ChooseFor(bool? wanted, string path)
        {
            bool? recorded = RecordedStdcall(path);
            if (!recorded.HasValue)
            {
                if (wanted.HasValue) return wanted.Value;
                throw new InvalidOperationException(
                    path + " does not record its calling convention in its version " +
                    "resource: set QX.UseStdcall to the convention it was built with");
            }
            if (wanted.HasValue && wanted.Value != recorded.Value)
                throw new InvalidOperationException(
                    path + " is the " + Name(recorded.Value) + " build, but QX.UseStdcall " +
                    "asks for " + Name(wanted.Value) + ": no call is made, since a call " +
                    "in the wrong convention corrupts the stack");
            return recorded.Value;
        }

        // True for stdcall, false for cdecl, null where the file records neither.
        internal static bool? RecordedStdcall(string path)
        {
            string comments = FileVersionInfo.GetVersionInfo(path).Comments;
            if (comments == ConventionRecord + "stdcall") return true;
            if (comments == ConventionRecord + "cdecl") return false;
            return null;
        }

        // Loads the DLL before any import is bound to it, from where the
        // imports look first (beside this assembly, then the system's search
        // order): the imports then bind to this same module.
        private static string LoadedDllPath()
        {
            string beside = null;
            string location = typeof(QX).Assembly.Location;
            if (!string.IsNullOrEmpty(location))
                beside = Path.Combine(Path.GetDirectoryName(location), DllFileName);
            IntPtr module = beside != null && File.Exists(beside)
                ? Kernel32.LoadLibraryW(beside)
                : Kernel32.LoadLibraryW(DllFileName);
            if (module == IntPtr.Zero)
                throw new DllNotFoundException("cannot load " + DllFileName + " (Windows error " +
                                               Marshal.GetLastWin32Error() + ")");
            var name = new char[32768];
            uint length = Kernel32.GetModuleFileNameW(module, name, (uint)name.Length);
            if (length == 0 || length >= name.Length)
                throw new DllNotFoundException("cannot find where " + DllFileName +
                                               " was loaded from");
            return new string(name, 0, (int)length);
        }

        // ---- the calls

        private enum Export { Encode, Encrypt, Decrypt, EncryptText, DecryptText }

        private static readonly string[] ExportNames =
        {
            "QXEncode", "QXEncrypt", "QXDecrypt", "QXEncryptText", "QXDecryptText",
        };

        private delegate int SingleExport(int method, byte[] input, int inputLength,
                                          byte[] output, int capacity, byte[] key, int keyLength);

        // Indexed by Export.
        private static readonly SingleExport[] CdeclExports =
        {
            NativeMethods.QXEncode, NativeMethods.QXEncrypt, NativeMethods.QXDecrypt,
            NativeMethods.QXEncryptText, NativeMethods.QXDecryptText,
        };

        private static readonly SingleExport[] StdcallExports =
        {
            NativeMethodsStdcall.QXEncode, NativeMethodsStdcall.QXEncrypt,
            NativeMethodsStdcall.QXDecrypt, NativeMethodsStdcall.QXEncryptText,
            NativeMethodsStdcall.QXDecryptText,
        };

        private static long CapacityFor(Export export, Method method, long n)
        {
            switch (export)
            {
                case Export.Encode:
                case Export.Encrypt:
                    return EncodeCapacity(method, n);
                case Export.Decrypt:
                    return DecodeCapacity(method, n);
                case Export.EncryptText:
                    return EncryptTextCapacity(method, n);
                default:
                    return DecryptTextCapacity(method, n);
            }
        }

        private static byte[] Single(Export export, Method method, byte[] input, byte[] key,
                                     bool strict)
        {
            CheckMethod(method, "method");
            if (input == null) throw new ArgumentNullException("input");
            if (strict) CheckValue(method, input);
            int keyLength;
            byte[] k = KeyArgument(method, key, "key", out keyLength);
            byte[] copy = Terminated(input);
            int capacity = Capacity(CapacityFor(export, method, Measured(method, input)));
            byte[] output = Output(capacity);
            try
            {
                SingleExport call = (Stdcall() ? StdcallExports : CdeclExports)[(int)export];
                int r = call((int)method, copy, input.Length, output, capacity, k, keyLength);
                if (r < 0) throw new QXException(ExportNames[(int)export], method, r);
                return Take(output, r);
            }
            finally
            {
                Wipe(output);
                Wipe(copy); // QXDecryptText leaves the decoded ciphertext in it
                Wipe(k);
            }
        }

        /// <summary>
        /// Encodes with any method (QXEncode). Methods 1, 3, 5 and 6 need a key
        /// (<see cref="DefaultKey"/> for the built-in one); 2 and 4 take none
        /// (null). With <paramref name="strict"/> a value that the method cannot
        /// give back unchanged is refused (ArgumentException): for method 5
        /// anything but ASCII letters and digits, for method 6 a 0 byte.
        /// </summary>
        public static byte[] Encode(Method method, byte[] input, byte[] key, bool strict = true)
        {
            return Single(Export.Encode, method, input, key, strict);
        }

        /// <summary>
        /// Decodes what <see cref="Encode"/> gave: methods 1, 3 and 5 through
        /// QXDecrypt, 4 through QXDecryptText (the empty text gives the empty
        /// value), 6 through QXReEncode into Base64. Method 2 cannot be decoded:
        /// QXException with <see cref="ResultIrreversible"/>.
        /// </summary>
        public static byte[] Decode(Method method, byte[] stored, byte[] key)
        {
            CheckMethod(method, "method");
            if (method == Method.Base64)
                return Single(Export.DecryptText, method, stored, key, false);
            if (method != Method.Digest && method != Method.KeyedCbc)
                return Single(Export.Decrypt, method, stored, key, false);
            byte[] text = ReEncode(stored, method, key, Method.Base64, null);
            try
            {
                return Single(Export.DecryptText, Method.Base64, text, null, false);
            }
            finally
            {
                Wipe(text);
            }
        }

        /// <summary>QXEncrypt: methods 1, 3, 4 and 5; the library refuses the others.</summary>
        public static byte[] Encrypt(Method method, byte[] input, byte[] key, bool strict = true)
        {
            return Single(Export.Encrypt, method, input, key, strict);
        }

        /// <summary>QXDecrypt, the inverse of Encrypt; the empty Base64 text is refused.</summary>
        public static byte[] Decrypt(Method method, byte[] stored, byte[] key)
        {
            return Single(Export.Decrypt, method, stored, key, false);
        }

        /// <summary>QXEncryptText: Base64 text of methods 1 and 3; 4 and 5 as Encrypt.</summary>
        public static byte[] EncryptText(Method method, byte[] input, byte[] key,
                                         bool strict = true)
        {
            return Single(Export.EncryptText, method, input, key, strict);
        }

        /// <summary>
        /// QXDecryptText: the inverse of <see cref="EncryptText"/>. The library
        /// decodes the text of methods 1 and 3 in its input buffer; it is given a
        /// copy, so <paramref name="text"/> is never changed.
        /// </summary>
        public static byte[] DecryptText(Method method, byte[] text, byte[] key)
        {
            return Single(Export.DecryptText, method, text, key, false);
        }

        /// <summary>
        /// QXReEncode: decodes <paramref name="stored"/> with one method and key
        /// and encodes the value with another, in one call. With
        /// <paramref name="strict"/> a value that the new method cannot give back
        /// unchanged is refused (ArgumentException), as <see cref="Encode"/>
        /// refuses it: for method 5 anything but ASCII letters and digits, for
        /// method 6 a 0 byte.
        /// </summary>
        public static byte[] ReEncode(byte[] stored, Method fromMethod, byte[] fromKey,
                                      Method toMethod, byte[] toKey, bool strict = true)
        {
            CheckMethod(fromMethod, "fromMethod");
            CheckMethod(toMethod, "toMethod");
            if (stored == null) throw new ArgumentNullException("stored");
            int fromLength, toLength;
            byte[] fk = KeyArgument(fromMethod, fromKey, "fromKey", out fromLength);
            byte[] tk = KeyArgument(toMethod, toKey, "toKey", out toLength);
            byte[] copy = Terminated(stored);
            int capacity =
                Capacity(ReEncodeCapacity(fromMethod, toMethod, Measured(fromMethod, stored)));
            byte[] output = Output(capacity);
            try
            {
                int from = (int)fromMethod, to = (int)toMethod, n = stored.Length;
                int r = Stdcall()
                    ? NativeMethodsStdcall.QXReEncode(copy, n, output, capacity, from, fk,
                                                      fromLength, to, tk, toLength)
                    : NativeMethods.QXReEncode(copy, n, output, capacity, from, fk, fromLength,
                                               to, tk, toLength);
                if (r < 0) throw new QXException("QXReEncode", fromMethod, r, toMethod);
                // The library encodes what it decoded: only methods 5 and 6 may lose some.
                if (strict && (toMethod == Method.LetterBlock || toMethod == Method.KeyedCbc))
                    CheckDecoded(fromMethod, stored, fromKey, toMethod);
                return Take(output, r);
            }
            finally
            {
                Wipe(output);
                Wipe(copy);
                Wipe(fk);
                Wipe(tk);
            }
        }

        /// <summary>
        /// The 24-digit Hs form of a stored password (QX2HsReEncode; with
        /// <paramref name="hsKey"/>, the pair {first, second}, QX2HsReEncodeExt).
        /// Only the first 8 characters count. The form reads the password up to
        /// a 0 byte: with <paramref name="strict"/> a password with one among its
        /// first 8 bytes is refused (ArgumentException) rather than given the
        /// form of a shorter one.
        /// </summary>
        public static string ToHs(byte[] stored, Method method, byte[] key, uint[] hsKey = null,
                                  bool strict = true)
        {
            CheckMethod(method, "method");
            if (stored == null) throw new ArgumentNullException("stored");
            if (hsKey != null && hsKey.Length != 2)
                throw new ArgumentException("the Hs key is a pair of words {first, second}",
                                            "hsKey");
            int keyLength;
            byte[] k = KeyArgument(method, key, "key", out keyLength);
            byte[] copy = Terminated(stored);
            int capacity = Capacity(HsCapacity(method, Measured(method, stored)));
            byte[] output = Output(capacity);
            try
            {
                int m = (int)method, n = stored.Length;
                string function = hsKey == null ? "QX2HsReEncode" : "QX2HsReEncodeExt";
                uint[] pair = hsKey == null ? null : (uint[])hsKey.Clone();
                int r;
                if (pair == null)
                    r = Stdcall()
                        ? NativeMethodsStdcall.QX2HsReEncode(copy, n, output, capacity, m, k,
                                                             keyLength)
                        : NativeMethods.QX2HsReEncode(copy, n, output, capacity, m, k, keyLength);
                else
                    r = Stdcall()
                        ? NativeMethodsStdcall.QX2HsReEncodeExt(copy, n, output, capacity, m, k,
                                                                keyLength, pair)
                        : NativeMethods.QX2HsReEncodeExt(copy, n, output, capacity, m, k,
                                                         keyLength, pair);
                if (r < 0) throw new QXException(function, method, r);
                // Methods 5 and 6 give back no 0 byte; the others may.
                if (strict &&
                    (method == Method.Des || method == Method.Aes || method == Method.Base64))
                    CheckHsPassword(method, stored, key);
                return Encoding.ASCII.GetString(output, 0, HsDigits);
            }
            finally
            {
                Wipe(output);
                Wipe(copy);
                Wipe(k);
            }
        }

        private static void CheckDecoded(Method method, byte[] stored, byte[] key, Method to)
        {
            byte[] value = Decode(method, stored, key);
            try
            {
                CheckValue(to, value);
            }
            finally
            {
                Wipe(value);
            }
        }

        private static void CheckHsPassword(Method method, byte[] stored, byte[] key)
        {
            byte[] password = Decode(method, stored, key);
            try
            {
                int nul = Array.IndexOf(password, (byte)0);
                if (nul >= 0 && nul < 8)
                    throw new ArgumentException(
                        "the Hs form reads a password up to its first 0 byte: this password " +
                        "would give the form of a shorter one (strict: false converts it anyway)",
                        "stored");
            }
            finally
            {
                Wipe(password);
            }
        }

        // ---- string overloads: values, plaintexts and keys as text in `encoding`

        public static byte[] Encode(Method method, string value, string key, Encoding encoding,
                                    bool strict = true)
        {
            return WithText(value, key, encoding, (v, k) => Encode(method, v, k, strict));
        }

        public static string Decode(Method method, byte[] stored, string key, Encoding encoding)
        {
            return ToText(KeyText(key, encoding), encoding, k => Decode(method, stored, k));
        }

        public static byte[] Encrypt(Method method, string value, string key, Encoding encoding,
                                     bool strict = true)
        {
            return WithText(value, key, encoding, (v, k) => Encrypt(method, v, k, strict));
        }

        public static string Decrypt(Method method, byte[] stored, string key, Encoding encoding)
        {
            return ToText(KeyText(key, encoding), encoding, k => Decrypt(method, stored, k));
        }

        public static byte[] EncryptText(Method method, string value, string key,
                                         Encoding encoding, bool strict = true)
        {
            return WithText(value, key, encoding, (v, k) => EncryptText(method, v, k, strict));
        }

        public static string DecryptText(Method method, byte[] text, string key, Encoding encoding)
        {
            return ToText(KeyText(key, encoding), encoding, k => DecryptText(method, text, k));
        }

        public static byte[] ReEncode(byte[] stored, Method fromMethod, string fromKey,
                                      Method toMethod, string toKey, Encoding encoding,
                                      bool strict = true)
        {
            return ReEncode(stored, fromMethod, KeyText(fromKey, encoding), toMethod,
                            KeyText(toKey, encoding), strict);
        }

        public static string ToHs(byte[] stored, Method method, string key, Encoding encoding,
                                  uint[] hsKey = null, bool strict = true)
        {
            return ToHs(stored, method, KeyText(key, encoding), hsKey, strict);
        }

        private static byte[] WithText(string value, string key, Encoding encoding,
                                       Func<byte[], byte[], byte[]> call)
        {
            if (value == null) throw new ArgumentNullException("value");
            byte[] k = KeyText(key, encoding);
            byte[] v = encoding.GetBytes(value);
            try
            {
                return call(v, k);
            }
            finally
            {
                Wipe(v);
                Wipe(k);
            }
        }

        private static string ToText(byte[] key, Encoding encoding, Func<byte[], byte[]> call)
        {
            byte[] plain = null;
            try
            {
                plain = call(key);
                return encoding.GetString(plain);
            }
            finally
            {
                Wipe(plain);
                Wipe(key);
            }
        }

        // An empty text key stays empty and is refused as such; the built-in
        // key is QX.DefaultKey, in the byte[] overloads.
        private static byte[] KeyText(string key, Encoding encoding)
        {
            if (encoding == null) throw new ArgumentNullException("encoding");
            return key == null ? null : encoding.GetBytes(key);
        }

        // ---- arguments

        private static void CheckMethod(Method method, string what)
        {
            if (method < Method.Des || method > Method.KeyedCbc)
                throw new ArgumentOutOfRangeException(what, method, "not a method of the library");
        }

        private static bool Keyed(Method method)
        {
            return method == Method.Des || method == Method.Aes || method == Method.LetterBlock ||
                   method == Method.KeyedCbc;
        }

        // The key and its length as the library takes them: a copy with a
        // closing 0, since methods 5 and 6 (under 32 bytes) read it as text.
        private static byte[] KeyArgument(Method method, byte[] key, string what, out int length)
        {
            length = 0;
            if (!Keyed(method))
            {
                if (key == null || ReferenceEquals(key, DefaultKey)) return null;
                throw new ArgumentException("method " + method + " takes no key", what);
            }
            if (key == null)
                throw new ArgumentNullException(
                    what, "method " + method + " needs a key; QX.DefaultKey is the built-in one");
            if (key.Length == 0 && !ReferenceEquals(key, DefaultKey))
                throw new ArgumentException(
                    "an empty key is refused; QX.DefaultKey chooses the built-in one", what);
            bool asText = method == Method.LetterBlock ||
                          (method == Method.KeyedCbc && key.Length < CbcByteKey);
            if (asText && Array.IndexOf(key, (byte)0) >= 0)
                throw new ArgumentException(
                    "method " + method + " reads this key as text, which ends at its 0 byte", what);
            length = key.Length;
            return Terminated(key);
        }

        private static void CheckValue(Method method, byte[] value)
        {
            if (method == Method.LetterBlock)
            {
                foreach (byte b in value)
                {
                    bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                                 (b >= 'a' && b <= 'z');
                    if (!alnum)
                        throw new ArgumentException(
                            "method LetterBlock gives back only ASCII letters and digits: this " +
                            "value would not decode to itself (strict: false encodes it anyway)",
                            "input");
                }
            }
            else if (method == Method.KeyedCbc && Array.IndexOf(value, (byte)0) >= 0)
            {
                throw new ArgumentException(
                    "method KeyedCbc decodes up to the first 0 byte: this value would not " +
                    "decode to itself (strict: false encodes it anyway)", "input");
            }
        }

        // The length the size helpers take: method 5 reads its input up to the NUL.
        private static long Measured(Method method, byte[] input)
        {
            if (method != Method.LetterBlock) return input.Length;
            int nul = Array.IndexOf(input, (byte)0);
            return nul >= 0 ? nul : input.Length;
        }

        // A copy with a closing 0: the library reads method 5's input and some
        // keys up to a NUL, and method 6's first input byte even when empty.
        private static byte[] Terminated(byte[] data)
        {
            var copy = new byte[data.Length + 1];
            Buffer.BlockCopy(data, 0, copy, 0, data.Length);
            return copy;
        }

        private static int Capacity(long capacity)
        {
            if (capacity > int.MaxValue)
                throw new ArgumentException(
                    "the output would be larger than the library's 32-bit capacities allow");
            return (int)capacity;
        }

        // Never empty, so that a real address is passed even where nothing is written.
        private static byte[] Output(int capacity)
        {
            return new byte[Math.Max(capacity, 1)];
        }

        private static byte[] Take(byte[] output, int count)
        {
            var result = new byte[count];
            Buffer.BlockCopy(output, 0, result, 0, count);
            return result;
        }

        private static void Wipe(byte[] buffer)
        {
            if (buffer != null) Array.Clear(buffer, 0, buffer.Length);
        }
    }
}
