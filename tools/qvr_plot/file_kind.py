"""Telling a network file from a training log by its first bytes, without loading
what reads either (numpy above all, which a log does not need)."""
import re

# The bytes read to tell them apart.
HEAD = 4096
# A network file's header: four words, each followed by a count.
NETWORK_HEADER = re.compile(rb"\s*(?:\S+[ \t\r\n]+\d+[ \t\r\n]+){3}\S+[ \t\r\n]+\d+\s")


def file_kind(path):
    """"network" for a network file, "log" for anything else, which the log's
    reader then takes or refuses."""
    with open(path, "rb") as f:
        head = f.read(HEAD)
    return "network" if NETWORK_HEADER.match(head) else "log"
