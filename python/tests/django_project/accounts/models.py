"""The site's own user model."""

from django.contrib.auth.models import AbstractUser
from django.db import models


class User(AbstractUser):
    legacy_id = models.CharField(max_length=32, blank=True)
