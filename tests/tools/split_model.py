"""The importer's split, worked out independently for the tests: the shuffle
(splitmix64 from the seed, then a Fisher-Yates pass from the last element down, the
source going on from one group to the next) and the rows of each group held out."""
import struct

MASK = (1 << 64) - 1


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def shuffled(rows, state):
    """`rows` shuffled; state[0] is the source's state, carried to the next call."""
    rows = list(rows)
    for i in range(len(rows), 1, -1):
        state[0] = (state[0] + 0x9E3779B97F4A7C15) & MASK
        z = state[0]
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        j = z % i
        rows[i - 1], rows[j] = rows[j], rows[i - 1]
    return rows


def expected_split(groups, seed, test, valid):
    """Row numbers of (training, validation, test): per group (each in file order), the
    first n * test of its shuffle (rounded half up) for the test, the next n * valid
    for validation."""
    state, roles = [seed], {}
    for rows in groups:
        order = shuffled(rows, state)
        n_test, n_valid = int(len(rows) * test + 0.5), int(len(rows) * valid + 0.5)
        for k, r in enumerate(order):
            roles[r] = "test" if k < n_test else "valid" if k < n_test + n_valid else "train"
    return [sorted(r for r in roles if roles[r] == role) for role in ("train", "valid", "test")]


def scaled(x, low, high):
    """A numeric column's input in float: (x - min) / (max - min), clamped to [0, 1]."""
    x, low, high = f32(x), f32(low), f32(high)
    return min(1.0, max(0.0, f32(f32(x - low) / f32(high - low))))
