"""Dates as the encoding takes them, worked out with Python's datetime and math for
the tests: a date text's day count (whole days since 1970-01-01 plus the share of
the day, in float) and the calendar inputs of a day count (the day of the year and
the weekday of its day as sine and cosine)."""
import datetime
import math
import struct

EPOCH = datetime.date(1970, 1, 1)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def day_count(text):
    """The float day count of YYYY-MM-DD or YYYY/MM/DD, with a time after 'T' or a blank."""
    date, _, time = text.replace("T", " ").partition(" ")
    year, month, day = (int(v) for v in date.replace("/", "-").split("-"))
    seconds = 0
    if time:
        parts = [int(float(v)) for v in time.rstrip("Z").split(":")]
        seconds = parts[0] * 3600 + parts[1] * 60 + (parts[2] if len(parts) > 2 else 0)
    days = (datetime.date(year, month, day) - EPOCH).days
    # A float division done in double and rounded once is the float division.
    return f32(f32(days) + f32(seconds / 86400))


def calendar(x):
    """Sine and cosine of 2 pi D / 365.25 and of 2 pi W / 7, D the day of the year from 0
    and W the weekday from Monday of the day floor(x)."""
    d = EPOCH + datetime.timedelta(days=math.floor(x))
    yday, wday = d.timetuple().tm_yday - 1, d.weekday()
    return [f32(math.sin(2 * math.pi * yday / 365.25)), f32(math.cos(2 * math.pi * yday / 365.25)),
            f32(math.sin(2 * math.pi * wday / 7)), f32(math.cos(2 * math.pi * wday / 7))]
