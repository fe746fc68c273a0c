{ QXEncodeCli for Delphi (2009 and later) and Free Pascal: the library's
  eight functions as the header declares them, its constants and size
  helpers, and thin wrappers over RawByteString.

  Windows: QXEncodeCli.dll, a 32-bit DLL, which only a Win32 program can
  load. The functions are declared stdcall, for the DLL built with
  QXENCODE_STDCALL; define QX_CDECL (-dQX_CDECL, or in the project's
  conditional defines) for the default cdecl build. Delphi's own default
  convention, register, fits neither. The DLL records its convention in its
  version resource: the wrappers compare it with the one compiled here before
  their first call, and QXCheckConvention does so for a program that calls
  the functions themselves. Elsewhere: libQXEncodeCli.so, in the C
  convention.

  Buffers are PAnsiChar, never PChar, which is PWideChar in Delphi 2009 and
  later and would hand the library UTF-16 code units. The wrappers take and
  give RawByteString, whose bytes pass unchanged whatever their code page,
  and which always carries the closing #0 that the library looks for where
  it reads text (method 5's input and key, method 6's input and a key under
  32 bytes). }
unit QXEncodeCli;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{$IFDEF WIN64}
  {$MESSAGE ERROR 'QXEncodeCli.dll is a 32-bit DLL: build the program for Win32'}
{$ENDIF}
{$IFNDEF MSWINDOWS}
  {$DEFINE QX_CDECL}
{$ENDIF}

interface

uses
  SysUtils;

const
{$IFDEF MSWINDOWS}
  QXLibrary = 'QXEncodeCli.dll';
{$ELSE}
  QXLibrary = 'libQXEncodeCli.so';
{$ENDIF}

  MethodDes = 1;         { DES over the whole buffer; raw bytes as long as the input }
  MethodDigest = 2;      { one-way 16-byte digest, raw bytes; cannot be decoded }
  MethodAes = 3;         { AES over the whole buffer; raw bytes as long as the input }
  MethodBase64 = 4;      { Base64 text }
  MethodLetterBlock = 5; { 20 capital letters per 10 characters of an alphanumeric text }
  MethodKeyedCbc = 6;    { stretched key, digest, AES-256-CBC, Base64 text }

  ResultError = -1;
  ResultIrreversible = -10000;

  QX_DIGEST_BYTES = 16;
  QX_HS_FORM_BYTES = 25; { 24 digits and a NUL }

type
  { An Hs key pair: the first word, then the second, in native byte order. }
  TQXHsKey = array[0..1] of Cardinal;

  { A key for the wrappers: QXKey(bytes), QXBuiltInKey for the library's
    built-in one (keys are never empty by accident), QXNoKey for methods 2
    and 4. }
  TQXKeyKind = (qkNone, qkBuiltIn, qkGiven);
  TQXKey = record
    Kind: TQXKeyKind;
    Bytes: RawByteString;
  end;

