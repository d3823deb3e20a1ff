"""A manual page as groff renders it, for the tests that compare it with a program."""
import subprocess


def render(manual):
    """The manual as plain text with its blanks collapsed, groff's exit status, and
    its warnings (-ww: all of them)."""
    check = subprocess.run(["groff", "-man", "-ww", "-z", manual], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, universal_newlines=True)
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", manual], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, universal_newlines=True, check=True).stdout
    return " ".join(text.split()), check.returncode, check.stderr
