"""``manage.py qxencode_import``: rewrites a column of raw legacy values in place.

    python manage.py qxencode_import --model auth.User --field password --method cbc
        [--format hex|base64] [--batch N] [--dry-run] [--lenient] [--binary-plaintexts]

Reversible forms (des, aes, base64, letters, cbc) are decoded with the key of
settings.QXENCODE_KEYS and written as Django's Argon2 hash, each checked
against its plaintext first; one-way forms (digest, hs) are wrapped as
``qx_digest$<hex>`` and ``qx_hs$<digits>``, for the hashers of this app to
upgrade at login. Rows go in primary-key order, in transactions of --batch
rows. Values already in Django's form (holding a "$", or unusable ones
starting with "!") and empty ones are left as they are, so a second run
changes nothing. When most plaintexts of a batch and the batches before it
are not text, the key or method is wrong: the batch is rolled back and the
command fails, as it does at a value it cannot convert; the message names the
row's primary key, never a value.
"""

from __future__ import annotations

import base64
import binascii
import re
from typing import Any, List, Optional, Tuple

from django.apps import apps  # type: ignore[import]
from django.contrib.auth.hashers import get_hasher  # type: ignore[import]
from django.core.management.base import BaseCommand, CommandError  # type: ignore[import]
from django.db import models, transaction  # type: ignore[import]

from qxencodecli import _api
from qxencodecli._errors import QXError, WrongKeyError
from qxencodecli._methods import FACTS, Method
from qxencodecli._text_check import TextCount, TextWindow
from qxencodecli.django import keys

METHODS = {FACTS[m].name: m for m in Method}
_HEX = re.compile(r"(?:[0-9a-fA-F]{2})*")
_HS_FORM = re.compile(r"[0-9]{24}")


class Refused(ValueError):
    """A value that cannot be converted; the message says why, never what it was."""


def _raw(text: str, form: str) -> bytes:
    if form == "hex":
        if not _HEX.fullmatch(text):
            raise Refused("not a hex value")
        return bytes.fromhex(text)
    try:
        data = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        raise Refused("not a Base64 value") from None
    if base64.b64encode(data).decode("ascii") != text:
        raise Refused("not a Base64 value")
    return data


class Converter:
    """The new value of one stored value."""

    def __init__(self, method: str, form: str, lenient: bool) -> None:
        self.name = method
        self.method = METHODS.get(method)
        self.form = form
        self.lenient = lenient
        self.key = keys.key_for(method) if self.method and FACTS[self.method].key_bytes else None
        try:
            self.argon2 = get_hasher("argon2")
        except ValueError:
            raise CommandError("PASSWORD_HASHERS holds no Argon2 hasher, which reversible "
                               "forms are written as") from None

    def convert(self, stored: str, count: Optional[TextCount]) -> str:
        if self.method is None:
            if not _HS_FORM.fullmatch(stored):
                raise Refused("not an Hs form of 24 digits")
            return f"qx_hs${stored}"
        value: Any = _raw(stored, self.form) if FACTS[self.method].raw else stored
        if self.method == Method.DIGEST:
            if len(value) != 16:
                raise Refused("not a digest of 16 bytes")
            return f"qx_digest${value.hex()}"
        plain = _api.decode(self.method, value, self.key, lenient=self.lenient, text_count=count)
        try:
            password = plain.decode("utf-8")
        except UnicodeDecodeError:
            raise Refused("the password is not UTF-8, which Django's passwords are") from None
        encoded = self.argon2.encode(password, self.argon2.salt())
        if not self.argon2.verify(password, encoded):
            raise Refused("the Argon2 hash does not verify its password: not written")
        return str(encoded)


