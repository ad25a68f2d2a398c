"""Instants in UTC as the data file keeps them, and the form of local times."""

import datetime


LOCAL_FORMAT = "%Y-%m-%d %H:%M"  # how local times are entered, shown and kept
UTC = datetime.timezone.utc
TEXT_RESOLUTION = datetime.timedelta(seconds=1)  # utc_text keeps the whole second


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc)


def utc_text(moment):
    return moment.astimezone(UTC).isoformat(timespec="seconds")


def utc_from_text(text):
    return datetime.datetime.fromisoformat(text)
