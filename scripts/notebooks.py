#!/usr/bin/env python3
"""The lesson's notebooks (docs/notebooks/): run headless by jupyter nbconvert, their outputs
kept in them, or checked against a run.

Usage: scripts/notebooks.py run NOTEBOOK...   run each and keep its outputs in it
       scripts/notebooks.py check NOTEBOOK...  run a copy of each and compare its outputs

Each notebook is copied into a temporary directory, the working directory of its kernel, and
run there by `jupyter nbconvert --execute` with this interpreter (its assert cells check its
numbers: a cell that fails fails the run); what changes from one run to the next (the cells'
execution times, the kernel's and the interpreter's versions) is then taken out, so that a run
of an unchanged notebook writes the same file. `check` never writes the notebook: it fails
when the run fails or when the outputs differ from those committed. The kernel imports the
module spn from PYTHONPATH (the build's python/ directory: ctest and the update_notebooks
target set it).
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

# Metadata that a run gives the same every time, and the most a cell may take.
KERNELSPEC = {"display_name": "Python 3", "language": "python", "name": "python3"}
LANGUAGE_INFO = {"name": "python", "pygments_lexer": "ipython3"}
CELL_TIMEOUT = 300


def stable(notebook):
    """The notebook without what changes from run to run."""
    notebook["metadata"] = {"kernelspec": KERNELSPEC, "language_info": LANGUAGE_INFO}
    for cell in notebook["cells"]:
        cell.get("metadata", {}).pop("execution", None)
        cell.pop("id", None)
    notebook["nbformat_minor"] = 4
    return notebook


def executed(path):
    """The notebook at path run in a temporary directory, as a dictionary."""
    with tempfile.TemporaryDirectory(prefix="spn-notebook.") as tmp:
        copy = pathlib.Path(tmp) / path.name
        shutil.copyfile(path, copy)
        run = subprocess.run(
            [sys.executable, "-m", "nbconvert", "--to", "notebook", "--execute", "--inplace",
             f"--ExecutePreprocessor.timeout={CELL_TIMEOUT}",
             "--ExecutePreprocessor.kernel_name=python3", str(copy)],
            cwd=tmp, capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            raise SystemExit(f"{path}: the run failed")
        return stable(json.loads(copy.read_text()))


def text_of(notebook):
    return json.dumps(notebook, indent=1, ensure_ascii=False, sort_keys=True) + "\n"


def differences(got, committed):
    """The cells whose source or outputs differ, as lines to print."""
    lines = []
    if len(got["cells"]) != len(committed["cells"]):
        lines.append(f"  {len(got['cells'])} cells, where the notebook has "
                     f"{len(committed['cells'])}")
    for number, (a, b) in enumerate(zip(got["cells"], committed["cells"]), start=1):
        if a != b:
            first = "".join(b.get("source", ""))[:60].replace("\n", " ")
            lines.append(f"  cell {number} ({first}...) differs")
    return lines


def main(argv):
    if len(argv) < 2 or argv[0] not in ("run", "check"):
        raise SystemExit(__doc__.split("\n\n")[1])
    failed = False
    for name in argv[1:]:
        path = pathlib.Path(name)
        got = executed(path)
        if argv[0] == "run":
            path.write_text(text_of(got))
            print(f"{path}: run, its outputs kept")
            continue
        committed = stable(json.loads(path.read_text()))
        if text_of(got) != text_of(committed):
            failed = True
            print(f"{path}: its outputs are not what a run makes "
                  "(cmake --build build/release --target update_notebooks, and commit it):")
            print("\n".join(differences(got, committed)))
        else:
            print(f"{path}: every cell ran, and its outputs are those committed")
    return 1 if failed else 0


if __name__ == "__main__":
    # The kernel runs elsewhere: the module's directory as an absolute path. The kernel's
    # debugger, which no run uses, need not check its files.
    os.environ["PYTHONPATH"] = os.pathsep.join(
        os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p)
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    os.environ.setdefault("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    sys.exit(main(sys.argv[1:]))
