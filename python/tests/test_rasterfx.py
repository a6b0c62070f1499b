# SPDX-License-Identifier: MIT
# The Python module against rasterfx-cli (the same bytes for the same steps
# and seed), on views of any layout, from several threads, and its errors.
import os
import signal
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import rasterfx

CLI = os.environ.get("RFX_CLI", "rasterfx-cli")


def picture(height=47, width=61, salt=0):
    """A small picture with edges, gradients and every channel different
    (an odd width, so that the picture's rows carry padding)."""
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([x * 4 + salt, y * 5 + 2 * salt, (x * y) % 251 + 3 * salt], axis=-1)
    rgb[height // 3 : height // 2, width // 4 : width // 2] = (250, 10, 120)
    return (rgb % 256).astype(np.uint8)


def cli(*args):
    subprocess.run([CLI, *map(str, args)], check=True, capture_output=True)


def cli_apply(tmp_path, image, steps, seed=None, color=None, second=None):
    """What rasterfx-cli apply writes for image and steps, read back."""
    source, result = tmp_path / "in.bmp", tmp_path / "out.bmp"
    rasterfx.save(image, source)
    args = ["apply", source, result]
    for effect, value in steps:
        args += ["-e", effect if value is None else f"{effect}={value}"]
    if seed is not None:
        args += ["--seed", seed]
    if color is not None:
        args += ["--color", ",".join(map(str, color))]
    if second is not None:
        rasterfx.save(second, tmp_path / "second.bmp")
        args += ["--blend", tmp_path / "second.bmp"]
    cli(*args)
    return rasterfx.load(result)


# (steps, seed, color, blend): random effects with seeds, a list of them
# that each start from the seed, a colour, a blend, ids.
CASES = [
    ([("Brightness", 300)], None, None, False),
    ([("Twirl", 50)], None, None, False),
    ([("Noise", 400)], 7, None, False),
    ([("Diffuse", None)], 123, None, False),
    ([("RainDrops", 30)], 5, None, False),
    ([("Tile Effect", 40), ("Oil Paint", 3)], 4294967295, None, False),
    ([("Frost Glass", 5), ("Frost Glass", 3)], 11, None, False),
    ([("Note Paper", 100)], 9, (10, 200, 30), False),
    ([("Replace Color", 60)], None, (250, 10, 120), False),
    ([("AlphaBlend", 128)], None, None, True),
    ([("34", 100), ("78", None)], 3, None, False),
]


@pytest.mark.parametrize("steps, seed, color, blend", CASES)
def test_same_bytes_as_the_cli(tmp_path, steps, seed, color, blend):
    image = picture()
    second = picture(30, 20, salt=77) if blend else None
    expected = cli_apply(tmp_path, image, steps, seed, color, second)
    got = rasterfx.apply(image, steps, seed=seed, color=color, second=second)
    assert got.dtype == np.uint8 and got.shape == image.shape and got.flags.c_contiguous
    np.testing.assert_array_equal(got, expected)
    if len(steps) == 1:
        effect, value = steps[0]
        one = rasterfx.apply(image, effect, value, seed=seed, color=color, second=second)
        np.testing.assert_array_equal(one, expected)
        pair = rasterfx.apply(image, (effect, value), seed=seed, color=color, second=second)
        np.testing.assert_array_equal(pair, expected)


def test_files_round_trip_and_flip_vertical_is_the_rows_reversed(tmp_path):
    image = picture()
    for name in ("a.bmp", "a.png", "a.tif"):
        rasterfx.save(image, tmp_path / name)
        np.testing.assert_array_equal(rasterfx.load(str(tmp_path / name)), image)
    np.testing.assert_array_equal(rasterfx.apply(image, "Flip Vertical"), image[::-1])
    np.testing.assert_array_equal(rasterfx.apply(image, "flip horizontal"), image[:, ::-1])


def test_jpeg_subsampling_is_the_clis(tmp_path):
    # The frame header's sampling factors of the luma component, as --subsampling writes them.
    image = picture()
    for subsampling, factors in (("4:2:0", 0x22), ("4:2:2", 0x21), ("4:4:4", 0x11)):
        path = tmp_path / (subsampling.replace(":", "") + ".jpg")
        rasterfx.save(image, path, quality=95, subsampling=subsampling)
        data = path.read_bytes()
        frame = data.index(b"\xff\xc0")
        assert data[frame + 11] == factors, subsampling


def test_loads_what_the_cli_loads():
    fixtures = os.environ.get("RFX_FIXTURES", "tests/fixtures")
    # Qt's codecs (ICO), libtiff, and the CLI's own reading of each.
    for name in ("ico-two-sizes.ico", "tiff-lzw.tiff", "jpeg-exif-icc.jpg", "gif-first-frame.gif"):
        path = os.path.join(fixtures, name)
        image = rasterfx.load(path)
        assert image.dtype == np.uint8 and image.ndim == 3 and image.shape[2] == 3
        np.testing.assert_array_equal(rasterfx.apply(image, "Flip Both"), image[::-1, ::-1])


def test_limit_pixels_lowers_or_raises_the_limit():
    fixtures = os.environ.get("RFX_FIXTURES", "tests/fixtures")
    path = os.path.join(fixtures, "jpeg-baseline.jpg")
    image = rasterfx.load(path, limit_pixels=16 * 12)
    with pytest.raises(OSError, match=r"picture too large \(16 x 12: 192 pixels; the limit is 191\)"):
        rasterfx.load(path, limit_pixels=16 * 12 - 1)
    np.testing.assert_array_equal(rasterfx.apply(image, "Flip Both", limit_pixels=192), image[::-1, ::-1])
    with pytest.raises(ValueError, match="at most 191 pixels"):
        rasterfx.apply(image, "Flip Both", limit_pixels=191)
    for bad, error in ((0, ValueError), (-5, ValueError), ("100M", TypeError)):
        with pytest.raises(error, match="limit_pixels"):
            rasterfx.load(path, limit_pixels=bad)


@pytest.mark.parametrize(
    "view",
    [
        lambda a: a[::2, ::3],  # rows and pixels skipped
        lambda a: a[..., ::-1],  # BGR read as RGB: channels reversed
        lambda a: a[::-1, 5:],  # bottom row first, cut
        lambda a: np.asfortranarray(a),
        lambda a: np.ascontiguousarray(a.transpose(1, 0, 2)).transpose(1, 0, 2),
    ],
)
def test_any_layout_reads_as_its_copy(view):
    image = picture()
    before = image.copy()
    v = view(image)
    expected = rasterfx.apply(np.ascontiguousarray(v), "Sharpening", 70)
    np.testing.assert_array_equal(rasterfx.apply(v, "Sharpening", 70), expected)
    np.testing.assert_array_equal(image, before)


def write_bmp(path, image):
    """A 24-bit BMP written here, independently of rasterfx: rows bottom
    first, blue-green-red, padded to 4 bytes."""
    h, w, _ = image.shape
    pad = (-3 * w) % 4
    rows = b"".join(row[:, ::-1].tobytes() + bytes(pad) for row in image[::-1])
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    path.write_bytes(header + info + rows)


def read_bmp(path):
    """The pixels of a 24-bit BMP with rows bottom first, read here."""
    data = path.read_bytes()
    offset, w, h = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
    stride = (3 * w + 3) & ~3
    rows = np.frombuffer(data, np.uint8, stride * h, offset).reshape(h, stride)[:, : 3 * w]
    return rows.reshape(h, w, 3)[::-1, :, ::-1]


def test_channel_and_row_order_are_those_of_the_files(tmp_path):
    # Files made and read without rasterfx: red is channel 0, the first row
    # is the top one, for the module as for the CLI.
    image = picture()
    write_bmp(tmp_path / "in.bmp", image)
    np.testing.assert_array_equal(rasterfx.load(tmp_path / "in.bmp"), image)
    for effect in ("Hue Adjust=60", "Waves=30"):
        cli("apply", tmp_path / "in.bmp", tmp_path / "out.bmp", "-e", effect)
        name, value = effect.split("=")
        expected = read_bmp(tmp_path / "out.bmp")
        np.testing.assert_array_equal(rasterfx.apply(image, name, int(value)), expected)
    rasterfx.save(image, tmp_path / "saved.bmp")
    np.testing.assert_array_equal(read_bmp(tmp_path / "saved.bmp"), image)


def test_threads_with_their_own_seeds_give_their_serial_bytes():
    image = picture(120, 90)
    steps = [("Noise", 350), ("RainDrops", 20), ("Frost Glass", 4)]
    serial = {seed: rasterfx.apply(image, steps, seed=seed) for seed in (1, 2)}
    results = {1: [], 2: []}

    def work(seed):
        for threads in (1, 2, None, 1, 2, None):
            results[seed].append(rasterfx.apply(image, steps, seed=seed, threads=threads))

    workers = [threading.Thread(target=work, args=(seed,)) for seed in (1, 2)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not np.array_equal(serial[1], serial[2])
    for seed in (1, 2):
        for got in results[seed]:
            np.testing.assert_array_equal(got, serial[seed])


def test_a_batch_is_its_images_one_by_one():
    batch = np.stack([picture(salt=s) for s in range(5)])
    steps = [("Noise", 420), ("Twirl", 300)]
    for threads in (1, 3, None):
        got = rasterfx.apply(batch, steps, seed=11, threads=threads)
        assert got.shape == batch.shape and got.flags.c_contiguous
        for image, out in zip(batch, got):
            np.testing.assert_array_equal(out, rasterfx.apply(image, steps, seed=11))
    # A batch of views: the same image broadcast, BGR-swapped.
    view = np.broadcast_to(picture()[..., ::-1], (3, 47, 61, 3))
    one = rasterfx.apply(np.ascontiguousarray(view[0]), "Mosaic", 5)
    for out in rasterfx.apply(view, "Mosaic", 5):
        np.testing.assert_array_equal(out, one)


def test_catalogue():
    rows = rasterfx.effects()
    assert len(rows) == 76
    byid = {row["id"]: row for row in rows}
    assert byid[4] == {
        "id": 4, "menu": "Color Adjustment", "label": "Brightness", "parameter": "offset",
        "range": (0, 510), "shows": ("-255", "255"), "shown": (-255, 255), "takes": [],
        "text": False,
    }  # fmt: skip
    assert byid[78]["range"] is None and byid[78]["parameter"] is None and byid[78]["shown"] is None
    assert byid[46]["shown"] == (-25.5, 25.5)
    assert byid[57]["takes"] == ["second picture"]
    assert [row["label"] for row in rows if row["text"]] == ["Ascii Effect"]


def test_ascii_is_the_cli_text(tmp_path):
    image = picture()
    rasterfx.save(image, tmp_path / "in.bmp")
    cli("ascii", tmp_path / "in.bmp", tmp_path / "out.txt")
    text = rasterfx.ascii(image)
    # Lines end with a line feed alone, as the CLI's and text files here.
    assert text.encode() == (tmp_path / "out.txt").read_bytes()
    assert text.endswith("\n") and "\r" not in text


IMAGE = picture(8, 9)

ERRORS = [
    (lambda: rasterfx.apply(IMAGE.astype(np.float64), "Blur"), ValueError, "values 0..1"),
    (lambda: rasterfx.apply(IMAGE.astype(np.int16) * 2, "Blur"), ValueError, "0..255"),
    (lambda: rasterfx.apply(np.zeros((8, 9, 5)), "Blur"), TypeError, "not of shape (8, 9, 5)"),
    (lambda: rasterfx.apply(np.zeros((2, 8, 9)), "Blur"), TypeError, "images[..., None]"),
    (lambda: rasterfx.apply(np.zeros((8, 9, 4), np.uint8), "Blur"), TypeError, "image[..., :3]"),
    (lambda: rasterfx.apply([["a"]], "Blur"), TypeError, "must hold numbers"),
    (lambda: rasterfx.apply(IMAGE, "Contrast", shown=0.505), ValueError,
     "0.50 (position 50) or 0.51 (position 51)"),
    (lambda: rasterfx.apply(IMAGE, "Brightness", shown=300), ValueError, "-255..255, not 300"),
    (lambda: rasterfx.apply(IMAGE, "Brightness", 3, shown=3), TypeError, "not both"),
    (lambda: rasterfx.apply(IMAGE, "Brightness@x"), ValueError, "not 'x'"),
    (lambda: rasterfx.apply(IMAGE, "Brightness=-20"), ValueError, "0..510, not '-20'"),
    (lambda: rasterfx.apply(IMAGE, "Blur", colour=(1, 2, 3)), TypeError, "keyword argument 'colour'"),
    (lambda: rasterfx.apply(IMAGE[:0], "Blur"), ValueError, "at least 1"),
    (lambda: rasterfx.apply(IMAGE, "Glow"), ValueError, "unknown effect 'Glow'"),
    (lambda: rasterfx.apply(IMAGE, 3), ValueError, "unknown effect 3"),
    (lambda: rasterfx.apply(IMAGE, "Brightness", 511), ValueError, "must be 0..510, not 511"),
    (lambda: rasterfx.apply(IMAGE, "Brightness", -1), ValueError, "0..510"),
    (lambda: rasterfx.apply(IMAGE, "Brightness"), ValueError, "needs a value 0..510"),
    (lambda: rasterfx.apply(IMAGE, "Brightness", 2.5), TypeError, "is an int 0..510"),
    (lambda: rasterfx.apply(IMAGE, "Blur", 3), ValueError, "takes no value"),
    (lambda: rasterfx.apply(IMAGE, []), ValueError, "empty"),
    (lambda: rasterfx.apply(IMAGE, [("Noise", 1, 2)]), TypeError, "(effect, value) pair"),
    (lambda: rasterfx.apply(IMAGE, [("Noise", 1)], 1), TypeError, "each step carries"),
    (lambda: rasterfx.apply(IMAGE, ("Noise", 1, 2)), TypeError, "(effect, value) pair"),
    (lambda: rasterfx.apply(IMAGE, " 34", 1), ValueError, "unknown effect ' 34'"),
    (lambda: rasterfx.apply(IMAGE, "Ascii Effect"), ValueError, "rasterfx.ascii"),
    (lambda: rasterfx.apply(IMAGE, "AlphaBlend", 3), ValueError, "second=array"),
    (lambda: rasterfx.apply(IMAGE, "Blur", second=IMAGE), ValueError, "second picture"),
    (lambda: rasterfx.apply(IMAGE, "Noise", 3, seed=2**32), ValueError, "0..4294967295"),
    (lambda: rasterfx.apply(IMAGE, "Noise", 3, seed=-1), ValueError, "0..4294967295"),
    (lambda: rasterfx.apply(IMAGE, "Blur", threads=0), ValueError, "1..1024"),
    (lambda: rasterfx.apply(IMAGE, "Blur", color=(1, 2, 256)), ValueError, "0..255"),
    (lambda: rasterfx.apply(IMAGE, "Blur", color="red"), TypeError, "(r, g, b)"),
    (lambda: rasterfx.load("/nonexistent/x.png"), FileNotFoundError, "/nonexistent/x.png"),
    (lambda: rasterfx.load("/"), IsADirectoryError, "Is a directory"),
    (lambda: rasterfx.load(b"not a picture"), OSError, "<bytes>"),
    (lambda: rasterfx.save(IMAGE, "out"), ValueError, "unknown format"),
    (lambda: rasterfx.save(IMAGE, "/"), IsADirectoryError, "Is a directory"),
    (lambda: rasterfx.save(IMAGE, "x.png", format="jpg"), ValueError, "differs"),
    (lambda: rasterfx.save(IMAGE, "x.png", compression=10), ValueError, "0..9"),
    (lambda: rasterfx.load(__file__), OSError, "test_rasterfx.py"),
    (lambda: rasterfx.save(IMAGE, "/nonexistent/x.png"), FileNotFoundError, "/nonexistent/x.png"),
    (lambda: rasterfx.save(IMAGE, "x.ppm"), ValueError, "unknown format"),
    (lambda: rasterfx.save(IMAGE, "x.png", quality=50), ValueError, "not png"),
    (lambda: rasterfx.save(IMAGE, "x.jpg", quality=101), ValueError, "1..100"),
    (lambda: rasterfx.save(IMAGE, "x.png", subsampling="4:2:0"), ValueError, "not png"),
    (lambda: rasterfx.save(IMAGE, "x.jpg", subsampling="4:1:1"), ValueError, "4:4:4, not '4:1:1'"),
    (lambda: rasterfx.save(IMAGE, "x.jpg", subsampling=420), TypeError, "'4:4:4'"),
    (lambda: rasterfx.ascii(IMAGE[None]), TypeError, "H x W x 3"),
]


@pytest.mark.parametrize("call, error, text", ERRORS)
def test_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert text in str(caught.value)


def test_numpy_integers_are_values():
    expected = rasterfx.apply(IMAGE, "Noise", 3, seed=4)
    got = rasterfx.apply(IMAGE, np.int64(34), np.uint16(3), seed=np.uint32(4))
    np.testing.assert_array_equal(got, expected)


def test_ctrl_c_stops_a_long_run():
    # Far more work than the test could wait for: only a cancelled run ends.
    image = picture(600, 600)
    steps = [("Oil Paint", 255)] * 10000
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            rasterfx.apply(image, steps)
    finally:
        timer.cancel()
    np.testing.assert_array_equal(rasterfx.apply(image, "Flip Vertical"), image[::-1])


def test_help_shows_an_example():
    assert "Example:" in rasterfx.apply.__doc__
    assert ">>> out = rasterfx.apply(image" in rasterfx.apply.__doc__


def test_memory_kept_from_earlier_calls_changes_no_byte(tmp_path):
    # Calls on pictures of other sizes leave memory that later calls reuse:
    # neither the results nor the files written (row padding included) differ.
    small = picture(9, 13)
    rasterfx.save(small, tmp_path / "first.bmp")
    first = rasterfx.apply(small, [("Waves", 40), ("Noise", 200)], seed=3)
    for height, width in ((50, 77), (31, 45), (64, 64)):
        rasterfx.apply(np.full((height, width, 3), 255, np.uint8), "Invertion Adjust", 0)
    rasterfx.save(small, tmp_path / "again.bmp")
    assert (tmp_path / "first.bmp").read_bytes() == (tmp_path / "again.bmp").read_bytes()
    np.testing.assert_array_equal(rasterfx.apply(small, [("Waves", 40), ("Noise", 200)], seed=3), first)


def test_cmyk_without_a_profile_is_warned_of():
    fixtures = os.environ.get("RFX_FIXTURES", "tests/fixtures")
    with pytest.warns(RuntimeWarning, match="CMYK without a usable ICC profile"):
        image = rasterfx.load(os.path.join(fixtures, "jpeg-cmyk.jpg"))
    assert image.shape == (12, 16, 3)


def test_a_file_cut_short_is_refused_or_taken_leniently(tmp_path):
    image = np.random.default_rng(1).integers(0, 256, (200, 300, 3), dtype=np.uint8)
    rasterfx.save(image, tmp_path / "whole.png")
    whole = (tmp_path / "whole.png").read_bytes()
    cut = tmp_path / "cut.png"
    cut.write_bytes(whole[: len(whole) * 2 // 3])
    with pytest.raises(OSError, match="cut.png: PNG data end too early"):
        rasterfx.load(cut)
    with pytest.warns(RuntimeWarning, match="taken as far as it decodes"):
        taken = rasterfx.load(cut, lenient=True)
    assert taken.shape == image.shape
    np.testing.assert_array_equal(taken[:40], image[:40])


def test_unseeded_runs_are_fresh():
    # However quickly they follow each other, runs without a seed each draw
    # their own: every random effect gives a picture of its own every time.
    image = picture(32, 48)
    random = [row for row in rasterfx.effects() if "random" in row["takes"]]
    assert len(random) == 7
    for row in random:
        # Tiles jittered further than their size mostly leave the picture.
        value = None if row["range"] is None else 8 if row["label"] == "Tile Effect" else row["range"][1]
        seen = {rasterfx.apply(image, row["id"], value, color=(250, 20, 90)).tobytes() for _ in range(1000)}
        assert len(seen) == 1000, row["label"]
        seeded = rasterfx.apply(image, row["id"], value, color=(250, 20, 90), seed=1)
        np.testing.assert_array_equal(rasterfx.apply(image, row["id"], value, color=(250, 20, 90), seed=1), seeded)


def test_scratch_limit_is_settable():
    before = rasterfx.scratch_limit()
    assert before > 0
    try:
        rasterfx.set_scratch_limit(0)
        assert rasterfx.scratch_limit() == 0
        np.testing.assert_array_equal(rasterfx.apply(IMAGE, "Flip Vertical"), IMAGE[::-1])
        with pytest.raises(ValueError, match="0 or more"):
            rasterfx.set_scratch_limit(-1)
        with pytest.raises(TypeError):
            rasterfx.set_scratch_limit("1G")
    finally:
        rasterfx.set_scratch_limit(before)
    script = "import rasterfx; print(rasterfx.scratch_limit())"
    env = dict(os.environ, RASTERFX_SCRATCH_LIMIT="3M")
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.strip() == str(3 << 20)


def test_a_jpeg_xl_read_leaves_standard_error_alone(tmp_path):
    # Another thread writes lines to standard error while JPEG XL files,
    # good and damaged, are read: every line arrives.
    rasterfx.save(picture(300, 400), tmp_path / "good.jxl")
    good = (tmp_path / "good.jxl").read_bytes()
    (tmp_path / "bad.jxl").write_bytes(good[:40] + bytes(200) + good[240:])
    script = f"""
import os, threading, time, rasterfx
rasterfx.load({str(tmp_path / "good.jxl")!r})  # the codecs loaded before the lines start
def talk():
    for i in range(500):
        os.write(2, b"line %d\\n" % i)
        time.sleep(0.001)
speaker = threading.Thread(target=talk)
speaker.start()
while speaker.is_alive():
    rasterfx.load({str(tmp_path / "good.jxl")!r})
    try:
        rasterfx.load({str(tmp_path / "bad.jxl")!r})
    except OSError:
        pass
speaker.join()
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    lines = [line for line in out.stderr.splitlines() if line.startswith("line ")]
    assert lines == [f"line {i}" for i in range(500)]


def test_errors_are_short_and_of_their_kind():
    with pytest.raises(FileNotFoundError) as caught:
        rasterfx.load("/nope.png")
    assert caught.value.errno == 2 and caught.value.filename == "/nope.png"
    with pytest.raises(TypeError) as caught:
        rasterfx.apply(IMAGE, "Blur", 3, 4)
    assert len(str(caught.value)) < 200
    assert "PyCapsule" not in rasterfx.apply.__doc__ and rasterfx.__version__.count(".") >= 1
    import inspect

    assert "shown" in inspect.signature(rasterfx.apply).parameters


# Values as the window shows them, spelt steps and slider positions: one step.
SHOWN = [
    ("Brightness", -20, 235), ("Contrast", 0.5, 50), ("Twirl", -205, 50),
    ("Emboss / Engrave", -1.5, 15), ("Cilindrical", -25.5, 0), ("Waves", 3, 30),
    ("Noise", 45, 300), ("Gamma Adjust", 1, 100),
]  # fmt: skip


@pytest.mark.parametrize("effect, shown, position", SHOWN)
def test_values_as_shown_are_their_positions(effect, shown, position):
    expected = rasterfx.apply(IMAGE, effect, position, seed=1)
    for got in (
        rasterfx.apply(IMAGE, effect, shown=shown, seed=1),
        rasterfx.apply(IMAGE, f"{effect}@{shown}", seed=1),
        rasterfx.apply(IMAGE, [f"{effect}={position}"], seed=1),
    ):
        np.testing.assert_array_equal(got, expected)


def test_steps_as_lists_or_tuples():
    steps = [("Brightness", 300), ["Mosaic", 2], "Relief"]
    expected = rasterfx.apply(IMAGE, steps)
    np.testing.assert_array_equal(rasterfx.apply(IMAGE, tuple(steps)), expected)
    np.testing.assert_array_equal(rasterfx.apply(IMAGE, ("Blur", "Relief")),
                                  rasterfx.apply(IMAGE, ["Blur", "Relief"]))  # fmt: skip


def test_arrays_as_numpy_users_hold_them():
    image = picture()
    blur = rasterfx.apply(image, "Blur")
    # Floats 0..1 and uint16 as scikit-image's img_as_ubyte converts them.
    floats = image / 255.0
    np.testing.assert_array_equal(rasterfx.apply(floats, "Blur"), blur)
    np.testing.assert_array_equal(rasterfx.apply(floats.astype(np.float32), "Blur"), blur)
    halves = np.full((4, 5, 3), 0.5 / 255)  # rint: halves to even, 0.5 -> 0
    assert (rasterfx.apply(halves, "Flip Vertical") == 0).all()
    np.testing.assert_array_equal(rasterfx.apply(image.astype(np.uint16) * 257, "Blur"), blur)
    np.testing.assert_array_equal(rasterfx.apply(image.astype(np.uint16) * 256 + 255, "Blur"), blur)
    np.testing.assert_array_equal(rasterfx.apply(image.tolist(), "Blur"), blur)

    class Holder:
        def __array__(self, dtype=None):
            return image

    np.testing.assert_array_equal(rasterfx.apply(Holder(), "Blur"), blur)
    # Grey in, grey out where the result is grey; colour where the effect gave it.
    grey = image[..., 1]
    out = rasterfx.apply(grey, "Blur")
    assert out.shape == grey.shape and out.flags.c_contiguous
    np.testing.assert_array_equal(out, rasterfx.apply(np.stack([grey] * 3, -1), "Blur")[..., 0])
    assert rasterfx.apply(grey[..., None], "Flip Both").shape == grey.shape + (1,)
    assert rasterfx.apply(grey, "Sepia Effect").shape == grey.shape + (3,)
    assert rasterfx.apply(np.stack([grey, grey])[..., None], "Blur").shape == (2,) + grey.shape + (1,)
    assert rasterfx.ascii(grey) == rasterfx.ascii(np.stack([grey] * 3, -1))


def test_a_second_picture_of_another_size_is_scaled():
    image, second = picture(20, 30), picture(20, 30, salt=9)
    twice = second.repeat(2, axis=0).repeat(2, axis=1)  # averaging areas of 2 x 2 gives second
    for effect in ("AlphaBlend", "Blend Modes", "Glass Blend Mode"):
        np.testing.assert_array_equal(rasterfx.apply(image, effect, 9, second=twice),
                                      rasterfx.apply(image, effect, 9, second=second))  # fmt: skip


def test_files_as_in_the_cli(tmp_path):
    import io

    image = picture()
    buffer = io.BytesIO()
    rasterfx.save(image, buffer, format="png")
    rasterfx.save(image, tmp_path / "a.png")
    assert buffer.getvalue() == (tmp_path / "a.png").read_bytes()
    np.testing.assert_array_equal(rasterfx.load(io.BytesIO(buffer.getvalue())), image)
    np.testing.assert_array_equal(rasterfx.load(buffer.getvalue()), image)
    with open(tmp_path / "a.png", "rb") as file:
        np.testing.assert_array_equal(rasterfx.load(file), image)
    # An all-grey RGB picture keeps its three channels; a grey array is grey.
    grey = np.full((4, 5), 90, np.uint8)
    rasterfx.save(np.stack([grey] * 3, -1), tmp_path / "rgb.png")
    rasterfx.save(grey, tmp_path / "grey.png")
    assert (tmp_path / "rgb.png").read_bytes()[25] == 2  # PNG colour type RGB
    assert (tmp_path / "grey.png").read_bytes()[25] == 0  # grey
    # Metadata as the CLI keeps it.
    photo = os.path.join(os.environ.get("RFX_FIXTURES", "tests/fixtures"), "jpeg-exif-icc.jpg")
    pixels, metadata = rasterfx.load(photo, metadata=True)
    assert metadata["icc"] and metadata["exif"] and metadata["orientation"] == 1
    rasterfx.save(pixels, tmp_path / "kept.jpg", metadata=metadata)
    cli("apply", photo, tmp_path / "cli.jpg", "-e", "Flip Both", "-e", "Flip Both")
    assert (tmp_path / "kept.jpg").read_bytes() == (tmp_path / "cli.jpg").read_bytes()
    assert rasterfx.load(tmp_path / "kept.jpg", metadata=True)[1]["icc"] == metadata["icc"]


def test_ctrl_c_during_an_encode_leaves_no_file(tmp_path):
    image = np.random.default_rng(2).integers(0, 256, (1500, 2000, 3), dtype=np.uint8)
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt, match="was not written"):
            rasterfx.save(image, tmp_path / "big.avif")
    finally:
        timer.cancel()
    assert os.listdir(tmp_path) == []


def test_a_recipe_replays_its_steps(tmp_path):
    import pickle

    image = np.random.default_rng(3).integers(0, 256, (20, 30, 3), dtype=np.uint8)
    second = np.random.default_rng(4).integers(0, 256, (10, 15, 3), dtype=np.uint8)
    rasterfx.save(second, tmp_path / "second.bmp")
    (tmp_path / "steps.recipe").write_text(
        "rasterfx recipe 1\nstep Noise\n  value 400\n  seed 9\n"
        "step Replace Color\n  value 90\n  color 10,20,30\n"
        "step AlphaBlend\n  value 100\n  second second.bmp\n"
    )
    recipe = rasterfx.load_recipe(tmp_path / "steps.recipe")
    assert len(recipe) == 3
    assert recipe.steps[2]["second"] == str(tmp_path / "second.bmp")
    out = rasterfx.apply(image, recipe)
    expected = rasterfx.apply(image, "Noise", 400, seed=9)
    expected = rasterfx.apply(expected, "Replace Color", 90, color=(10, 20, 30))
    assert out.shape == image.shape
    np.testing.assert_array_equal(rasterfx.apply(image, pickle.loads(pickle.dumps(recipe))), out)
    np.testing.assert_array_equal(
        rasterfx.apply(image, rasterfx.load_recipe(tmp_path / "steps.recipe")), out
    )
    first_two = tmp_path / "two.recipe"
    first_two.write_text(
        "rasterfx recipe 1\nstep Noise\n  value 400\n  seed 9\n"
        "step Replace Color\n  value 90\n  color 10,20,30\n"
    )
    np.testing.assert_array_equal(rasterfx.apply(image, rasterfx.load_recipe(first_two)), expected)
    # The second picture, of another size, is scaled as second= scales it.
    np.testing.assert_array_equal(out, rasterfx.apply(expected, "AlphaBlend", 100, second=second))

    (tmp_path / "bad.recipe").write_text("rasterfx recipe 1\nstep Twirl\n  value 600\n")
    with pytest.raises(ValueError, match="line 3"):
        rasterfx.load_recipe(tmp_path / "bad.recipe")
    with pytest.raises(OSError):
        rasterfx.load_recipe(tmp_path / "missing.recipe")
    with pytest.raises(TypeError):
        rasterfx.apply(image, recipe, 3)


def test_a_recipe_in_the_python_api(tmp_path):
    (tmp_path / "flip.recipe").write_text("rasterfx recipe 1\nstep Flip Both\n")
    recipe = rasterfx.load_recipe(str(tmp_path / "flip.recipe"))
    assert isinstance(recipe, rasterfx.Recipe) and "Recipe" in rasterfx.__all__
    assert rasterfx.load_recipe.__doc__ and rasterfx.Recipe.__doc__
    grey = picture()[..., 0]
    np.testing.assert_array_equal(rasterfx.apply(grey, recipe), grey[::-1, ::-1])
    for keyword in ({"shown": 3}, {"color": (1, 2, 3)}, {"second": grey}):
        with pytest.raises(TypeError, match="a recipe carries"):
            rasterfx.apply(grey, recipe, **keyword)
    with pytest.raises(FileNotFoundError) as caught:
        rasterfx.load_recipe(tmp_path / "missing.recipe")
    assert caught.value.filename == str(tmp_path / "missing.recipe")


def test_a_recipe_without_seeds_draws_fresh_ones(tmp_path):
    # A step with a seed of its own keeps it; the others draw a fresh seed
    # each call, or start from seed= when it is given.
    (tmp_path / "steps.recipe").write_text(
        "rasterfx recipe 1\nstep Noise\n  value 400\n  seed 9\nstep Diffuse\n"
    )
    recipe = rasterfx.load_recipe(tmp_path / "steps.recipe")
    image = picture(20, 30)
    noise = rasterfx.apply(image, "Noise", 400, seed=9)
    assert len({rasterfx.apply(image, recipe).tobytes() for _ in range(20)}) == 20
    np.testing.assert_array_equal(rasterfx.apply(image, recipe, seed=5),
                                  rasterfx.apply(noise, "Diffuse", seed=5))  # fmt: skip