{ The exports. Integer is 32 bits in both compilers, as int32_t. }
function QXEncode(method: Integer; input: PAnsiChar; inputLength: Integer; output: PAnsiChar;
  capacity: Integer; key: PAnsiChar; keyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
function QXEncrypt(method: Integer; input: PAnsiChar; inputLength: Integer; output: PAnsiChar;
  capacity: Integer; key: PAnsiChar; keyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
function QXDecrypt(method: Integer; input: PAnsiChar; inputLength: Integer; output: PAnsiChar;
  capacity: Integer; key: PAnsiChar; keyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
function QXEncryptText(method: Integer; input: PAnsiChar; inputLength: Integer;
  output: PAnsiChar; capacity: Integer; key: PAnsiChar; keyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
{ Methods 1 and 3 decode the Base64 text in `input` in place. }
function QXDecryptText(method: Integer; input: PAnsiChar; inputLength: Integer;
  output: PAnsiChar; capacity: Integer; key: PAnsiChar; keyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
function QXReEncode(input: PAnsiChar; inputLength: Integer; output: PAnsiChar;
  capacity: Integer; fromMethod: Integer; fromKey: PAnsiChar; fromKeyLength: Integer;
  toMethod: Integer; toKey: PAnsiChar; toKeyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
function QX2HsReEncode(input: PAnsiChar; inputLength: Integer; output: PAnsiChar;
  capacity: Integer; method: Integer; key: PAnsiChar; keyLength: Integer): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;
{ hsKey: nil for the built-in pair, or the address of a TQXHsKey. }
function QX2HsReEncodeExt(input: PAnsiChar; inputLength: Integer; output: PAnsiChar;
  capacity: Integer; method: Integer; key: PAnsiChar; keyLength: Integer;
  hsKey: PCardinal): Integer;
  {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF}; external QXLibrary;

{ The header's size helpers, in 64 bits: capacities that make a call fit.
  n is the input length, and for method 5 the length of its text up to the
  NUL. A length below 0 counts as 0 and one above High(Integer) as
  High(Integer), as in the header, so that no helper overflows. }
function QXClampLength(n: Int64): Int64;
function QXBase64TextBytes(n: Int64): Int64;
function QXEncodeCapacity(method: Integer; n: Int64): Int64;      { QXEncode, QXEncrypt }
function QXDecodedMax(method: Integer; n: Int64): Int64;          { no NUL counted }
function QXDecodeCapacity(method: Integer; n: Int64): Int64;      { QXDecrypt }
function QXEncryptTextCapacity(method: Integer; n: Int64): Int64;
function QXDecryptTextCapacity(method: Integer; n: Int64): Int64; { the empty text needs 1 }
function QXReEncodeCapacity(fromMethod, toMethod: Integer; n: Int64): Int64;
function QXHsCapacity(method: Integer; n: Int64): Int64;

type
  { The library refused a call: Code is its negative result. }
  EQXError = class(Exception)
  private
    FFunctionName: string;
    FMethod: Integer;
    FCode: Integer;
  public
    constructor Create(const AFunctionName: string; AMethod, ACode: Integer);
    property FunctionName: string read FFunctionName;
    property Method: Integer read FMethod; { for QXReEncode, the method decoded from }
    property Code: Integer read FCode;
  end;

  { The DLL's calling convention is not the one this unit was compiled for. }
  EQXConvention = class(Exception);

{ 'cdecl' or 'stdcall' as the loaded QXEncodeCli.dll records it; '' where it
  records neither, and on other systems. }
function QXDllConvention: string;
{ Raises EQXConvention unless the DLL records the convention compiled here
  (a DLL without a record is taken as it is). }
procedure QXCheckConvention;

function QXKey(const Bytes: RawByteString): TQXKey;
function QXBuiltInKey: TQXKey;
function QXNoKey: TQXKey;

{ The wrappers: outputs sized by the helpers, exactly the counted bytes given
  back, the caller's strings never changed, a refusal raised as EQXError, an
  unknown method as EArgumentOutOfRangeException. Methods 1, 3, 5 and 6 take
  a key, QXBuiltInKey choosing the built-in one, and refuse an empty one
  (EArgumentException); methods 2 and 4 take QXNoKey (or QXBuiltInKey). A key
  that the library would read as text is refused when it holds a #0. With
  Checked, a value that the method cannot give back unchanged is refused
  (EArgumentException): for method 5 anything but ASCII letters and digits,
  for method 6 a #0. }
function Encode(Method: Integer; const Input: RawByteString; const Key: TQXKey;
  Checked: Boolean = True): RawByteString;
{ Methods 1, 3, 5 through QXDecrypt, 4 through QXDecryptText (the empty text
  gives the empty value), 6 through QXReEncode; method 2 raises EQXError with
  ResultIrreversible. }
function Decode(Method: Integer; const Stored: RawByteString;
  const Key: TQXKey): RawByteString;
function Encrypt(Method: Integer; const Input: RawByteString; const Key: TQXKey;
  Checked: Boolean = True): RawByteString;
function Decrypt(Method: Integer; const Stored: RawByteString;
  const Key: TQXKey): RawByteString;
function EncryptText(Method: Integer; const Input: RawByteString; const Key: TQXKey;
  Checked: Boolean = True): RawByteString;
{ The library decodes into its input: it is given a copy of Text. }
function DecryptText(Method: Integer; const Text: RawByteString;
  const Key: TQXKey): RawByteString;
{ With Checked, a value that ToMethod cannot give back unchanged is refused
  (EArgumentException), as Encode refuses it. }
function ReEncode(const Stored: RawByteString; FromMethod: Integer;
  const FromKey: TQXKey; ToMethod: Integer; const ToKey: TQXKey;
  Checked: Boolean = True): RawByteString;
{ The 24 digits of the Hs form under the built-in pair. With Checked, a
  password with a #0 among its first 8 bytes, whose form would be that of a
  shorter password, is refused. }
function ToHs(const Stored: RawByteString; Method: Integer; const Key: TQXKey;
  Checked: Boolean = True): RawByteString; overload;
function ToHs(const Stored: RawByteString; Method: Integer; const Key: TQXKey;
  const HsKey: TQXHsKey; Checked: Boolean = True): RawByteString; overload;

implementation

const
  HsDigits = 24;
  CbcByteKey = 32; { method 6 reads a key shorter than this as text }
{$IFDEF QX_CDECL}
  CompiledConvention = 'cdecl';
{$ELSE}
  CompiledConvention = 'stdcall';
{$ENDIF}
  ConventionRecord = 'calling convention: ';

{ ---- size helpers }

function QXClampLength(n: Int64): Int64;
begin
  if n < 0 then Result := 0
  else if n > High(Integer) then Result := High(Integer)
  else Result := n;
end;

function QXBase64TextBytes(n: Int64): Int64;
begin
  n := QXClampLength(n);
  Result := 4 * ((n + 2) div 3) + 1;
end;

function QXEncodeCapacity(method: Integer; n: Int64): Int64;
begin
  n := QXClampLength(n);
  case method of
    MethodDes, MethodAes: Result := n;
    MethodDigest: Result := QX_DIGEST_BYTES;
    MethodBase64: Result := QXBase64TextBytes(n);
    MethodLetterBlock:
      if n > 0 then Result := 20 * ((n + 9) div 10) + 1 else Result := 20;
    MethodKeyedCbc:
      if n > 16 then Result := QXBase64TextBytes(n) else Result := QXBase64TextBytes(16);
  else
    Result := 0;
  end;
end;

function QXDecodedMax(method: Integer; n: Int64): Int64;
begin
  n := QXClampLength(n);
  case method of
    MethodDes, MethodAes: Result := n;
    MethodBase64, MethodKeyedCbc: Result := 3 * n div 4;
    MethodLetterBlock: Result := 10 * ((n + 19) div 20);
  else
    Result := 0;
  end;
end;

function QXDecodeCapacity(method: Integer; n: Int64): Int64;
begin
  n := QXClampLength(n);
  case method of
    MethodDes, MethodAes: Result := n;
    MethodBase64, MethodKeyedCbc: Result := QXDecodedMax(method, n) + 1;
    MethodLetterBlock:
      if n > 0 then Result := QXDecodedMax(method, n) + 1 else Result := 10;
  else
    Result := 0;
  end;
end;

function QXEncryptTextCapacity(method: Integer; n: Int64): Int64;
begin
  case method of
    MethodDes, MethodAes: Result := QXBase64TextBytes(n);
    MethodBase64, MethodLetterBlock: Result := QXEncodeCapacity(method, n);
  else
    Result := 0;
  end;
end;

function QXDecryptTextCapacity(method: Integer; n: Int64): Int64;
begin
  n := QXClampLength(n);
  case method of
    MethodDes, MethodAes:
      if n > 0 then Result := 3 * n div 4 else Result := 1;
    MethodBase64:
      if n > 0 then Result := QXDecodeCapacity(method, n) else Result := 1;
    MethodLetterBlock: Result := QXDecodeCapacity(method, n);
  else
    Result := 0;
  end;
end;

function QXReEncodeCapacity(fromMethod, toMethod: Integer; n: Int64): Int64;
var
  Encoded: Int64;
begin
  Result := QXDecodeCapacity(fromMethod, n);
  Encoded := QXEncodeCapacity(toMethod, QXDecodedMax(fromMethod, n));
  if Encoded > Result then Result := Encoded;
end;

function QXHsCapacity(method: Integer; n: Int64): Int64;
begin
  Result := QXDecodeCapacity(method, n);
  if Result < QX_HS_FORM_BYTES then Result := QX_HS_FORM_BYTES;
end;

{ ---- the convention record }

{$IFDEF MSWINDOWS}
type
  TQXTranslation = packed record
    Language, CodePage: Word;
  end;
  PQXTranslation = ^TQXTranslation;

{ Declared here, the same in both compilers' Windows units' stead. }
function GetModuleHandleW(moduleName: PWideChar): THandle; stdcall;
  external 'kernel32.dll' name 'GetModuleHandleW';
function GetModuleFileNameW(module: THandle; fileName: PWideChar; size: Cardinal): Cardinal;
  stdcall; external 'kernel32.dll' name 'GetModuleFileNameW';
function GetFileVersionInfoSizeW(fileName: PWideChar; handle: PCardinal): Cardinal; stdcall;
  external 'version.dll' name 'GetFileVersionInfoSizeW';
function GetFileVersionInfoW(fileName: PWideChar; handle, size: Cardinal; data: Pointer): LongBool;
  stdcall; external 'version.dll' name 'GetFileVersionInfoW';
function VerQueryValueW(block: Pointer; subBlock: PWideChar; var buffer: Pointer;
  var size: Cardinal): LongBool; stdcall; external 'version.dll' name 'VerQueryValueW';

function LoadedDllPath: UnicodeString;
var
  Name: array[0..32767] of WideChar;
  Module: THandle;
  Length: Cardinal;
begin
  Result := '';
  Module := GetModuleHandleW(QXLibrary);
  if Module = 0 then Exit;
  Length := GetModuleFileNameW(Module, @Name[0], High(Name));
  if (Length > 0) and (Length < High(Name)) then SetString(Result, PWideChar(@Name[0]), Length);
end;

function QXDllConvention: string;
var
  Path, Query: UnicodeString;
  Info: array of Byte;
  Size, Ignored, ValueSize: Cardinal;
  Value: Pointer;
  Comments: string;
begin
  Result := '';
  Path := LoadedDllPath;
  if Path = '' then Exit;
  Size := GetFileVersionInfoSizeW(PWideChar(Path), @Ignored);
  if Size = 0 then Exit;
  SetLength(Info, Size);
  if not GetFileVersionInfoW(PWideChar(Path), 0, Size, @Info[0]) then Exit;
  if not VerQueryValueW(@Info[0], '\VarFileInfo\Translation', Value, ValueSize) or
     (ValueSize < SizeOf(TQXTranslation)) then Exit;
  Query := UnicodeString(Format('\StringFileInfo\%.4x%.4x\Comments',
    [PQXTranslation(Value)^.Language, PQXTranslation(Value)^.CodePage]));
  if not VerQueryValueW(@Info[0], PWideChar(Query), Value, ValueSize) then Exit;
  Comments := string(UnicodeString(PWideChar(Value)));
  if Comments = ConventionRecord + 'cdecl' then Result := 'cdecl'
  else if Comments = ConventionRecord + 'stdcall' then Result := 'stdcall';
end;
{$ELSE}
function QXDllConvention: string;
begin
  Result := '';
end;
{$ENDIF}

procedure QXCheckConvention;
var
  Recorded: string;
begin
  Recorded := QXDllConvention;
  if (Recorded <> '') and (Recorded <> CompiledConvention) then
    raise EQXConvention.Create(QXLibrary + ' is the ' + Recorded + ' build, but this program ' +
      'declares its functions ' + CompiledConvention + ' (QX_CDECL is ' +
      {$IFDEF QX_CDECL}'defined'{$ELSE}'not defined'{$ENDIF} +
      '): no call is made, since a call in the wrong convention corrupts the stack');
end;

var
  ConventionChecked: Boolean = False;

{ Once, before the first wrapper call; a second check at the same time is harmless. }
procedure EnsureConvention;
begin
  if ConventionChecked then Exit;
  QXCheckConvention;
  ConventionChecked := True;
end;

{ ---- the wrappers }

constructor EQXError.Create(const AFunctionName: string; AMethod, ACode: Integer);
var
  Name: string;
begin
  if ACode = ResultError then Name := 'ResultError'
  else if ACode = ResultIrreversible then Name := 'ResultIrreversible'
  else Name := 'result';
  inherited CreateFmt('%s with method %d failed with %s (%d)',
    [AFunctionName, AMethod, Name, ACode]);
  FFunctionName := AFunctionName;
  FMethod := AMethod;
  FCode := ACode;
end;

type
  TQXSingle = function(method: Integer; input: PAnsiChar; inputLength: Integer;
    output: PAnsiChar; capacity: Integer; key: PAnsiChar; keyLength: Integer): Integer;
    {$IFDEF QX_CDECL}cdecl{$ELSE}stdcall{$ENDIF};
  TQXRule = function(method: Integer; n: Int64): Int64;

procedure CheckMethod(Method: Integer);
begin
  if (Method < MethodDes) or (Method > MethodKeyedCbc) then
    raise EArgumentOutOfRangeException.CreateFmt('%d is not a method of the library', [Method]);
end;

function QXKey(const Bytes: RawByteString): TQXKey;
begin
  Result.Kind := qkGiven;
  Result.Bytes := Bytes;
end;

function QXBuiltInKey: TQXKey;
begin
  Result.Kind := qkBuiltIn;
  Result.Bytes := '';
end;

function QXNoKey: TQXKey;
begin
  Result.Kind := qkNone;
  Result.Bytes := '';
end;

{ The key pointer, to bytes with a closing #0: nil for the methods without a
  key, the empty key for the built-in one. }
function KeyArgument(Method: Integer; const Key: TQXKey): PAnsiChar;
begin
  if (Method = MethodDigest) or (Method = MethodBase64) then
  begin
    if Key.Kind = qkGiven then
      raise EArgumentException.CreateFmt('method %d takes no key (QXNoKey)', [Method]);
    Result := nil;
    Exit;
  end;
  if Key.Kind = qkNone then
    raise EArgumentException.CreateFmt('method %d needs a key; QXBuiltInKey is the built-in one',
      [Method]);
  if (Key.Kind = qkGiven) and (Key.Bytes = '') then
    raise EArgumentException.Create('an empty key is refused; QXBuiltInKey chooses the ' +
      'built-in one');
  if ((Method = MethodLetterBlock) or
      ((Method = MethodKeyedCbc) and (Length(Key.Bytes) < CbcByteKey))) and
     (Pos(#0, Key.Bytes) > 0) then
    raise EArgumentException.CreateFmt('method %d reads this key as text, which ends at its #0',
      [Method]);
  Result := PAnsiChar(Key.Bytes);
end;

procedure CheckValue(Method: Integer; const Value: RawByteString);
var
  I: Integer;
begin
  if Method = MethodLetterBlock then
  begin
    for I := 1 to Length(Value) do
      if not (Value[I] in ['0'..'9', 'A'..'Z', 'a'..'z']) then
        raise EArgumentException.Create('method 5 gives back only ASCII letters and digits: ' +
          'this value would not decode to itself (Checked = False encodes it anyway)');
  end
  else if (Method = MethodKeyedCbc) and (Pos(#0, Value) > 0) then
    raise EArgumentException.Create('method 6 decodes up to the first #0: this value would ' +
      'not decode to itself (Checked = False encodes it anyway)');
end;

{ The length the size helpers take: method 5 reads its input up to the NUL. }
function Measured(Method: Integer; const Input: RawByteString): Int64;
begin
  Result := Length(Input);
  if (Method = MethodLetterBlock) and (Pos(#0, Input) > 0) then Result := Pos(#0, Input) - 1;
end;

{ An output buffer: never empty, so that a real address is passed. }
function Output(Capacity: Int64): RawByteString;
begin
  if Capacity > High(Integer) then
    raise EArgumentException.Create('the output would be larger than the library''s 32-bit ' +
      'capacities allow');
  if Capacity < 1 then SetLength(Result, 1) else SetLength(Result, Capacity);
end;

procedure Wipe(var Buffer: RawByteString);
begin
  if Buffer <> '' then FillChar(Buffer[1], Length(Buffer), 0);
end;

function Produced(const Buffer: RawByteString; Count: Integer): RawByteString;
begin
  Result := Copy(Buffer, 1, Count);
end;

function Single(Call: TQXSingle; const FunctionName: string; Rule: TQXRule; Method: Integer;
  const Input: RawByteString; const Key: TQXKey; Checked, InPlace: Boolean): RawByteString;
var
  Data, Buffer: RawByteString;
  K: PAnsiChar;
  Capacity, R: Integer;
begin
  CheckMethod(Method);
  if Checked then CheckValue(Method, Input);
  K := KeyArgument(Method, Key);
  EnsureConvention;
  Data := Input;
  if InPlace then
  begin
    { A copy of its own, with its own closing #0, for the library to decode into. }
    SetLength(Data, Length(Input));
    if Input <> '' then Move(Input[1], Data[1], Length(Input));
  end;
  Capacity := Rule(Method, Measured(Method, Input));
  Buffer := Output(Capacity);
  try
    R := Call(Method, PAnsiChar(Data), Length(Input), PAnsiChar(Buffer), Capacity, K,
      Length(Key.Bytes));
    if R < 0 then raise EQXError.Create(FunctionName, Method, R);
    Result := Produced(Buffer, R);
  finally
    Wipe(Buffer);
    if InPlace then Wipe(Data);
  end;
end;

function Encode(Method: Integer; const Input: RawByteString; const Key: TQXKey;
  Checked: Boolean): RawByteString;
begin
  Result := Single(QXEncode, 'QXEncode', QXEncodeCapacity, Method, Input, Key, Checked, False);
end;

function Decode(Method: Integer; const Stored: RawByteString;
  const Key: TQXKey): RawByteString;
var
  Text: RawByteString;
begin
  CheckMethod(Method);
  case Method of
    MethodBase64: Result := DecryptText(Method, Stored, Key);
    MethodDigest, MethodKeyedCbc:
      begin
        Text := ReEncode(Stored, Method, Key, MethodBase64, QXNoKey);
        try
          Result := DecryptText(MethodBase64, Text, QXNoKey);
        finally
          Wipe(Text);
        end;
      end;
  else
    Result := Decrypt(Method, Stored, Key);
  end;
end;

function Encrypt(Method: Integer; const Input: RawByteString; const Key: TQXKey;
  Checked: Boolean): RawByteString;
begin
  Result := Single(QXEncrypt, 'QXEncrypt', QXEncodeCapacity, Method, Input, Key, Checked, False);
end;

function Decrypt(Method: Integer; const Stored: RawByteString;
  const Key: TQXKey): RawByteString;
begin
  Result := Single(QXDecrypt, 'QXDecrypt', QXDecodeCapacity, Method, Stored, Key, False, False);
end;

function EncryptText(Method: Integer; const Input: RawByteString; const Key: TQXKey;
  Checked: Boolean): RawByteString;
begin
  Result := Single(QXEncryptText, 'QXEncryptText', QXEncryptTextCapacity, Method, Input, Key,
    Checked, False);
end;

function DecryptText(Method: Integer; const Text: RawByteString;
  const Key: TQXKey): RawByteString;
begin
  Result := Single(QXDecryptText, 'QXDecryptText', QXDecryptTextCapacity, Method, Text, Key,
    False, True);
end;

function ReEncode(const Stored: RawByteString; FromMethod: Integer;
  const FromKey: TQXKey; ToMethod: Integer; const ToKey: TQXKey;
  Checked: Boolean): RawByteString;
var
  Buffer, Value: RawByteString;
  FK, TK: PAnsiChar;
  Capacity, R: Integer;
begin
  CheckMethod(FromMethod);
  CheckMethod(ToMethod);
  FK := KeyArgument(FromMethod, FromKey);
  TK := KeyArgument(ToMethod, ToKey);
  EnsureConvention;
  Capacity := QXReEncodeCapacity(FromMethod, ToMethod, Measured(FromMethod, Stored));
  Buffer := Output(Capacity);
  try
    R := QXReEncode(PAnsiChar(Stored), Length(Stored), PAnsiChar(Buffer), Capacity, FromMethod,
      FK, Length(FromKey.Bytes), ToMethod, TK, Length(ToKey.Bytes));
    if R < 0 then raise EQXError.Create('QXReEncode', FromMethod, R);
    { The library encodes what it decoded: only methods 5 and 6 may lose some. }
    if Checked and ((ToMethod = MethodLetterBlock) or (ToMethod = MethodKeyedCbc)) then
    begin
      Value := Decode(FromMethod, Stored, FromKey);
      try
        CheckValue(ToMethod, Value);
      finally
        Wipe(Value);
      end;
    end;
    Result := Produced(Buffer, R);
  finally
    Wipe(Buffer);
  end;
end;

function HsForm(const Stored: RawByteString; Method: Integer; const Key: TQXKey;
  HsKey: PCardinal; Checked: Boolean): RawByteString;
var
  Buffer, Password: RawByteString;
  K: PAnsiChar;
  Capacity, R, Nul: Integer;
  FunctionName: string;
begin
  CheckMethod(Method);
  K := KeyArgument(Method, Key);
  EnsureConvention;
  Capacity := QXHsCapacity(Method, Measured(Method, Stored));
  Buffer := Output(Capacity);
  try
    if HsKey = nil then
    begin
      FunctionName := 'QX2HsReEncode';
      R := QX2HsReEncode(PAnsiChar(Stored), Length(Stored), PAnsiChar(Buffer), Capacity, Method,
        K, Length(Key.Bytes));
    end
    else
    begin
      FunctionName := 'QX2HsReEncodeExt';
      R := QX2HsReEncodeExt(PAnsiChar(Stored), Length(Stored), PAnsiChar(Buffer), Capacity,
        Method, K, Length(Key.Bytes), HsKey);
    end;
    if R < 0 then raise EQXError.Create(FunctionName, Method, R);
    { Methods 5 and 6 give back no #0; the others may. }
    if Checked and ((Method = MethodDes) or (Method = MethodAes) or (Method = MethodBase64)) then
    begin
      Password := Decode(Method, Stored, Key);
      try
        Nul := Pos(#0, Password);
        if (Nul > 0) and (Nul <= 8) then
          raise EArgumentException.Create('the Hs form reads a password up to its first #0: ' +
            'this password would give the form of a shorter one (Checked = False converts it ' +
            'anyway)');
      finally
        Wipe(Password);
      end;
    end;
    Result := Produced(Buffer, HsDigits);
  finally
    Wipe(Buffer);
  end;
end;

function ToHs(const Stored: RawByteString; Method: Integer; const Key: TQXKey;
  Checked: Boolean): RawByteString;
begin
  Result := HsForm(Stored, Method, Key, nil, Checked);
end;

function ToHs(const Stored: RawByteString; Method: Integer; const Key: TQXKey;
  const HsKey: TQXHsKey; Checked: Boolean): RawByteString;
var
  Pair: TQXHsKey;
begin
  Pair := HsKey;
  Result := HsForm(Stored, Method, Key, @Pair[0], Checked);
end;

end.
