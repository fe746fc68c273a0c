{ The Pascal unit against the built library (libQXEncodeCli.so, or under
  wine QXEncodeCli.dll beside the program), run by tests/bindings/bindings.bats:

    qxbindtest replay CALLS   the golden calls through the functions and the
                              wrappers (lines for tests/bindings/golden_replay.py)
    qxbindtest helpers        the size helpers' table (tests/bindings/helpers.c)
    qxbindtest guarantees CALLS  the guarantee table's binding rows through the
                              wrappers (lines for tests/bindings/guarantee_calls.py)
    qxbindtest case NAME      one behaviour; exit 0 when it holds }
program qxbindtest;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}

uses
  SysUtils, Classes, QXEncodeCli;

const
  Sentinel = #$A5;
  Guard = 8;

type
  EFailure = class(Exception);

procedure Expect(Condition: Boolean; const What: string);
begin
  if not Condition then raise EFailure.Create(What);
end;

function Hex(const Bytes: RawByteString; Count: Integer): string;
var
  I: Integer;
begin
  Result := ':';
  for I := 1 to Count do Result := Result + LowerCase(IntToHex(Ord(Bytes[I]), 2));
end;

function Field(const Word: string; out Bytes: RawByteString): Boolean;
var
  I: Integer;
begin
  Bytes := '';
  Result := Word <> '-';
  if not Result then Exit;
  SetLength(Bytes, (Length(Word) - 1) div 2);
  for I := 1 to Length(Bytes) do
    Bytes[I] := AnsiChar(StrToInt('$' + Copy(Word, 2 * I, 2)));
end;

