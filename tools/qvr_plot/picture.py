"""Saving a figure: the type of picture from the name, written whole or not at all,
and the same bytes for the same drawing on every run (a fixed size and resolution,
no date and no program version among the metadata)."""
import os
import tempfile

PICTURE_TYPES = ("png", "svg", "pdf")
DPI = 100
# The metadata each type would otherwise fill in with the time or the version.
STABLE_METADATA = {"png": {"Software": None}, "svg": {"Date": None, "Creator": None},
                   "pdf": {"CreationDate": None, "Creator": None, "Producer": None}}


def picture_type(path):
    """png, svg or pdf from the name's extension; None for any other."""
    extension = os.path.splitext(path)[1][1:].lower()
    return extension if extension in PICTURE_TYPES else None


def new_file_mode(target):
    """The old file's permissions, or those a new file gets."""
    try:
        return os.stat(target).st_mode & 0o7777
    except OSError:
        umask = os.umask(0)
        os.umask(umask)
        return 0o666 & ~umask


def stable_figures():
    """Settings that keep a saved picture the same from run to run: the ids of an
    SVG's elements come from a fixed salt instead of the clock."""
    import matplotlib
    matplotlib.rcParams["svg.hashsalt"] = "qvr-plot"
    matplotlib.rcParams["svg.fonttype"] = "path"


def save_picture(fig, path):
    """Writes the picture beside its place and renames it there: a full disk or a
    stop halfway leaves the old file, or none, never part of a picture."""
    kind = picture_type(path)
    target = os.path.realpath(path)
    fd, staged = tempfile.mkstemp(prefix="." + os.path.basename(target) + ".", suffix=".part",
                                  dir=os.path.dirname(target))
    try:
        os.fchmod(fd, new_file_mode(target))
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, format=kind, dpi=DPI, metadata=STABLE_METADATA[kind])
            f.flush()
            os.fsync(f.fileno())
        os.replace(staged, target)
    except BaseException:
        try:
            os.unlink(staged)
        except OSError:
            pass
        raise