class Command(BaseCommand):  # type: ignore[misc]
    help = (__doc__ or "").split("\n\n")[0]

    def add_arguments(self, parser: Any) -> None:
        parser.add_argument("--model", required=True, help="app_label.Model, e.g. auth.User")
        parser.add_argument("--field", required=True, help="the field holding the values")
        parser.add_argument("--method", required=True, choices=[*METHODS, "hs"])
        parser.add_argument("--format", choices=("hex", "base64"), default="hex",
                            help="form of the raw values of des, digest and aes")
        parser.add_argument("--batch", type=int, default=1000, help="rows per transaction")
        parser.add_argument("--dry-run", action="store_true",
                            help="convert and check every row, write nothing")
        parser.add_argument("--lenient", action="store_true",
                            help="read stored values that are not in their canonical form")
        parser.add_argument("--binary-plaintexts", action="store_true",
                            help="the passwords are not text: do not stop when most are not")

    def handle(self, *args: Any, **options: Any) -> None:
        if options["batch"] < 1:
            raise CommandError("--batch takes a whole number from 1 on")
        try:
            model = apps.get_model(options["model"])
        except (LookupError, ValueError) as error:
            raise CommandError(f"--model: {error}") from None
        field = self._field(model, options["field"])
        converter = Converter(options["method"], options["format"], options["lenient"])
        counts = self._run(model, field, converter, options)
        verb = "would be" if options["dry_run"] else "were"
        self.stdout.write(f"{counts[0]} values {verb} converted; {counts[1]} already in Django's "
                          f"form, {counts[2]} absent")

    @staticmethod
    def _field(model: Any, name: str) -> Any:
        try:
            field = model._meta.get_field(name)
        except Exception:
            raise CommandError(f"--field: {model._meta.label} has no field {name!r}") from None
        if not isinstance(field, (models.CharField, models.TextField)):
            raise CommandError(f"--field: {model._meta.label}.{name} does not hold text")
        return field

    def _run(self, model: Any, field: Any, converter: Converter,
             options: Any) -> Tuple[int, int, int]:
        window = TextWindow()
        manager = model._default_manager
        label = model._meta.label
        last = None
        converted = kept = absent = 0
        while True:
            with transaction.atomic(using=manager.db):
                rows = manager.select_for_update().order_by("pk")
                if last is not None:
                    rows = rows.filter(pk__gt=last)
                batch = list(rows.values_list("pk", field.attname)[:options["batch"]])
                if not batch:
                    break
                count = TextCount()
                updates: List[Tuple[Any, str]] = []
                # A refusal waits for the batch to be judged: under a wrong key, most
                # values are noise, and the key is what is wrong.
                refused = None
                for pk, value in batch:
                    if not value:
                        absent += 1
                    elif "$" in value or value.startswith("!"):
                        kept += 1
                    else:
                        try:
                            updates.append((pk, self._converted(label, pk, value, converter,
                                                                count, field)))
                        except CommandError as error:
                            refused = refused or error
                window.add(count)
                if not options["binary_plaintexts"]:
                    try:
                        window.check()
                    except WrongKeyError as error:
                        raise CommandError(f"{error} (the batch from {label} pk {batch[0][0]} on "
                                           "was rolled back; if the passwords are binary, "
                                           "--binary-plaintexts)") from None
                if refused:
                    raise refused
                if not options["dry_run"]:
                    for pk, new in updates:
                        if manager.filter(pk=pk).update(**{field.attname: new}) != 1:
                            raise CommandError(f"{label} pk {pk} was not written; the batch was "
                                               "rolled back")
                converted += len(updates)
                last = batch[-1][0]
        return converted, kept, absent

    @staticmethod
    def _converted(label: str, pk: Any, value: str, converter: Converter, count: TextCount,
                   field: Any) -> str:
        try:
            new = converter.convert(value, count)
        except (ValueError, QXError) as error:
            raise CommandError(f"{label} pk {pk}: {error}; the batch was rolled back") from None
        if field.max_length is not None and len(new) > field.max_length:
            raise CommandError(f"{label}.{field.name} holds {field.max_length} characters, the "
                               f"new value of pk {pk} {len(new)}; the batch was rolled back")
        return new