{ A pointer to the bytes and a closing #0, or nil. }
function Arg(Present: Boolean; const Bytes: RawByteString): PAnsiChar;
begin
  if Present then Result := PAnsiChar(Bytes) else Result := nil;
end;

{ The wrappers' key for a field: none, the built-in one for the empty key. }
function WrapperKey(Present: Boolean; const Bytes: RawByteString): TQXKey;
begin
  if not Present then Result := QXNoKey
  else if Bytes = '' then Result := QXBuiltInKey
  else Result := QXKey(Bytes);
end;

{ A string of its own, so that a write through it would show. }
function Unique(const Bytes: RawByteString): RawByteString;
begin
  SetLength(Result, Length(Bytes));
  if Bytes <> '' then Move(Bytes[1], Result[1], Length(Bytes));
end;

{ ---- replay of the golden calls }

type
  TCall = record
    Export: string;
    Method, ToMethod, Capacity: Integer;
    Input, Key, ToKey: RawByteString;
    HasKey, HasToKey, HasHsKey: Boolean;
    HsKey: TQXHsKey;
  end;

function Parse(const Line: string): TCall;
var
  Words: TStringList;
  Comma: Integer;
begin
  Words := TStringList.Create;
  try
    Words.Delimiter := ' ';
    Words.StrictDelimiter := True;
    Words.DelimitedText := Line;
    Result.Export := Words[0];
    Result.Method := StrToInt(Words[1]);
    if Words[2] = '-' then Result.ToMethod := 0 else Result.ToMethod := StrToInt(Words[2]);
    Result.Capacity := StrToInt(Words[3]);
    Field(Words[4], Result.Input);
    Result.HasKey := Field(Words[5], Result.Key);
    Result.HasToKey := Field(Words[6], Result.ToKey);
    Result.HasHsKey := Words[7] <> '-';
    if Result.HasHsKey then
    begin
      Comma := Pos(',', Words[7]);
      Result.HsKey[0] := StrToInt64(Copy(Words[7], 1, Comma - 1));
      Result.HsKey[1] := StrToInt64(Copy(Words[7], Comma + 1, MaxInt));
    end;
  finally
    Words.Free;
  end;
end;

{ One call through the functions, as a C host makes it: the input with a
  closing #0, the output filled with the sentinel and guarded. }
function Direct(const C: TCall): string;
var
  Input, Output: RawByteString;
  Key, ToKey: PAnsiChar;
  R, N, I: Integer;
  Intact: Boolean;
begin
  N := Length(C.Input);
  Input := Unique(C.Input + #0);
  Key := Arg(C.HasKey, C.Key);
  ToKey := Arg(C.HasToKey, C.ToKey);
  SetLength(Output, C.Capacity + Guard);
  FillChar(Output[1], Length(Output), Ord(Sentinel));
  if C.Export = 'QXEncode' then
    R := QXEncode(C.Method, PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, Key, Length(C.Key))
  else if C.Export = 'QXEncrypt' then
    R := QXEncrypt(C.Method, PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, Key, Length(C.Key))
  else if C.Export = 'QXDecrypt' then
    R := QXDecrypt(C.Method, PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, Key, Length(C.Key))
  else if C.Export = 'QXEncryptText' then
    R := QXEncryptText(C.Method, PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, Key,
      Length(C.Key))
  else if C.Export = 'QXDecryptText' then
    R := QXDecryptText(C.Method, PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, Key,
      Length(C.Key))
  else if C.Export = 'QXReEncode' then
    R := QXReEncode(PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, C.Method, Key,
      Length(C.Key), C.ToMethod, ToKey, Length(C.ToKey))
  else if C.Export = 'QX2HsReEncode' then
    R := QX2HsReEncode(PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, C.Method, Key,
      Length(C.Key))
  else if C.HasHsKey then
    R := QX2HsReEncodeExt(PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, C.Method, Key,
      Length(C.Key), @C.HsKey[0])
  else
    R := QX2HsReEncodeExt(PAnsiChar(Input), N, PAnsiChar(Output), C.Capacity, C.Method, Key,
      Length(C.Key), nil);
  Intact := True;
  for I := C.Capacity + 1 to Length(Output) do Intact := Intact and (Output[I] = Sentinel);
  Result := IntToStr(R) + ' ' + Hex(Output, C.Capacity) + ' ' + Hex(Input, Length(Input));
  if Intact then Result := Result + ' intact' else Result := Result + ' overrun';
end;

{ The same call through the wrappers: the capacity the helpers give it,
  then what it gave, and whether the caller's strings kept their bytes. }
function Wrapped(const C: TCall): string;
var
  Input, Before, Produced: RawByteString;
  Key, ToKey: TQXKey;
  N, Capacity: Int64;
begin
  Key := WrapperKey(C.HasKey, C.Key);
  ToKey := WrapperKey(C.HasToKey, C.ToKey);
  Input := Unique(C.Input);
  Before := Unique(C.Input);
  N := Length(C.Input);
  if (C.Method = MethodLetterBlock) and (Pos(#0, C.Input) > 0) then N := Pos(#0, C.Input) - 1;
  if (C.Export = 'QXEncode') or (C.Export = 'QXEncrypt') then
    Capacity := QXEncodeCapacity(C.Method, N)
  else if C.Export = 'QXDecrypt' then Capacity := QXDecodeCapacity(C.Method, N)
  else if C.Export = 'QXEncryptText' then Capacity := QXEncryptTextCapacity(C.Method, N)
  else if C.Export = 'QXDecryptText' then Capacity := QXDecryptTextCapacity(C.Method, N)
  else if C.Export = 'QXReEncode' then Capacity := QXReEncodeCapacity(C.Method, C.ToMethod, N)
  else Capacity := QXHsCapacity(C.Method, N);
  Result := IntToStr(Capacity) + ' ';
  try
    if C.Export = 'QXEncode' then Produced := Encode(C.Method, Input, Key, False)
    else if C.Export = 'QXEncrypt' then Produced := Encrypt(C.Method, Input, Key, False)
    else if C.Export = 'QXDecrypt' then Produced := Decrypt(C.Method, Input, Key)
    else if C.Export = 'QXEncryptText' then Produced := EncryptText(C.Method, Input, Key, False)
    else if C.Export = 'QXDecryptText' then Produced := DecryptText(C.Method, Input, Key)
    else if C.Export = 'QXReEncode' then
      Produced := ReEncode(Input, C.Method, Key, C.ToMethod, ToKey, False)
    else if C.HasHsKey then Produced := ToHs(Input, C.Method, Key, C.HsKey, False)
    else Produced := ToHs(Input, C.Method, Key, False);
    Result := Result + 'ok ' + Hex(Produced, Length(Produced));
  except
    on E: EArgumentOutOfRangeException do
    begin
      Result := Result + 'range';
      Exit;
    end;
    on E: EQXError do Result := Result + 'error ' + E.FunctionName + ' ' + IntToStr(E.Code);
  end;
  if Input = Before then Result := Result + ' unchanged' else Result := Result + ' changed';
end;

procedure Replay(const Path: string);
var
  Lines: TStringList;
  I: Integer;
  C: TCall;
begin
  Lines := TStringList.Create;
  try
    Lines.LoadFromFile(Path);
    for I := 0 to Lines.Count - 1 do
    begin
      C := Parse(Lines[I]);
      WriteLn('external ', Direct(C));
      WriteLn('wrapped ', Wrapped(C));
    end;
  finally
    Lines.Free;
  end;
end;

{ ---- the guarantee table: each value through the wrappers as a host calls them (Checked) }

function KeyOf(const Word: string): TQXKey;
var
  Bytes: RawByteString;
begin
  if Field(Word, Bytes) then Result := QXKey(Bytes) else Result := QXNoKey;
end;

{ Words: ROW INDEX CALL METHOD TO-METHOD KEY TO-KEY STORED-METHOD STORED-KEY INPUT }
function Guarantee(Words: TStringList): string;
var
  Input, Produced: RawByteString;
  Call: string;
  Method, ToMethod: Integer;
  Key, ToKey: TQXKey;
begin
  Call := Words[2];
  Method := StrToInt(Words[3]);
  if Words[4] = '-' then ToMethod := 0 else ToMethod := StrToInt(Words[4]);
  Key := KeyOf(Words[5]);
  ToKey := KeyOf(Words[6]);
  Field(Words[9], Input);
  { The stored value is made outside the case: its failure is this program's. }
  if Words[7] <> '-' then Input := Encode(StrToInt(Words[7]), Input, KeyOf(Words[8]));
  try
    if Call = 'Encode' then Produced := Encode(Method, Input, Key)
    else if Call = 'Encrypt' then Produced := Encrypt(Method, Input, Key)
    else if Call = 'EncryptText' then Produced := EncryptText(Method, Input, Key)
    else if Call = 'Decode' then Produced := Decode(Method, Input, Key)
    else if Call = 'ReEncode' then Produced := ReEncode(Input, Method, Key, ToMethod, ToKey)
    else if Call = 'ToHs' then Produced := ToHs(Input, Method, Key)
    else raise EFailure.Create('unknown call ' + Call);
    Result := 'ok ' + Hex(Produced, Length(Produced));
  except
    on E: EArgumentException do Result := 'refused EArgumentException ' + E.Message;
    on E: EQXError do Result := 'refused EQXError ' + E.Message;
  end;
end;

procedure Guarantees(const Path: string);
var
  Lines, Words: TStringList;
  I: Integer;
begin
  Lines := TStringList.Create;
  Words := TStringList.Create;
  try
    Lines.LoadFromFile(Path);
    Words.Delimiter := ' ';
    Words.StrictDelimiter := True;
    for I := 0 to Lines.Count - 1 do
    begin
      Words.DelimitedText := Lines[I];
      WriteLn(Words[0], ' ', Words[1], ' ', Words[2], ' ', Guarantee(Words));
    end;
  finally
    Words.Free;
    Lines.Free;
  end;
end;

{ ---- the size helpers, in the table that tests/bindings/helpers.c prints }

procedure Helpers;
const
  Large: array[0..5] of Int64 = (1000, 2147483647, 4294967296, 1099511627776, -1, -1099511627776);
  Names: array[0..5] of string = ('EncodeCapacity', 'DecodedMax', 'DecodeCapacity',
    'EncryptTextCapacity', 'DecryptTextCapacity', 'HsCapacity');
var
  Lengths: array of Int64;
  I, H, M, T: Integer;
  V: Int64;
begin
  SetLength(Lengths, 71 + Length(Large));
  for I := 0 to 70 do Lengths[I] := I;
  for I := 0 to High(Large) do Lengths[71 + I] := Large[I];
  for I := 0 to High(Lengths) do
    WriteLn('Base64TextBytes ', Lengths[I], ' ', QXBase64TextBytes(Lengths[I]));
  for H := 0 to High(Names) do
    for M := -1 to 8 do
      for I := 0 to High(Lengths) do
      begin
        case H of
          0: V := QXEncodeCapacity(M, Lengths[I]);
          1: V := QXDecodedMax(M, Lengths[I]);
          2: V := QXDecodeCapacity(M, Lengths[I]);
          3: V := QXEncryptTextCapacity(M, Lengths[I]);
          4: V := QXDecryptTextCapacity(M, Lengths[I]);
        else
          V := QXHsCapacity(M, Lengths[I]);
        end;
        WriteLn(Names[H], ' ', M, ' ', Lengths[I], ' ', V);
      end;
  for M := -1 to 8 do
    for T := -1 to 8 do
      for I := 0 to High(Lengths) do
        WriteLn('ReEncodeCapacity ', M, ' ', T, ' ', Lengths[I], ' ',
          QXReEncodeCapacity(M, T, Lengths[I]));
  WriteLn('DigestBytes ', QX_DIGEST_BYTES);
  WriteLn('HsFormBytes ', QX_HS_FORM_BYTES);
end;

{ ---- behaviours }

{ Raises unless Call raises an exception of class E whose message holds Words. }
procedure Raises(const What: string; E: ExceptClass; const Words: string; Call: TProcedure);
begin
  try
    Call;
  except
    on X: Exception do
    begin
      Expect(X is E, What + ': raised ' + X.ClassName + ' (' + X.Message + '), not ' +
        E.ClassName);
      Expect(Pos(Words, X.Message) > 0, What + ': message "' + X.Message + '" lacks "' + Words +
        '"');
      Exit;
    end;
  end;
  raise EFailure.Create(What + ': raised nothing, expected ' + E.ClassName);
end;

procedure KeyForBase64; begin Encode(MethodBase64, 'x', QXKey('k')); end;
procedure NoKeyForDes; begin Encode(MethodDes, 'x', QXNoKey); end;
procedure EmptyKey; begin Encode(MethodAes, 'x', QXKey('')); end;
procedure NulInLetterKey; begin Encode(MethodLetterBlock, 'Passw0rd42', QXKey('ke'#0'y')); end;
procedure NulInShortCbcKey; begin Encode(MethodKeyedCbc, 'x', QXKey('pa'#0'ss')); end;
procedure MethodSeven; begin Encode(7, 'x', QXNoKey); end;
procedure DashedLetters; begin Encode(MethodLetterBlock, 'ab-cd12345XYZ', QXKey('key')); end;
procedure NulInCbcValue; begin Encode(MethodKeyedCbc, 'ab'#0'c', QXKey('pass')); end;
procedure DecodeDigest;
begin
  Decode(MethodDigest, Encode(MethodDigest, 'x', QXNoKey), QXNoKey);
end;
procedure ShortHsPassword;
begin
  ToHs(Encode(MethodBase64, 'ab'#0'cdefg', QXNoKey), MethodBase64, QXNoKey);
end;
procedure AnyCall; begin Encode(MethodBase64, 's3cret', QXNoKey); end;

procedure Keys;
begin
  { The golden file's method-5 form under the empty key. }
  Expect(Encode(MethodLetterBlock, 'Passw0rd42', QXBuiltInKey) = 'IAGAJFBLJMADAKBIFMDG',
    'QXBuiltInKey is the empty key');
  Raises('a key for method 4', EArgumentException, 'takes no key', KeyForBase64);
  Raises('no key for method 1', EArgumentException, 'needs a key', NoKeyForDes);
  Raises('an empty key', EArgumentException, 'QXBuiltInKey', EmptyKey);
  Raises('a method-5 key with a #0', EArgumentException, 'ends at its #0', NulInLetterKey);
  Raises('a method-6 key under 32 bytes with a #0', EArgumentException, 'ends at its #0',
    NulInShortCbcKey);
  Expect(Encode(MethodKeyedCbc, 'x', QXKey('abcde'#0'ghijklmnopqrstuvwxyz012345')) <>
    Encode(MethodKeyedCbc, 'x', QXKey('abcdefghijklmnopqrstuvwxyz012345')),
    'a 32-byte method-6 key with a #0 is used whole');
  Raises('method 7', EArgumentOutOfRangeException, 'not a method', MethodSeven);
end;

procedure Checked;
begin
  Raises('method 5 with a character it drops', EArgumentException, 'letters and digits',
    DashedLetters);
  Expect(Encode(MethodLetterBlock, 'ab-cd12345XYZ', QXKey('key'), False) =
    'ICMDMCCPEMAHIJAKLBKNIGEDNMDJEDADEPEDABOE', 'Checked = False encodes the legacy value');
  Raises('method 6 with a #0', EArgumentException, 'first #0', NulInCbcValue);
  Raises('an Hs password with a #0 among its first 8', EArgumentException, 'shorter one',
    ShortHsPassword);
  Expect(ToHs(Encode(MethodBase64, 'ab'#0'cdefg', QXNoKey), MethodBase64, QXNoKey, False) =
    ToHs(Encode(MethodBase64, 'ab', QXNoKey), MethodBase64, QXNoKey),
    'Checked = False gives the form of the password up to its #0');
end;

procedure DecodeEach;
const
  Methods: array[0..4] of Integer = (MethodDes, MethodAes, MethodBase64, MethodLetterBlock,
    MethodKeyedCbc);
  Keys: array[0..4] of RawByteString = ('k3y', 'secret', '', 'key', 'pass');
var
  I: Integer;
  Stored, Text, Kept: RawByteString;
begin
  for I := 0 to High(Methods) do
  begin
    Stored := Encode(Methods[I], 'Passw0rd42Xy', WrapperKey(Keys[I] <> '', Keys[I]));
    Expect(Decode(Methods[I], Stored, WrapperKey(Keys[I] <> '', Keys[I])) = 'Passw0rd42Xy',
      'Decode gives back method ' + IntToStr(Methods[I]));
  end;
  Expect(Decode(MethodBase64, '', QXNoKey) = '', 'the empty Base64 text is the empty value');
  try
    DecodeDigest;
    raise EFailure.Create('Decode of method 2 raised nothing');
  except
    on E: EQXError do
      Expect((E.Code = ResultIrreversible) and (E.FunctionName = 'QXReEncode') and
        (E.Method = MethodDigest),
        'method 2: ResultIrreversible from QXReEncode, not ' + E.Message);
  end;
  { The caller's text, which may share its bytes with other strings, stays. }
  Text := EncryptText(MethodDes, 'Passw0rd42Xy', QXKey('k3y'));
  Kept := Unique(Text);
  Expect(DecryptText(MethodDes, Text, QXKey('k3y')) = 'Passw0rd42Xy', 'DecryptText decrypts');
  Expect(Text = Kept, 'DecryptText leaves the caller''s text');
end;

{ The DLL records the convention this program was compiled for. }
procedure ConventionMatches;
begin
  Expect(QXDllConvention = {$IFDEF QX_CDECL}'cdecl'{$ELSE}'stdcall'{$ENDIF},
    'the DLL records ' + QXDllConvention);
  QXCheckConvention;
  Expect(Encode(MethodBase64, 's3cret', QXNoKey) = 'czNjcmV0', 'a call in the recorded convention');
end;

{ The DLL records the other convention: the first wrapper call is refused
  with a message, before anything is called. }
procedure ConventionRefused;
begin
  Raises('a wrapper call', EQXConvention, 'no call is made', AnyCall);
  Raises('a second one', EQXConvention,
    {$IFDEF QX_CDECL}'is the stdcall build'{$ELSE}'is the cdecl build'{$ENDIF}, AnyCall);
  try
    QXCheckConvention;
  except
    on E: EQXConvention do WriteLn('refused: ', E.Message);
  end;
end;

function RunCase(const Name: string): Boolean;
begin
  Result := True;
  if Name = 'keys' then Keys
  else if Name = 'checked' then Checked
  else if Name = 'decode' then DecodeEach
  else if Name = 'convention' then ConventionMatches
  else if Name = 'convention-refused' then ConventionRefused
  else Result := False;
end;

begin
  try
    if (ParamCount = 2) and (ParamStr(1) = 'replay') then Replay(ParamStr(2))
    else if (ParamCount = 1) and (ParamStr(1) = 'helpers') then Helpers
    else if (ParamCount = 2) and (ParamStr(1) = 'guarantees') then Guarantees(ParamStr(2))
    else if (ParamCount = 2) and (ParamStr(1) = 'case') and RunCase(ParamStr(2)) then
      WriteLn('ok ', ParamStr(2))
    else
    begin
      WriteLn(ErrOutput, 'usage: qxbindtest replay CALLS | helpers | guarantees CALLS | case NAME');
      ExitCode := 2;
    end;
  except
    on E: Exception do
    begin
      WriteLn('FAILED: ', E.ClassName, ': ', E.Message);
      ExitCode := 1;
    end;
  end;
end.
