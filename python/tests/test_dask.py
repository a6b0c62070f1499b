# SPDX-License-Identifier: MIT
# rasterfx.dask.process_files on a cluster of two worker processes against
# rasterfx-cli batch: the same bytes, file for file, and a bad file reported
# without stopping the others.
import os
import shutil
import subprocess

import numpy as np
import pytest

import rasterfx

distributed = pytest.importorskip("dask.distributed")
from rasterfx.dask import process_files  # noqa: E402

CLI = os.environ.get("RFX_CLI", "rasterfx-cli")
FIXTURES = os.environ.get("RFX_FIXTURES", "tests/fixtures")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    )
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


@pytest.fixture
def files(tmp_path):
    """Pictures of several formats (one with EXIF and an ICC profile, which
    the outputs keep) and one file that is no picture."""
    source = tmp_path / "in"
    source.mkdir()
    y, x = np.mgrid[0:40, 0:70]
    image = np.stack([x * 3, y * 6, (x + y) * 2], axis=-1).astype(np.uint8)
    rasterfx.save(image, source / "gradient.bmp")
    rasterfx.save(image[::-1], source / "flipped.png")
    shutil.copy(os.path.join(FIXTURES, "jpeg-exif-icc.jpg"), source / "photo.jpg")
    (source / "notes.png").write_text("not a picture\n")
    return [str(source / name) for name in ("gradient.bmp", "notes.png", "photo.jpg", "flipped.png")]


@pytest.mark.parametrize("format, quality", [("png", None), ("jpg", 80)])
def test_the_same_files_as_the_cli_batch(client, files, tmp_path, format, quality):
    # A colour, a second picture (of another size than the pictures) and the
    # writing options, as rasterfx-cli batch takes them.
    steps = [("Noise", 380), ("Twirl", 100), ("Frost Glass", 3), ("Note Paper", 90),
             ("AlphaBlend", 100)]  # fmt: skip
    second = tmp_path / "second.png"
    rasterfx.save(np.arange(33 * 21 * 3, dtype=np.uint8).reshape(33, 21, 3), second)
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir()
    theirs.mkdir()
    args = [CLI, "batch", "-o", theirs, "--format", format, "--seed", "99", "--quiet"]
    args += ["--color", "200,30,10", "--blend", second]
    jpeg = ["--quality", str(quality), "--subsampling", "4:2:2"]
    args += jpeg if quality else ["--compression", "9", "--strip"]
    for effect, value in steps:
        args += ["-e", f"{effect}={value}"]
    cli = subprocess.run([*map(str, args), *files], capture_output=True, text=True)
    assert cli.returncode == 1 and "notes.png" in cli.stderr

    options = {"compression": 9, "strip": True}
    if quality:
        options = {"quality": quality, "subsampling": "4:2:2"}
    report = process_files(files, steps, ours, client=client, seed=99, format=format,
                           color=(200, 30, 10), second=second, **options)  # fmt: skip
    assert [r["input"] for r in report] == files
    assert [r["ok"] for r in report] == [True, False, True, True]
    assert [r["seed"] for r in report] == [99, None, 99, 99]
    assert "notes.png" in report[1]["error"] and report[1]["error"].startswith(files[1])
    assert sorted(os.listdir(ours)) == sorted(os.listdir(theirs))
    assert len(os.listdir(ours)) == 3
    for r in report:
        if r["ok"]:
            name = os.path.basename(r["output"])
            assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name


def test_refused_before_any_work(client, files, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(ValueError, match="would both write"):
        process_files([files[0], files[0]], ["Blur"], out, client=client)
    with pytest.raises(ValueError, match="would overwrite an input"):
        process_files([files[3]], ["Blur"], os.path.dirname(files[3]), client=client)
    with pytest.raises(OSError, match="no such folder"):
        process_files(files, ["Blur"], tmp_path / "missing", client=client)
    with pytest.raises(ValueError, match="0..510"):
        process_files(files, [("Noise", 999)], out, client=client)
    with pytest.raises(ValueError, match="second picture"):
        process_files(files, [("AlphaBlend", 9)], out, client=client)
    with pytest.raises(ValueError, match="format"):
        process_files(files, ["Blur"], out, client=client, format="gif")
    with pytest.raises(ValueError, match="limit_pixels"):
        process_files(files, ["Blur"], out, client=client, limit_pixels=0)
    assert os.listdir(out) == []


def test_relative_paths_are_the_clients(client, files, tmp_path, monkeypatch):
    # The workers were started in another folder: the files are found, and
    # written, where the client names them.
    monkeypatch.chdir(tmp_path)
    os.mkdir("out")
    report = process_files(["in/gradient.bmp"], ["Relief"], "out", client=client)
    assert report[0]["ok"], report
    assert report[0]["output"] == str(tmp_path / "out" / "gradient.png")
    assert os.listdir(tmp_path / "out") == ["gradient.png"]


def test_one_path_and_a_closed_client_are_short_errors(files, tmp_path):
    with pytest.raises(TypeError, match=r"a list of files, not one path: process_files\(\["):
        process_files(files[0], ["Blur"], tmp_path)
    cluster = distributed.LocalCluster(n_workers=1, processes=False, dashboard_address=None)
    closed = distributed.Client(cluster)
    closed.close()
    cluster.close()
    with pytest.raises(RuntimeError) as caught:
        process_files(files[:1], ["Blur"], tmp_path, client=closed)
    assert len(str(caught.value)) < 200


def test_a_recipe_as_the_steps(client, files, tmp_path):
    (tmp_path / "steps.recipe").write_text(
        "rasterfx recipe 1\nstep Noise\n  value 380\n  seed 5\nstep Twirl\n  value 100\n"
    )
    recipe = rasterfx.load_recipe(tmp_path / "steps.recipe")
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir()
    theirs.mkdir()
    good = [files[0], files[3]]
    with pytest.raises(TypeError, match="a recipe carries"):
        process_files(good, recipe, ours, client=client, color=(1, 2, 3))
    report = process_files(good, recipe, ours, client=client)
    assert [r["ok"] for r in report] == [True, True]
    args = [CLI, "batch", "-o", str(theirs), "--quiet", "--recipe", str(tmp_path / "steps.recipe")]
    cli = subprocess.run([*args, *good], capture_output=True, text=True)
    assert cli.returncode == 0, cli.stderr
    for name in os.listdir(theirs):
        assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name
