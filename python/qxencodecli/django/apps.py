"""The Django app: registers the check of the hashers' keys."""

from __future__ import annotations

from django.apps import AppConfig  # type: ignore[import]


class QXEncodeConfig(AppConfig):  # type: ignore[misc]
    name = "qxencodecli.django"
    label = "qxencodecli"
    verbose_name = "QXEncodeCli legacy passwords"

    def ready(self) -> None:
        from django.core import checks  # type: ignore[import]

        from .keys import check_hasher_keys
        checks.register(check_hasher_keys, checks.Tags.security)
